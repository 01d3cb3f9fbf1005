// Bounds the received bytes that a run has posted to its page and the page
// has not shown yet: a run that reads faster than the window draws waits
// (its stop still ends the wait at once) instead of queueing without end.
// Any thread; copies share one count.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "sys/Worker.h"

class PostedBytes {
public:
    static constexpr std::size_t kDefaultBound = 4 * 1024 * 1024;

    explicit PostedBytes(std::size_t bound = kDefaultBound)
        : count_(std::make_shared<std::atomic<std::size_t>>(0)), bound_(bound) {}

    // On the run's thread, before posting n more bytes: waits while the
    // bound is taken; false when the stop ended the wait.
    bool WaitForRoom(const StopToken& stop) const {
        while (count_->load() >= bound_)
            if (stop.SleepFor(std::chrono::milliseconds(5))) return false;
        return !stop.StopRequested();
    }
    void Posted(std::size_t n) const { *count_ += n; }
    // On the GUI thread, once the bytes are shown.
    void Shown(std::size_t n) const { *count_ -= n; }

private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
    std::size_t bound_;
};
