// Runs one Proxy Catcher run on the real page, in the real main window and
// its real event loop, and reports how long the loop was ever kept from
// running (StallWatch) while ROWS rows are added and checked.
//   proxy_catcher_bench [ROWS [IDLE_SECONDS]]   (default 2000, 20)
// The same watch runs first for IDLE_SECONDS with no run at all, as a
// yardstick of what the machine's own load does to the loop.
// The list page comes from a small HTTP server on 127.0.0.1 inside this
// program; half the proxies are listeners here (alive), half closed ports.
// Run it through run-catcher-bench.sh, which gives it a display and a
// network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "proxy/ProxyCatcherPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"

namespace {

using benchsupport::Clock;
using benchsupport::Ms;

// Waits IDLE_SECONDS (the yardstick), clicks Find Proxies and follows the
// page every 5 ms until the run has ended and the button is back.
class Driver : public wxEvtHandler {
public:
    static constexpr int kPollMs = 5;

    Driver(benchsupport::StallWatch& stalls, double idleSeconds)
        : timer_(this), stalls_(stalls), idleSeconds_(idleSeconds) {
        Bind(wxEVT_TIMER, &Driver::OnTick, this);
    }

    void Begin() {
        start_ = Clock::now();
        stalls_.Begin();
        timer_.Start(kPollMs);
        if (idleSeconds_ <= 0) Click();
    }

    void Click() {
        if (idleSeconds_ > 0) {
            stalls_.Report("Proxy Catcher, idle yardstick", Ms(Clock::now() - start_) / 1000);
            stalls_.PrintSpread("event loop, idle yardstick");
        }
        clicked_ = true;
        start_ = Clock::now();
        stalls_.Begin();
        wxButton* b = guitest::Page<ProxyCatcherPage>()->FindButton();
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(click);
    }

    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        if (!clicked_) {
            if (Ms(now - start_) >= idleSeconds_ * 1000) Click();
            return;
        }
        if (!allListed_ && guitest::Page<ProxyCatcherPage>()->ListedRows() > 0 && guitest::Page<ProxyCatcherPage>()->Counters().runningHarvesters == 0) {
            allListed_ = true;
            listed_ = now;
        }
        bool busy = guitest::Page<ProxyCatcherPage>()->IsBusy();
        seenBusy_ |= busy;
        if (seenBusy_ && !busy && guitest::Page<ProxyCatcherPage>()->FindButton()->GetLabel() == "Find Proxies") {
            end_ = now;
            timer_.Stop();
            wxTheApp->ExitMainLoop();
        }
    }

    void Report() {
        stalls_.Report("Proxy Catcher, run", Ms(end_ - start_) / 1000);
        wxListCtrl* list = guitest::Page<ProxyCatcherPage>()->Proxies();
        int alive = 0, offline = 0;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            alive += list->GetItemText(i, 2) == "Alive";
            offline += list->GetItemText(i, 2) == "Offline";
        }
        std::printf("rows %d (alive %d, offline %d); all rows listed %.0f ms after the click; run %.1f s\n",
                    list->GetItemCount(), alive, offline, Ms(listed_ - start_), Ms(end_ - start_) / 1000);
        stalls_.PrintSpread("event loop during the run");
    }

private:
    wxTimer timer_;
    benchsupport::StallWatch& stalls_;
    Clock::time_point start_, listed_, end_;
    bool seenBusy_ = false, allListed_ = false, clicked_ = false;
    double idleSeconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    // Proxies that answer (accepted and closed), ports nobody listens on,
    // and the list page: the test kit's listeners and HTTP server.
    std::vector<std::unique_ptr<testsupport::LoopbackServer>> alive;
    for (int i = 0; i < 8; ++i)
        alive.push_back(std::make_unique<testsupport::LoopbackServer>("127.0.0.1", 0, [](int, testsupport::LoopbackServer&) {}, 256));
    std::vector<int> closed;
    for (int i = 0; i < 8; ++i) closed.push_back(testsupport::ClosedPort());
    std::string page = "<html><body><table>\n";
    for (int i = 0; i < rows; ++i) {
        int port = i % 2 ? closed[i % 8] : alive[i % 8]->port();
        page += "<tr><td>127.0.0.1</td><td>" + std::to_string(port) + "</td><td>Row " + std::to_string(i) +
                "</td><td>elite proxy</td></tr>\n";
    }
    page += "</table></body></html>\n";
    testsupport::HttpTestServer web;
    web.Set("/list", testsupport::HttpTestServer::Page(page));

    // The page reads the user's own script: the bench's configuration
    // folder holds one.
    char config[] = "/tmp/tarvelo-catcherbench-XXXXXX";
    if (!mkdtemp(config)) return 1;
    setenv("XDG_CONFIG_HOME", config, 1);
    const std::string folder = std::string(config) + "/tarvelo";
    const std::string text = "CHECK_IP \"" + web.Url("/list") + "\",0,1,2,-1,3\n";
    FILE* script = mkdir(folder.c_str(), 0700) == 0 ? std::fopen((folder + "/ProxySiteList.dbc").c_str(), "w") : nullptr;
    const bool written = script && std::fwrite(text.data(), 1, text.size(), script) == text.size();
    if (script) std::fclose(script);
    if (!written) return 1;

    MainFrame* frame = benchsupport::StartMainWindow(argv);
    if (!frame) return 1;
    frame->PageBook()->SetSelection(kProxyCatcherPage);  // the list is on screen and painted
    guitest::WaitUntil([] { return !guitest::Page<ProxyCatcherPage>()->LoadingSites(); });
    (void)std::system(("rm -rf '" + std::string(config) + "'").c_str());

    benchsupport::StallWatch stalls;
    stalls.Start();
    Driver driver(stalls, argc > 2 ? std::atof(argv[2]) : 20);
    wxTheApp->CallAfter([&] { driver.Begin(); });
    wxTheApp->OnRun();
    // The calls posted while the loop ran, then the report.
    wxTheApp->ProcessPendingEvents();
    stalls.Stop();
    driver.Report();
    std::fflush(stdout);
    std::_Exit(0);
}
