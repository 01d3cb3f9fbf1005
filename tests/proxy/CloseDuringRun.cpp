// Closes the real main window while a Proxy Catcher run is in full swing:
// a page still trickling in, checks waiting on a silent address, the
// dispatcher polling. The program must end at once and cleanly: exit
// status 0, no sanitizer report, no worker touching a destroyed control.
//
// Runs in a network namespace of its own (with-display.sh --netns): the
// silent address sits behind a veth pair made here.
#include <stdlib.h>
#include <unistd.h>
#include <wx/timer.h>

#include <cstdio>
#include <string>

#include "app/MainFrame.h"
#include "app/Operation.h"
#include "app/ToolApp.h"
#include "proxy/ProxyCatcherPage.h"
#include "tests/support/HttpTestServer.h"

namespace {

// Answers /list with a page that lists silent proxies and /slow with one
// that goes on one byte every 100 ms. Lives until the process ends.
testsupport::HttpTestServer* web = nullptr;

}  // namespace

class CloseDuringRunApp : public ToolApp {
public:
    bool OnInit() override {
        alarm(60);  // never hang the test run
        if (std::system("ip link add tpbh0 type veth peer name tpbh1 && ip addr add 198.18.0.1/24 dev tpbh0"
                        " && ip link set tpbh0 up && ip link set tpbh1 up && ip neigh replace 198.18.0.2"
                        " lladdr $(cat /sys/class/net/tpbh1/address) dev tpbh0 nud permanent") != 0) {
            std::printf("close_during_proxy_run: cannot make the silent address (run it through ctest)\n");
            return false;
        }
        web = new testsupport::HttpTestServer;
        std::string rows;
        for (int i = 0; i < 20; ++i) rows += "<tr><td>198.18.0.2</td><td>" + std::to_string(2000 + i) + "</td></tr>\n";
        web->Set("/list", testsupport::HttpTestServer::Page("<table>" + rows + "</table>"));
        testsupport::HttpTestServer::Answer slow = testsupport::HttpTestServer::Page(std::string(100000, 'x'));
        slow.trickleMs = 100;
        web->Set("/slow", slow);
        const std::string base = web->Url("");

        char script[] = "/tmp/tarvelo-closerun-XXXXXX";
        int fd = mkstemp(script);
        std::string text = "CHECK_IP \"" + base + "/list\",0,1,-1,-1,-1\nCHECK_IP \"" + base + "/slow\",0,1,-1,-1,-1\n";
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
        close(fd);

        if (!ToolApp::OnInit()) return false;
        pageBook->SetSelection(11);  // as a user would: the page is built when first shown
        proxyCatcherPage->LoadSites(script);
        unlink(script);
        CallAfter([this] { Start(); });
        return true;
    }

    int OnExit() override {
        std::printf("close_during_proxy_run: main loop ended with %d worker(s) running\n", Operation::LiveCount());
        if (Operation::LiveCount() < 1) {
            std::printf("close_during_proxy_run: FAILED, the run was not in full swing at close\n");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        return ToolApp::OnExit();
    }

private:
    void Start() {
        wxButton* b = proxyCatcherPage->FindButton();
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(click);
        poller_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Close once the checks wait and the second page trickles in.
            if (proxyCatcherState.runningCheckers < 5 || web->Requests("/slow") == 0) return;
            poller_.Stop();
            std::printf("close_during_proxy_run: %d checks running, page downloading, closing\n",
                        proxyCatcherState.runningCheckers.load());
            GetTopWindow()->Close();
        });
        poller_.Start(20);
    }

    wxTimer poller_;
};

wxIMPLEMENT_APP(CloseDuringRunApp);
