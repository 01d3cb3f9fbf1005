// The one bond between a page and the runs it starts.
//
// A run is GUI-free work on a worker (sys/Worker.h) that reports to a sink
// of its own. The page's sink turns each call into a post through the
// run's RunPost; the post reaches the page on the GUI thread only while the
// page still wants that run. A page wants its latest run until it starts
// another, abandons it or is destroyed; a run it merely asked to stop still
// delivers its last words (a final row, the button's idle label).
#pragma once

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <memory>

#include "sys/Worker.h"

class wxWindow;
struct RunLinkState;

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

    // Asked on the GUI thread: has the page asked this run to stop? (A page
    // that writes its own break text drops the run's later label writes.)
    bool StopRequested() const;

private:
    friend class RunLink;
    explicit RunPost(std::shared_ptr<RunLinkState> state) : state_(std::move(state)) {}
    std::shared_ptr<RunLinkState> state_;
};

// Owned by a page and used on the GUI thread only.
class RunLink {
public:
    // An empty starter means StartWorker.
    explicit RunLink(WorkerStarter start = nullptr);
    ~RunLink() { Abandon(); }
    RunLink(const RunLink&) = delete;
    RunLink& operator=(const RunLink&) = delete;

    // Abandons the run under way, if any, and starts `work` on a worker.
    // `work` gets the run's stop token and its RunPost. False when no worker
    // could be started (nothing runs then; the page says so in its words).
    bool Start(std::function<void(const StopToken&, const RunPost&)> work);

    // Asks the run to stop; what it still posts arrives.
    void Stop();

    // Asks the run to stop and drops whatever it posts from now on.
    void Abandon();

    // A run was started and its work has not returned yet.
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
    WorkerStarter start_;
    std::function<void()> outOfMemory_;
    // The notice was shown and no run has ended well since (any thread).
    std::shared_ptr<std::atomic<bool>> told_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RunLinkState> state_;
};
