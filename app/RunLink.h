// The one bond between a page and the runs it starts.
//
// A run is GUI-free work on a worker (sys/Worker.h) that reports to a sink
// of its own. The page's sink turns each call into a post through the
// run's RunPost; the post reaches the page on the GUI thread only while the
// page still wants that run. A page wants its latest run until it starts
// another, abandons it or is destroyed; a run it merely asked to stop still
// delivers its last words (a final row, the button's idle label).
//
// A run's life as the page sees it, all on the GUI thread: it starts
// (Start), it posts (in order), it may post its latest state for a flood
// of results (RunPost::Latest: shown at most once a tick, an unshown state
// replaced by a newer one), and it ends: the page's `ended` hears why
// (done, stopped, failed) after everything the run posted. A page that
// refreshes asks for its next run with StartWhenIdle, which waits for the
// run under way to end.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "sys/Worker.h"

class wxWindow;
struct RunLinkState;
class RunLinkTick;

// What a page is told, unless it has words of its own, when one of its
// runs ended because memory ran out.
extern const char* const kRunOutOfMemoryNotice;

// Handed to a run's sink: posts work to the GUI thread for that run. Any
// thread may post; copies are cheap.
class RunPost {
public:
    RunPost() = default;

    // Queues fn on the GUI thread; dropped when the page no longer wants
    // the run, or the program is closing.
    void operator()(std::function<void()> fn) const;

    // The run's latest state, for results that come faster than a page can
    // show them: fn replaces a state posted before that the page has not
    // been shown yet, and is shown at most once a tick (RunLink::kTick),
    // and at the latest just before the run's end. Not ordered with plain
    // posts, except that every one of them comes before the end.
    void Latest(std::function<void()> fn) const;

    // Asked on the GUI thread: has the page asked this run to stop? (A page
    // that writes its own break text drops the run's later label writes.)
    bool StopRequested() const;

private:
    friend class RunLink;
    explicit RunPost(std::shared_ptr<RunLinkState> state) : state_(std::move(state)) {}
    std::shared_ptr<RunLinkState> state_;
};

// Why a run ended: its work returned on its own, or after a stop was asked
// (by the page, or the program closing), or memory ran out.
enum class RunEnd { Done, Stopped, Failed };

using RunWork = std::function<void(const StopToken&, const RunPost&)>;
using RunEnded = std::function<void(RunEnd)>;

// Owned by a page and used on the GUI thread only.
class RunLink {
public:
    // The least time between two states a run shows through Latest.
    static constexpr std::chrono::milliseconds kTick{100};

    // An empty starter means StartWorker.
    explicit RunLink(WorkerStarter start = nullptr);
    ~RunLink();
    RunLink(const RunLink&) = delete;
    RunLink& operator=(const RunLink&) = delete;

    // Abandons the run under way, if any, and starts `work` on a worker.
    // `work` gets the run's stop token and its RunPost; `ended`, when
    // given, hears why the run ended, after all it posted (never for a run
    // abandoned first). False when no worker could be started (nothing runs
    // then; the page says so in its words).
    bool Start(RunWork work, RunEnded ended = nullptr);

    // Starts `work` now when no run is under way; otherwise once the run
    // under way has ended (after its `ended`), in place of any run that was
    // waiting so (a refreshing page asks again on each tick of its clock;
    // one run at a time, the latest request kept). False only when a
    // worker could not be started now.
    bool StartWhenIdle(RunWork work, RunEnded ended = nullptr);

    // Asks the run to stop; what it still posts arrives, then its end.
    void Stop();

    // Asks the run to stop and drops whatever it posts from now on, its
    // end included, and a run waiting to start.
    void Abandon();

    // A run was started and the page has not heard of its end yet.
    bool Running() const;

    // A run of this link whose allocation fails (std::bad_alloc leaves its
    // work) ends there; what it posted before stays on the page, and on the
    // GUI thread the page hears of it: `endRun`, when given, puts the page
    // back as a run that ended would leave it (its button idle, say), then
    // `words` (empty: kRunOutOfMemoryNotice) show as a notice over `page`.
    // A link never told this shows kRunOutOfMemoryNotice over the program's
    // main window. The notice is shown once while runs keep running out (a
    // page that refreshes on a timer), and again after a run that ended
    // well. Runs started from now on.
    void OnOutOfMemory(wxWindow* page, std::function<void()> endRun = nullptr, const wxString& words = wxString());

private:
    friend class RunPost;
    friend class RunLinkTick;
    // GUI thread: show the run's latest state now or when the tick allows.
    void ShowLatest(const std::shared_ptr<RunLinkState>& state, bool now);
    void Ended(const std::shared_ptr<RunLinkState>& state, RunEnd why);

    WorkerStarter start_;
    std::unique_ptr<RunLinkTick> tick_;
    RunWork waitingWork_;
    RunEnded waitingEnded_;
    bool waiting_ = false;
    std::function<void()> outOfMemory_;
    // The notice was shown and no run has ended well since (any thread).
    std::shared_ptr<std::atomic<bool>> told_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RunLinkState> state_;
};
