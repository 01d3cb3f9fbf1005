#include "bench/support/BenchSupport.h"

#include <sys/resource.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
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

void TickGaps::Begin(Clock::time_point start) {
    start_ = last_ = start;
    gaps_.clear();
    stamps_.clear();
}

void TickGaps::Tick(Clock::time_point now) {
    gaps_.push_back(Ms(now - last_));
    stamps_.push_back({gaps_.back(), Ms(now - start_)});
    last_ = now;
}

double TickGaps::Longest() const { return gaps_.empty() ? 0.0 : *std::max_element(gaps_.begin(), gaps_.end()); }

void TickGaps::PrintSummary(const char* what) const {
    std::vector<double> gaps = gaps_;
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, std::size_t(q * gaps.size()))];
    };
    const double limit = 20.0 + tickMs_;
    long over = std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g > limit; });
    std::printf("%s: %zu ticks of %d ms; largest gap %.1f ms (blocked at most %.1f ms), "
                "99.9%% %.1f ms, median %.1f ms, gaps over %d ms: %ld\n",
                what, gaps.size(), tickMs_, gaps.empty() ? 0.0 : gaps.back(),
                gaps.empty() ? 0.0 : gaps.back() - tickMs_, at(0.999), at(0.5), 20 + tickMs_, over);
}

void TickGaps::PrintLargest() const {
    std::vector<std::pair<double, double>> stamps = stamps_;
    std::sort(stamps.rbegin(), stamps.rend());
    std::printf("largest gaps (ms at ms after the click):");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, stamps.size()); ++i)
        std::printf(" %.1f@%.0f", stamps[i].first, stamps[i].second);
    std::printf("\n");
}

}  // namespace benchsupport
