#include "app/Browser.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <chrono>

#include "app/GuiThread.h"
#include "app/MainFrame.h"
#include "app/Notice.h"

namespace {
MainFrame* TopFrame() { return dynamic_cast<MainFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr); }

// Learns how the launcher ended; deletes itself then.
class LauncherEnd : public wxProcess {
public:
    explicit LauncherEnd(std::function<void()> failed)
        : failed_(std::move(failed)), started_(std::chrono::steady_clock::now()) {}
    void OnTerminate(int, int status) override {
        const auto ran = std::chrono::steady_clock::now() - started_;
        if (status != 0 && ran < std::chrono::milliseconds(kBrowserVerdictMs) && !gui::IsClosing()) failed_();
        delete this;
    }

private:
    std::function<void()> failed_;
    std::chrono::steady_clock::time_point started_;
};
}  // namespace

void TellNoBrowser(const wxString& address) {
    if (gui::IsClosing()) return;
    MainFrame* frame = TopFrame();
    wxWindow* page = frame && frame->PageBook() ? frame->PageBook()->GetCurrentPage() : nullptr;
    ShowNotice(page ? page : frame,
               Notice{"No Web Browser",
                      "No web browser could be opened for this address. Copy it into a browser of your choice:",
                      address});
}

void LaunchWithProgram(const wxString& program, const wxString& address, std::function<void()> failed) {
    // An argument vector, never a command line: the address (a banner's
    // link comes from the network) cannot become a second argument.
    const wxScopedCharBuffer programText = program.utf8_str(), addressText = address.utf8_str();
    const char* argv[] = {programText.data(), addressText.data(), nullptr};
    auto* end = new LauncherEnd(failed);
    if (wxExecute(argv, wxEXEC_ASYNC, end) == 0) {
        // Never started: wx did not take the process object.
        delete end;
        failed();
    }
}

void OpenWebAddress(const wxString& address) {
    MainFrame* frame = TopFrame();
    if (frame && frame->Options().openWebAddress) {
        if (!frame->Options().openWebAddress(address)) TellNoBrowser(address);
        return;
    }
    // The desktop's own launcher tells by its exit status whether it found
    // a browser; without it, the toolkit's way, which says so at once.
    wxString path, launcher;
    if (wxGetEnv("PATH", &path) && wxFindFileInPath(&launcher, path, "xdg-open")) {
        LaunchWithProgram(launcher, address, [address] { TellNoBrowser(address); });
        return;
    }
    wxLogNull quiet;
    if (!wxLaunchDefaultBrowser(address)) TellNoBrowser(address);
}
