// Threads that run a piece of work on their own, and the stop request that
// ends it. Free of any GUI: a run started here reports through a sink of
// its own; the GUI side hands those reports to a page (app/RunLink.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class StopSignal;

// A stop request shared by a run and whoever started it. Copies share one
// request. Once raised it stays raised; a thread waiting on Fd() (poll)
// or in SleepFor wakes at once.
class StopToken {
public:
    StopToken();

    bool StopRequested() const;
    void RequestStop() const;

    // Readable once a stop is requested; -1 when the system gave no
    // descriptor (then waits fall back to short slices).
    int Fd() const;

    // Sleeps up to `duration`; true when a stop was requested (at once if
    // it already was).
    bool SleepFor(std::chrono::milliseconds duration) const;

private:
    std::shared_ptr<StopSignal> signal_;
};

// Runs `work` on a detached thread of its own with `token` as its stop
// request. False when the system gave no thread: `work` never runs then.
// A failed allocation (std::bad_alloc) that leaves `work` ends the worker,
// not the program.
bool StartWorker(std::function<void(const StopToken&)> work, StopToken token = StopToken());

// How a run gets its workers: StartWorker, or, where a test needs it, one
// that fails or runs the work its own way.
using WorkerStarter = std::function<bool(std::function<void(const StopToken&)> work, StopToken token)>;

// Workers started here whose work has not returned yet.
int LiveWorkers();

// The program is closing: every live worker's token is raised, and so is
// that of every worker started from now on, until ResumeWorkers() (a
// program that opens a new main window after closing one: the GUI tests).
void StopAllWorkers();
void ResumeWorkers();
