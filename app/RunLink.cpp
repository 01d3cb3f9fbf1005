#include "app/RunLink.h"

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/window.h>

#include "app/GuiThread.h"
#include "app/Notice.h"

const char* const kRunOutOfMemoryNotice =
    "Memory ran out: the work under way stopped. What it found so far is kept.";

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
    OnOutOfMemory(nullptr);
}

void RunLink::OnOutOfMemory(wxWindow* page, std::function<void()> endRun, const wxString& words) {
    // Kept as UTF-8: the handler is copied on the worker.
    const std::string text = words.empty() ? std::string(kRunOutOfMemoryNotice) : std::string(words.utf8_str());
    outOfMemory_ = [page, endRun = std::move(endRun), text, told = told_] {
        if (endRun) endRun();
        if (told->exchange(true)) return;
        ShowNotice(page ? page : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr), wxString::FromUTF8(text));
    };
}

bool RunLink::Start(std::function<void(const StopToken&, const RunPost&)> work) {
    Abandon();
    auto state = std::make_shared<RunLinkState>();
    const bool started = start_(
        [state, work = std::move(work), outOfMemory = outOfMemory_, told = told_](const StopToken& token) {
            try {
                work(token, RunPost(state));
                told->store(false);
            } catch (const std::bad_alloc&) {
                // The run ends here; what it reported stays on the page.
                RunPost{state}(outOfMemory);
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
