#include "app/ToolApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/MainFrame.h"
#include "app/Startup.h"
#include "sys/Worker.h"

namespace {
int startPage = -1;

void LogAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "tarvelo: wxWidgets assertion failed at %s:%d in %s: %s%s%s\n",
                 static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(cond.utf8_str()), msg.empty() ? "" : ": ",
                 static_cast<const char*>(msg.utf8_str()));
}
}  // namespace

void ToolApp::SetStartPage(int page) { startPage = page; }

void ToolApp::LogAssertions() { wxSetAssertHandler(&LogAssertion); }

bool ToolApp::OnInit() {
    InitLibraries();
    LoadRememberedSettings(&frameOptions_);
    frame_ = CreateMainWindow(frameOptions_);
    // --page wins over the page shown when the last run closed.
    OpenOnPage(frame_, startPage >= 0 ? startPage : frameOptions_.remembered.page);
    SetTopWindow(frame_);
    // A session ending (or kill) closes the window as its close box would,
    // so that it still remembers where it was.
    SetSignalHandler(SIGTERM, [](int) {
        if (!wxTheApp) return;
        if (wxWindow* top = wxTheApp->GetTopWindow()) top->Close();
        // The frame goes away at the next idle time; nothing else may wake
        // the loop.
        wxTheApp->WakeUpIdle();
    });
    return true;
}

int ToolApp::OnExit() {
    // Workers still running (a lookup blocked in the resolver, a ping
    // waiting for its reply) end with the process, not before it.
    if (LiveWorkers() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return wxApp::OnExit();
}
