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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/Startup.h"
#include "proxy/ProxyCatcherPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

class Watch : public wxEvtHandler {
public:
    static constexpr int kTickMs = 5;

    Watch() : timer_(this) { Bind(wxEVT_TIMER, &Watch::OnTick, this); }

    explicit Watch(double idleSeconds) : Watch() { idleSeconds_ = idleSeconds; }

    void Begin() {
        start_ = last_ = Clock::now();
        timer_.Start(kTickMs);
        if (idleSeconds_ <= 0) Click();
    }

    void Click() {
        clicked_ = true;
        start_ = Clock::now();
        wxButton* b = guitest::Page<ProxyCatcherPage>()->FindButton();
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(click);
    }

    void OnTick(wxTimerEvent&) {
        auto now = Clock::now();
        if (!clicked_) {
            idleGaps_.push_back(Ms(now - last_));
            last_ = now;
            if (Ms(now - start_) >= idleSeconds_ * 1000) Click();
            return;
        }
        gaps_.push_back(Ms(now - last_));
        stamps_.push_back({gaps_.back(), Ms(now - start_)});
        last_ = now;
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

    static void Summary(const char* what, std::vector<double> gaps) {
        std::sort(gaps.begin(), gaps.end());
        auto at = [&](double q) {
            return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, std::size_t(q * gaps.size()))];
        };
        long over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 20.0 + kTickMs; });
        std::printf("%s: %zu ticks of %d ms; largest gap %.1f ms (blocked at most %.1f ms), "
                    "99.9%% %.1f ms, median %.1f ms, gaps over %d ms: %ld\n",
                    what, gaps.size(), kTickMs, gaps.empty() ? 0.0 : gaps.back(),
                    gaps.empty() ? 0.0 : gaps.back() - kTickMs, at(0.999), at(0.5), 20 + kTickMs, over);
    }

    void Report() {
        if (!idleGaps_.empty()) Summary("event loop, idle yardstick", idleGaps_);
        std::sort(stamps_.rbegin(), stamps_.rend());
        std::printf("largest gaps (ms at ms after the click):");
        for (std::size_t i = 0; i < std::min<std::size_t>(5, stamps_.size()); ++i)
            std::printf(" %.1f@%.0f", stamps_[i].first, stamps_[i].second);
        std::printf("\n");
        wxListCtrl* list = guitest::Page<ProxyCatcherPage>()->Proxies();
        int alive = 0, offline = 0;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            alive += list->GetItemText(i, 2) == "Alive";
            offline += list->GetItemText(i, 2) == "Offline";
        }
        std::printf("rows %d (alive %d, offline %d); all rows listed %.0f ms after the click; run %.1f s\n",
                    list->GetItemCount(), alive, offline, Ms(listed_ - start_), Ms(end_ - start_) / 1000);
        Summary("event loop during the run", gaps_);
    }

private:
    wxTimer timer_;
    Clock::time_point start_, last_, listed_, end_;
    std::vector<double> gaps_;
    std::vector<std::pair<double, double>> stamps_;
    bool seenBusy_ = false, allListed_ = false, clicked_ = false;
    double idleSeconds_ = 0;
    std::vector<double> idleGaps_;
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

    char script[] = "/tmp/tarvelo-catcherbench-XXXXXX";
    int fd = mkstemp(script);
    std::string text = "CHECK_IP \"" + web.Url("/list") + "\",0,1,2,-1,3\n";
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(fd);

    wxApp::SetInstance(new BenchApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    frame->PageBook()->SetSelection(kProxyCatcherPage);  // the list is on screen and painted
    guitest::Page<ProxyCatcherPage>()->LoadSites(script);
    guitest::WaitUntil([] { return !guitest::Page<ProxyCatcherPage>()->LoadingSites(); });
    unlink(script);

    Watch watch(argc > 2 ? std::atof(argv[2]) : 20);
    wxTheApp->CallAfter([&] { watch.Begin(); });
    wxTheApp->OnRun();
    watch.Report();
    std::fflush(stdout);
    std::_Exit(0);
}
