#include "sys/Worker.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "sys/StopSignal.h"

namespace {

std::atomic<int> liveWorkers{0};

// The tokens of live workers, so that closing the program reaches them all.
// Never destroyed: a detached worker may still end while the program's
// statics are being torn down at exit, and must find the registry whole.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<StopToken>> tokens;
    bool allStopped = false;
};

Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}

void Forget(const std::shared_ptr<StopToken>& token) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tokens.erase(std::remove(r.tokens.begin(), r.tokens.end(), token), r.tokens.end());
}

}  // namespace

StopToken::StopToken() : signal_(std::make_shared<StopSignal>()) {}

bool StopToken::StopRequested() const { return signal_->Raised(); }

void StopToken::RequestStop() const { signal_->Raise(); }

int StopToken::Fd() const { return signal_->Fd(); }

bool StopToken::SleepFor(std::chrono::milliseconds duration) const {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (StopRequested()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (Fd() >= 0) {
            pollfd p{Fd(), POLLIN, 0};
            (void)poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

bool StartWorker(std::function<void(const StopToken&)> work, StopToken token) {
    auto shared = std::make_shared<StopToken>(std::move(token));
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.allStopped) shared->RequestStop();
        r.tokens.push_back(shared);
    }
    ++liveWorkers;
    try {
        std::thread([work = std::move(work), shared]() mutable {
            // Memory running out ends this worker's work, never the
            // program (a run that can say so catches it first).
            try {
                work(*shared);
            } catch (const std::bad_alloc&) {
            }
            work = nullptr;  // what the work holds goes before the worker counts as ended
            Forget(shared);
            --liveWorkers;
        }).detach();
    } catch (const std::system_error&) {
        Forget(shared);
        --liveWorkers;
        return false;
    }
    return true;
}

int LiveWorkers() { return liveWorkers.load(); }

void StopAllWorkers() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.allStopped = true;
    for (const auto& token : r.tokens) token->RequestStop();
}

void ResumeWorkers() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.allStopped = false;
}
