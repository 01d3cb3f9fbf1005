#include "app/Startup.h"

#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/socket.h>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "app/MainFrame.h"
#include "sys/Version.h"

void InitLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    wxSocketBase::Initialize();
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxFileSystem::AddHandler(new wxInternetFSHandler);
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

void StartFontConfigLoad() {
    static bool started = false;
    if (started) return;
    started = true;
    try {
        // FcInit is safe to call from several threads; the toolkit's own
        // call then finds the configuration loaded (or waits for it).
        std::thread([] { FcInit(); }).detach();
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself when needed.
    }
}

wxPoint CentredOrigin(const wxSize& screen) {
    return wxPoint((screen.GetWidth() - MainFrame::kWidth) / 2, (screen.GetHeight() - MainFrame::kHeight) / 2);
}

MainFrame* CreateMainWindow(const MainFrameOptions& options) {
    const wxSize display = wxGetDisplaySize();
    wxPoint origin = CentredOrigin(display);
    wxSize size(MainFrame::kWidth, MainFrame::kHeight);
    const WindowSettings& last = options.remembered;
    if (last.hasGeometry) {
        size = wxSize(last.width, last.height);
        // A place off every screen (a display since unplugged) is not kept.
        const wxRect shown = wxRect(wxPoint(last.x, last.y), size).Intersect(wxRect(display));
        origin = shown.width >= 50 && shown.height >= 30 ? wxPoint(last.x, last.y) : CentredOrigin(display);
    }
    auto* frame = new MainFrame(nullptr, 0, TARVELO_TITLE, origin, size,
                                wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, options);
    if (last.maximized) frame->Maximize(true);
    frame->Show(true);
    return frame;
}

void LoadRememberedSettings(MainFrameOptions* options) {
    options->settingsPath = SettingsPath();
    if (options->settingsPath.empty()) return;
    std::string why;
    if (!LoadSettings(options->settingsPath, &options->remembered, &why))
        std::fprintf(stderr, "tarvelo: ignoring the settings file %s (%s); the window starts as on a first run\n",
                     options->settingsPath.c_str(), why.c_str());
}

void OpenOnPage(MainFrame* frame, int page) { frame->ShowPage(page); }
