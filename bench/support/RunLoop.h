// Runs the real event loop of a bench for a while, so that timers, posted
// calls and painting happen as they do in the program.
#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>

namespace benchsupport {

// Runs the event loop until done() holds or `limit` has passed, asking
// every 20 ms.
inline void RunLoopUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto start = std::chrono::steady_clock::now();
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || std::chrono::steady_clock::now() - start > limit) wxTheApp->ExitMainLoop();
    });
    poll.Start(20);
    wxTheApp->OnRun();
    poll.Stop();
}

}  // namespace benchsupport
