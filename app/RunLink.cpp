#include "app/RunLink.h"

#include <atomic>
#include <new>
#include <utility>

#include "app/GuiThread.h"

struct RunLinkState {
    StopToken token;
    bool wanted = true;  // read and written on the GUI thread only
    std::atomic<bool> finished{false};
};

void RunPost::operator()(std::function<void()> fn) const {
    if (!state_) return;
    gui::PostToGui([state = state_, fn = std::move(fn)] {
        if (state->wanted) fn();
    });
}

bool RunPost::StopRequested() const { return !state_ || state_->token.StopRequested(); }

RunLink::RunLink(WorkerStarter start) : start_(std::move(start)) {
    if (!start_) start_ = [](std::function<void(const StopToken&)> work, StopToken token) {
        return StartWorker(std::move(work), std::move(token));
    };
}

bool RunLink::Start(std::function<void(const StopToken&, const RunPost&)> work) {
    Abandon();
    auto state = std::make_shared<RunLinkState>();
    const bool started = start_(
        [state, work = std::move(work), outOfMemory = outOfMemory_](const StopToken& token) {
            try {
                work(token, RunPost(state));
            } catch (const std::bad_alloc&) {
                // The run ends here; what it reported stays on the page.
                if (outOfMemory) RunPost{state}(outOfMemory);
            }
            state->finished = true;
        },
        state->token);
    if (!started) return false;
    state_ = std::move(state);
    return true;
}

void RunLink::Stop() {
    if (state_) state_->token.RequestStop();
}

void RunLink::Abandon() {
    if (!state_) return;
    state_->token.RequestStop();
    state_->wanted = false;
    state_.reset();
}

bool RunLink::Running() const { return state_ && !state_->finished.load(); }
