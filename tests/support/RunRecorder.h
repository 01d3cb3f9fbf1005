// Collects what a run reports from its thread, for tests: a list of events
// in order, and a bounded wait for the one that ends the run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/Worker.h"

namespace testsupport {

class RunRecorder {
public:
    void Note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    void Bytes(const char* bytes, std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(bytes, n);
        changed_.notify_all();
    }
    void End(const std::string& end) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("end:" + end);
        ended_ = true;
        changed_.notify_all();
    }
    // True once the run ended within ms.
    bool WaitEnded(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_; });
    }
    bool WaitBytes(std::size_t n, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes_.size() >= n; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::string Collected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::string bytes_;
    bool ended_ = false;
};

// Waits (at most ms) until no worker is left, such as a run's host look-up
// that finishes after the run has returned; true when none is.
inline bool WaitNoWorkers(int ms) {
    for (int waited = 0; LiveWorkers() > 0 && waited < ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return LiveWorkers() == 0;
}

}  // namespace testsupport
