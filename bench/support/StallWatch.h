// The event-loop watcher of the benches: a thread posts a stamped call to
// the GUI thread every millisecond; the delay with which each call runs is
// how long the loop was kept from answering at that moment. Reports the
// longest delay, the 99th percentile and the count of calls.
#pragma once

#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace benchsupport {

class StallWatch {
public:
    void Start() {
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                auto posted = Clock::now();
                wxTheApp->CallAfter([this, posted] {
                    double ms = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Calls posted before Begin measure what came before.
                    if (recording_ && posted >= begun_) delays_.push_back(ms);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    void Begin() {
        std::lock_guard<std::mutex> lock(mutex_);
        delays_.clear();
        begun_ = Clock::now();
        recording_ = true;
    }
    void Report(const char* what, double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        recording_ = false;
        std::vector<double> d = delays_;
        std::sort(d.begin(), d.end());
        double max = d.empty() ? 0 : d.back();
        double p99 = d.empty() ? 0 : d[d.size() * 99 / 100];
        longest_ = max;
        std::printf("%-44s longest stall %7.1f ms, 99th percentile %5.1f ms, %zu samples over %.1f s\n", what, max,
                    p99, d.size(), seconds);
        std::fflush(stdout);
    }

    // The longest delay of the latest report.
    double Longest() const { return longest_; }

private:
    using Clock = std::chrono::steady_clock;
    double longest_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    bool recording_ = false;
    Clock::time_point begun_;
    std::vector<double> delays_;
};

}  // namespace benchsupport
