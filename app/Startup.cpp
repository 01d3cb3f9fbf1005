#include "app/Startup.h"

#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/socket.h>

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

#include "app/MainFrame.h"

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
    wxPoint origin = CentredOrigin(wxGetDisplaySize());
    auto* frame = new MainFrame(nullptr, 0, "Tarvelo Professional 2.20", origin,
                                wxSize(MainFrame::kWidth, MainFrame::kHeight),
                                wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, options);
    frame->Show(true);
    return frame;
}

void OpenOnPage(MainFrame* frame, int page) { frame->ShowPage(page); }
