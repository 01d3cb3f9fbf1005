// The event-loop watcher of the benches: a thread posts a stamped call to
// the GUI thread every millisecond; the delay with which each call runs is
// how long the loop was kept from answering at that moment. Reports the
// longest delay, the 99th percentile and the count of calls; on request the
// spread of the delays and the longest ones with the moment they began.
#pragma once

#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
                    if (recording_ && posted >= begun_)
                        delays_.push_back({ms, std::chrono::duration<double, std::milli>(posted - begun_).count()});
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
        reported_ = delays_;
        std::sort(reported_.begin(), reported_.end(),
                  [](const Delay& a, const Delay& b) { return a.ms > b.ms; });
        const double max = Longest();
        const double p99 = At(0.99);
        std::printf("%-44s longest stall %7.1f ms, 99th percentile %5.1f ms, %zu samples over %.1f s\n", what, max,
                    p99, reported_.size(), seconds);
        std::fflush(stdout);
    }

    // The longest delay of the latest report.
    double Longest() const { return reported_.empty() ? 0 : reported_.front().ms; }

    // More of the latest report: "WHAT: N calls a ms apart; longest stall ...,
    // 99.9% ..., median ..., stalls over 20 ms: N", then the five longest
    // stalls with when each began ("S@T": S ms at T ms after Begin, for the benches
    // that Begin at a click).
    void PrintSpread(const char* what) const {
        const long over = std::count_if(reported_.begin(), reported_.end(),
                                        [](const Delay& d) { return d.ms > kLongMs; });
        std::printf("%s: %zu calls a ms apart; longest stall %.1f ms, 99.9%% %.1f ms, median %.1f ms, "
                    "stalls over %.0f ms: %ld\n",
                    what, reported_.size(), Longest(), At(0.999), At(0.5), kLongMs, over);
        // The calls posted during one stall all run when it ends: each stall
        // is listed once, by its longest delay.
        std::printf("longest stalls (ms at ms after the click):");
        std::vector<Delay> listed;
        for (const Delay& d : reported_) {
            if (listed.size() == 5) break;
            const bool same = std::any_of(listed.begin(), listed.end(), [&](const Delay& l) {
                return std::abs((d.atMs + d.ms) - (l.atMs + l.ms)) < 2;
            });
            if (same) continue;
            listed.push_back(d);
            std::printf(" %.1f@%.0f", d.ms, d.atMs);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr double kLongMs = 20;
    struct Delay {
        double ms;    // how late the call ran
        double atMs;  // when it was posted, after Begin
    };
    // The delay that a share q of the latest report's calls did not pass.
    double At(double q) const {
        if (reported_.empty()) return 0;
        const std::size_t below = std::min(reported_.size() - 1, static_cast<std::size_t>(q * reported_.size()));
        return reported_[reported_.size() - 1 - below].ms;
    }

    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    bool recording_ = false;
    Clock::time_point begun_;
    std::vector<Delay> delays_;
    std::vector<Delay> reported_;  // longest first
};

}  // namespace benchsupport
