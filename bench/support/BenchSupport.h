// What the benches share: timing and memory figures, the real main window
// started on the display as the program starts it, and the event loop run
// for a while. With StallWatch.h (how long the loop was kept from running)
// and the test kit (tests/support: servers,
// listeners, guitest::Pump/WaitUntil/Click) it is the library
// tarvelo_bench_support.
#pragma once

#include <chrono>
#include <functional>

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

}  // namespace benchsupport
