#include "bench/support/BenchSupport.h"

#include <sys/resource.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/MainFrame.h"
#include "app/Startup.h"

namespace benchsupport {
namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

MainFrame* StartMainWindow(char** argv) {
    wxApp::SetInstance(new BenchApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return nullptr;
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    return frame;
}

void RunLoopUntil(const std::function<bool()>& done, Clock::duration limit) {
    const auto start = Clock::now();
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || Clock::now() - start > limit) wxTheApp->ExitMainLoop();
    });
    poll.Start(20);
    wxTheApp->OnRun();
    poll.Stop();
}

}  // namespace benchsupport
