#include "app/RunLink.h"

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "app/GuiThread.h"
#include "app/Notice.h"

const char* const kRunOutOfMemoryNotice =
    "Memory ran out: the work under way stopped. What it found so far is kept.";

struct RunLinkState {
    StopToken token;
    // GUI thread only. While wanted, `link` is the page's link and this its
    // current run: a link abandons its run before it goes.
    bool wanted = true;
    bool endShown = false;
    RunLink* link = nullptr;
    RunEnded ended;
    std::chrono::steady_clock::time_point lastShown{};

    // The latest state not shown yet, and whether a showing of it is on
    // its way to the GUI thread (any thread, under `mutex`).
    std::mutex mutex;
    std::function<void()> latest;
    bool showQueued = false;
};

// Shows the current run's latest state once the tick allows.
class RunLinkTick : public wxTimer {
public:
    explicit RunLinkTick(RunLink& link) : link_(link) {}
    void Notify() override {
        if (link_.state_) link_.ShowLatest(link_.state_, true);
    }

private:
    RunLink& link_;
};

void RunPost::operator()(std::function<void()> fn) const {
    if (!state_) return;
    gui::PostToGui([state = state_, fn = std::move(fn)] {
        if (state->wanted) fn();
    });
}

void RunPost::Latest(std::function<void()> fn) const {
    if (!state_) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->latest = std::move(fn);
        if (state_->showQueued) return;
        state_->showQueued = true;
    }
    gui::PostToGui([state = state_] {
        if (state->wanted) state->link->ShowLatest(state, false);
    });
}

bool RunPost::StopRequested() const { return !state_ || state_->token.StopRequested(); }

RunLink::RunLink(WorkerStarter start) : start_(std::move(start)), tick_(std::make_unique<RunLinkTick>(*this)) {
    if (!start_) start_ = [](std::function<void(const StopToken&)> work, StopToken token) {
        return StartWorker(std::move(work), std::move(token));
    };
    OnOutOfMemory(nullptr);
}

RunLink::~RunLink() { Abandon(); }

void RunLink::OnOutOfMemory(wxWindow* page, std::function<void()> endRun, const wxString& words) {
    // Kept as UTF-8: the handler is copied on the worker.
    const std::string text = words.empty() ? std::string(kRunOutOfMemoryNotice) : std::string(words.utf8_str());
    outOfMemory_ = [page, endRun = std::move(endRun), text, told = told_] {
        if (endRun) endRun();
        if (told->exchange(true)) return;
        ShowNotice(page ? page : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr), wxString::FromUTF8(text));
    };
}

bool RunLink::Start(RunWork work, RunEnded ended) {
    Abandon();
    auto state = std::make_shared<RunLinkState>();
    state->link = this;
    state->ended = std::move(ended);
    const bool started = start_(
        [state, work = std::move(work), outOfMemory = outOfMemory_, told = told_](const StopToken& token) {
            RunEnd why = RunEnd::Done;
            try {
                work(token, RunPost(state));
                told->store(false);
                if (token.StopRequested()) why = RunEnd::Stopped;
            } catch (const std::bad_alloc&) {
                // The run ends here; what it reported stays on the page.
                RunPost{state}(outOfMemory);
                why = RunEnd::Failed;
            }
            gui::PostToGui([state, why] {
                if (state->wanted) state->link->Ended(state, why);
            });
        },
        state->token);
    if (!started) return false;
    state_ = std::move(state);
    return true;
}

bool RunLink::StartWhenIdle(RunWork work, RunEnded ended) {
    if (!Running()) return Start(std::move(work), std::move(ended));
    waitingWork_ = std::move(work);
    waitingEnded_ = std::move(ended);
    waiting_ = true;
    return true;
}

void RunLink::ShowLatest(const std::shared_ptr<RunLinkState>& state, bool now) {
    const auto at = std::chrono::steady_clock::now();
    if (!now && state->lastShown.time_since_epoch().count() != 0 && at - state->lastShown < kTick) {
        // Too soon after the last one: the tick shows it (still queued, so
        // newer states only replace it).
        if (!tick_->IsRunning()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kTick - (at - state->lastShown));
            tick_->StartOnce(static_cast<int>(std::max<long long>(1, left.count())));
        }
        return;
    }
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        fn = std::move(state->latest);
        state->latest = nullptr;
        state->showQueued = false;
    }
    state->lastShown = at;
    if (fn) fn();
}

void RunLink::Ended(const std::shared_ptr<RunLinkState>& state, RunEnd why) {
    tick_->Stop();
    ShowLatest(state, true);
    if (!state->wanted) return;  // what it showed started another run
    state->endShown = true;
    if (RunEnded ended = std::move(state->ended)) ended(why);
    if (waiting_ && !Running()) {
        waiting_ = false;
        RunWork work = std::move(waitingWork_);
        RunEnded next = std::move(waitingEnded_);
        Start(std::move(work), std::move(next));
    }
}

void RunLink::Stop() {
    if (state_) state_->token.RequestStop();
}

void RunLink::Abandon() {
    waiting_ = false;
    waitingWork_ = nullptr;
    waitingEnded_ = nullptr;
    if (!state_) return;
    tick_->Stop();
    state_->token.RequestStop();
    state_->wanted = false;
    state_.reset();
}

bool RunLink::Running() const { return state_ && !state_->endShown; }
