// What the benches share: timing and memory figures, the real main window
// started on the display as the program starts it, the event loop run for a
// while, and the gaps between a timer's ticks (how long the loop was kept
// from running). With StallWatch.h and the test kit (tests/support: servers,
// listeners, guitest::Pump/WaitUntil/Click) it is the library
// tarvelo_bench_support.
#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class MainFrame;

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident memory of this process in KiB (VmRSS), 0 when unknown.
long RssKb();
// CPU time (user + system) in ms of RUSAGE_SELF or RUSAGE_THREAD.
double CpuMs(int who);

// Starts wxWidgets on the display (argv[0] only) and builds the real main
// window as the program does, pages built when first shown; nullptr when
// there is no display.
MainFrame* StartMainWindow(char** argv);

// Runs the event loop until done() holds or limit has passed, asking every
// 20 ms.
void RunLoopUntil(const std::function<bool()>& done, Clock::duration limit);

// The gaps between the ticks of a timer of tickMs: each is how long the
// event loop was kept from running at that moment (plus the tick).
class TickGaps {
public:
    explicit TickGaps(int tickMs) : tickMs_(tickMs) {}
    int TickMs() const { return tickMs_; }
    // Starts over; gaps are then timed from start.
    void Begin(Clock::time_point start);
    // One tick at now.
    void Tick(Clock::time_point now);
    bool Empty() const { return gaps_.empty(); }
    double Longest() const;
    // "WHAT: N ticks of T ms; largest gap ... (blocked at most ...), 99.9% ...,
    // median ..., gaps over 20+T ms: N".
    void PrintSummary(const char* what) const;
    // "largest gaps (ms at ms after the click): G@T ..." (the five largest).
    void PrintLargest() const;

private:
    int tickMs_;
    Clock::time_point start_, last_;
    std::vector<double> gaps_;
    std::vector<std::pair<double, double>> stamps_;  // gap, ms since Begin
};

}  // namespace benchsupport
