// Runs one Proxy Catcher run on the real page, in the real main window and
// its real event loop, and reports how long the loop was ever kept from
// running (a 5 ms timer's largest gap between ticks) while ROWS rows are
// added and checked.
//   proxy_catcher_bench [ROWS [IDLE_SECONDS]]   (default 2000, 20)
// The same watch runs first for IDLE_SECONDS with no run at all, as a
// yardstick of what the machine's own load does to the loop.
// The list page comes from a small HTTP server on 127.0.0.1 inside this
// program; half the proxies are listeners here (alive), half closed ports.
// Run it through run-catcher-bench.sh, which gives it a display and a
// network namespace.
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "proxy/ProxyCatcherPage.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"

namespace {

using benchsupport::Clock;
using benchsupport::Ms;

class Watch : public wxEvtHandler {
public:
    static constexpr int kTickMs = 5;

    Watch() : timer_(this) { Bind(wxEVT_TIMER, &Watch::OnTick, this); }

    explicit Watch(double idleSeconds) : Watch() { idleSeconds_ = idleSeconds; }

    void Begin() {
        start_ = Clock::now();
        idleGaps_.Begin(start_);
        timer_.Start(kTickMs);
        if (idleSeconds_ <= 0) Click();
    }

    void Click() {
        clicked_ = true;
        start_ = Clock::now();
        gaps_.Begin(start_);
        wxButton* b = proxyCatcherPage->FindButton();
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(click);
    }

    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        if (!clicked_) {
            idleGaps_.Tick(now);
            if (Ms(now - start_) >= idleSeconds_ * 1000) Click();
            return;
        }
        gaps_.Tick(now);
        if (!allListed_ && proxyCatcherPage->ListedRows() > 0 && proxyCatcherState.runningHarvesters == 0) {
            allListed_ = true;
            listed_ = now;
        }
        bool busy = proxyCatcherPage->IsBusy();
        seenBusy_ |= busy;
        if (seenBusy_ && !busy && proxyCatcherPage->FindButton()->GetLabel() == "Find Proxies") {
            end_ = now;
            timer_.Stop();
            wxTheApp->ExitMainLoop();
        }
    }

    void Report() {
        if (!idleGaps_.Empty()) idleGaps_.PrintSummary("event loop, idle yardstick");
        gaps_.PrintLargest();
        wxListCtrl* list = proxyCatcherPage->Proxies();
        int alive = 0, offline = 0;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            alive += list->GetItemText(i, 2) == "Alive";
            offline += list->GetItemText(i, 2) == "Offline";
        }
        std::printf("rows %d (alive %d, offline %d); all rows listed %.0f ms after the click; run %.1f s\n",
                    list->GetItemCount(), alive, offline, Ms(listed_ - start_), Ms(end_ - start_) / 1000);
        gaps_.PrintSummary("event loop during the run");
    }

private:
    wxTimer timer_;
    Clock::time_point start_, listed_, end_;
    benchsupport::TickGaps gaps_{kTickMs}, idleGaps_{kTickMs};
    bool seenBusy_ = false, allListed_ = false, clicked_ = false;
    double idleSeconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    // Alive proxies accept and close at once; closed ones refuse.
    std::vector<std::unique_ptr<testsupport::LoopbackServer>> alive;
    for (int i = 0; i < 8; ++i)
        alive.push_back(std::make_unique<testsupport::LoopbackServer>(
            "127.0.0.1", 0, [](int, testsupport::LoopbackServer&) {}, 256));
    std::vector<uint16_t> closed;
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

    char script[] = "/tmp/tarvelo-catcherbench-XXXXXX";
    int fd = mkstemp(script);
    std::string text = "CHECK_IP \"" + web.Url("/list") + "\",0,1,2,-1,3\n";
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(fd);

    if (benchsupport::StartMainWindow(argv) == nullptr) return 1;
    pageBook->SetSelection(kProxyCatcherPage);  // the list is on screen and painted
    proxyCatcherPage->LoadSites(script);
    unlink(script);

    Watch watch(argc > 2 ? std::atof(argv[2]) : 20);
    wxTheApp->CallAfter([&] { watch.Begin(); });
    wxTheApp->OnRun();
    watch.Report();
    std::fflush(stdout);
    std::_Exit(0);
}
