// Closes the real main window while a Proxy Catcher run is in full swing:
// a page still trickling in, checks waiting on a silent address, the
// dispatcher polling. The program must end at once and cleanly: exit
// status 0, no sanitizer report, no worker touching a destroyed control.
//
// Runs in a network namespace of its own (with-display.sh --netns): the
// silent address sits behind a veth pair made here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/MainFrame.h"
#include "app/ToolApp.h"
#include "proxy/ProxyCatcherPage.h"
#include "sys/Worker.h"

namespace {

int web = -1;
std::atomic<bool> quit{false};
std::atomic<bool> slowAsked{false};

// Answers every request with a page that lists silent proxies and then
// goes on one byte every 100 ms.
void Serve() {
    std::string rows;
    for (int i = 0; i < 20; ++i) rows += "<tr><td>198.18.0.2</td><td>" + std::to_string(2000 + i) + "</td></tr>\n";
    std::string page = "<table>" + rows + "</table>";
    while (!quit) {
        pollfd p{web, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(web, nullptr, nullptr);
        if (c < 0) continue;
        char buf[2048];
        ssize_t got = recv(c, buf, sizeof buf, 0);
        bool slow = std::string(buf, got > 0 ? static_cast<size_t>(got) : 0).find("GET /slow") == 0;
        if (slow) slowAsked = true;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(slow ? 100000 : page.size()) +
                           "\r\nConnection: close\r\n\r\n";
        send(c, head.data(), head.size(), MSG_NOSIGNAL);
        if (!slow) {
            send(c, page.data(), page.size(), MSG_NOSIGNAL);
            close(c);
            continue;
        }
        std::thread([c] {
            for (int i = 0; i < 1000 && !quit; ++i) {
                if (send(c, "x", 1, MSG_NOSIGNAL) <= 0) break;
                usleep(100000);
            }
            close(c);
        }).detach();
    }
}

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
        web = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(web, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(web, 8) != 0) return false;
        getsockname(web, reinterpret_cast<sockaddr*>(&a), &len);
        std::string base = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        std::thread(Serve).detach();

        char script[] = "/tmp/tarvelo-closerun-XXXXXX";
        int fd = mkstemp(script);
        std::string text = "CHECK_IP \"" + base + "/list\",0,1,-1,-1,-1\nCHECK_IP \"" + base + "/slow\",0,1,-1,-1,-1\n";
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
        close(fd);

        if (!ToolApp::OnInit()) return false;
        Frame()->PageBook()->SetSelection(11);  // as a user would: the page is built when first shown
        proxyCatcherPage->LoadSites(script);
        unlink(script);
        CallAfter([this] { Start(); });
        return true;
    }

    int OnExit() override {
        // The run's workers end at once when the window closes; what counts
        // is that they were busy at that moment.
        std::printf("close_during_proxy_run: main loop ended with %d worker(s) running\n", LiveWorkers());
        if (workersAtClose_ < 1) {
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
            if (proxyCatcherPage->Counters().runningCheckers < 5 || !slowAsked) return;
            poller_.Stop();
            workersAtClose_ = LiveWorkers();
            std::printf("close_during_proxy_run: %d checks running, page downloading, %d workers, closing\n",
                        proxyCatcherPage->Counters().runningCheckers, workersAtClose_);
            GetTopWindow()->Close();
        });
        poller_.Start(20);
    }

    wxTimer poller_;
    int workersAtClose_ = 0;
};

wxIMPLEMENT_APP(CloseDuringRunApp);
