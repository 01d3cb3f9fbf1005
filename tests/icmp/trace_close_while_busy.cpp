// Closes the real main window while a trace waits for probes that are never
// answered. The program must end at once and cleanly: exit status 0, no
// sanitizer report, no worker touching a destroyed control afterwards.
//
// Runs in a network namespace of its own; the probes go out on a veth pair
// whose other end has no address, where they vanish.
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/MainFrame.h"
#include "sys/Worker.h"
#include "app/ToolApp.h"
#include "icmp/TraceRoutePage.h"

class TraceCloseWhileBusyApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        if (std::system("ip link add tvtrace0 type veth peer name tvtrace1 && "
                        "ip addr add 10.215.0.1/24 dev tvtrace0 && ip link set tvtrace0 up && "
                        "ip link set tvtrace1 up") != 0) {
            std::fprintf(stderr, "trace_close_while_busy: cannot make the dummy link\n");
            return false;
        }
        if (!ToolApp::OnInit()) return false;
        CallAfter([this] { StartTrace(); });
        return true;
    }

    int OnExit() override {
        const int live = LiveWorkers();
        std::printf("trace_close_while_busy: main loop ended with %d worker(s) running\n", live);
        if (live == 0) {
            std::printf("trace_close_while_busy: FAILED, the trace was not running at close\n");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        return ToolApp::OnExit();
    }

private:
    void StartTrace() {
        traceRoutePage->TargetField()->SetValue("10.215.0.9");
        wxCommandEvent click(wxEVT_BUTTON, traceRoutePage->TraceButton()->GetId());
        click.SetEventObject(traceRoutePage->TraceButton());
        traceRoutePage->TraceButton()->GetEventHandler()->ProcessEvent(click);
        // Close while the first probe waits out its 10 seconds.
        closer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            std::printf("trace_close_while_busy: trace under way, closing\n");
            GetTopWindow()->Close();
        });
        closer_.StartOnce(300);
    }

    wxTimer closer_;
};

wxIMPLEMENT_APP(TraceCloseWhileBusyApp);
