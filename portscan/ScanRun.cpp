#include "portscan/ScanRun.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "sys/IpAddress.h"

namespace {

constexpr int kSliceMs = 50;

bool IsPort(int port) { return port >= 1 && port <= 65535; }

PortAnswer AnswerOf(TcpProbe& probe) {
    switch (probe.Poll()) {
    case TcpProbe::State::Established: return PortAnswer::Open;
    case TcpProbe::State::Failed: return probe.Error() == ECONNREFUSED ? PortAnswer::Refused : PortAnswer::Silent;
    case TcpProbe::State::Connecting: break;
    }
    return PortAnswer::Silent;
}

PortState StateOf(PortAnswer answer) {
    if (answer == PortAnswer::Open) return PortState::Alive;
    return answer == PortAnswer::Stopped ? PortState::Stopped : PortState::Offline;
}

PortAnswer Probe(const IpAddress& target, int port, const StopToken& stop, const ScanOptions& options) {
    using Clock = std::chrono::steady_clock;
    if (!IsPort(port)) return PortAnswer::Silent;
    TcpProbe probe;
    probe.Start(target, static_cast<uint16_t>(port));
    // The wait is measured by the clock, so a busy machine does not stretch
    // it; without a stop descriptor it looks for the stop between slices.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.waitMs);
    while (probe.Poll() == TcpProbe::State::Connecting && !stop.StopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        probe.Wait(static_cast<int>(stop.Fd() >= 0 ? left : std::min<long long>(left, kSliceMs)), stop.Fd(), true);
    }
    // A stop that came with the connection still breaks the port: a stopped
    // scan reports nothing as found after the stop.
    if (stop.StopRequested()) return PortAnswer::Stopped;
    return AnswerOf(probe);
}

// Hands out the ports in list order to the probe threads; each thread tries
// one port at a time, so no more probes run than there are threads.
class PortQueue {
public:
    PortQueue(const std::vector<int>& ports, ScanSink& sink, const StopToken& stop)
        : ports_(ports), sink_(sink), stop_(stop) {}

    // The next port for a probe, announced to the sink; false when the list
    // is done or the run stopped.
    bool Take(int& index, int& port) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= ports_.size() || stop_.StopRequested()) return false;
        index = static_cast<int>(next_);
        port = ports_[next_++];
        sink_.ProbeBegun(index, port);
        return true;
    }

private:
    const std::vector<int>& ports_;
    ScanSink& sink_;
    const StopToken& stop_;
    std::mutex mutex_;
    std::size_t next_ = 0;
};

// The fast pace: every probe in flight on one thread, polled together.
class FastScanner {
public:
    using Clock = std::chrono::steady_clock;

    FastScanner(const IpAddress& target, PortQueue& queue, ScanSink& sink, const StopToken& stop)
        : target_(target), queue_(queue), sink_(sink), stop_(stop) {}

    void Run() {
        while (!stop_.StopRequested()) {
            Fill();
            if (flight_.empty()) break;  // every port decided
            if (!WaitForAny()) break;
            Collect();
        }
        for (const std::vector<Flight>* left : {&flight_, &retries_})
            for (const Flight& f : *left) sink_.ProbeAnswered(f.index, f.port, PortState::Stopped, PortAnswer::Stopped);
        flight_.clear();
        retries_.clear();
    }

private:
    struct Flight {
        int index = 0, port = 0;
        bool retry = false;
        Clock::time_point sentAt, deadline;
        std::unique_ptr<TcpProbe> probe;
    };

    int WaitMs() const { return answered_ ? FastWaitMs(srttUs_, rttvarUs_) : kFastFirstWaitMs; }

    // Starts probes, retries first, until the window is full.
    void Fill() {
        while (static_cast<int>(flight_.size()) < static_cast<int>(window_) && !stop_.StopRequested()) {
            Flight f;
            if (!retries_.empty()) {
                f = std::move(retries_.front());
                retries_.erase(retries_.begin());
                f.retry = true;
            } else if (!queue_.Take(f.index, f.port)) {
                return;
            }
            if (!IsPort(f.port)) {
                sink_.ProbeAnswered(f.index, f.port, PortState::Offline, PortAnswer::Silent);
                continue;
            }
            f.probe = std::make_unique<TcpProbe>();
            f.sentAt = Clock::now();
            f.deadline = f.sentAt + std::chrono::milliseconds(WaitMs());
            f.probe->Start(target_, static_cast<uint16_t>(f.port));
            flight_.push_back(std::move(f));
        }
    }

    // Sleeps until a probe's socket is ready, the first deadline or a stop.
    bool WaitForAny() {
        std::vector<pollfd> fds;
        fds.reserve(flight_.size() + 1);
        if (stop_.Fd() >= 0) fds.push_back({stop_.Fd(), POLLIN, 0});
        Clock::time_point first = flight_.front().deadline;
        for (const Flight& f : flight_) {
            first = std::min(first, f.deadline);
            if (f.probe->Poll() == TcpProbe::State::Connecting) fds.push_back({f.probe->Descriptor(), POLLOUT, 0});
            else first = Clock::now();  // decided already
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count() + 1;
        if (left < 0) left = 0;
        if (stop_.Fd() < 0) left = std::min<long long>(left, kSliceMs);
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return false;
        return !stop_.StopRequested();
    }

    // Ends every probe that is decided or out of time.
    void Collect() {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < flight_.size();) {
            Flight& f = flight_[i];
            const TcpProbe::State state = f.probe->Poll();
            if (state == TcpProbe::State::Connecting && now < f.deadline) {
                ++i;
                continue;
            }
            if (state == TcpProbe::State::Connecting) {
                Silence(f);
            } else {
                const PortAnswer answer = AnswerOf(*f.probe);
                if (answer != PortAnswer::Silent) Measure(now - f.sentAt);
                Grow(f.retry ? -1 : 1);
                sink_.ProbeAnswered(f.index, f.port, StateOf(answer), answer);
            }
            flight_.erase(flight_.begin() + static_cast<long>(i));
        }
    }

    // A probe that ran out of time: tried once more, then silent. A port
    // that answered nothing twice is a firewall's, not a lost datagram's.
    void Silence(Flight& f) {
        f.probe.reset();
        if (!f.retry) {
            Grow(-0.5);
            retries_.push_back(std::move(f));
            return;
        }
        Grow(1);
        sink_.ProbeAnswered(f.index, f.port, PortState::Offline, PortAnswer::Silent);
    }

    // A retry that answered means the first attempt was lost: halve.
    void Grow(double step) {
        window_ = step < -0.75 ? window_ / 2 : window_ + step;
        window_ = std::clamp(window_, static_cast<double>(kFastMinProbes), static_cast<double>(kFastMaxProbes));
    }

    void Measure(Clock::duration rtt) {
        const double us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(rtt).count());
        if (!answered_) {
            srttUs_ = us;
            rttvarUs_ = us / 2;
            answered_ = true;
            return;
        }
        rttvarUs_ = 0.75 * rttvarUs_ + 0.25 * std::abs(srttUs_ - us);
        srttUs_ = 0.875 * srttUs_ + 0.125 * us;
    }

    const IpAddress& target_;
    PortQueue& queue_;
    ScanSink& sink_;
    const StopToken& stop_;
    std::vector<Flight> flight_, retries_;
    double window_ = kFastFirstProbes;
    double srttUs_ = 0, rttvarUs_ = 0;
    bool answered_ = false;
};

void FastScan(const IpAddress& target, PortQueue& queue, ScanSink& sink, const StopToken& stop) {
    FastScanner(target, queue, sink, stop).Run();
}

}  // namespace

int FastWaitMs(double srttUs, double rttvarUs) {
    const double ms = (srttUs + 4 * rttvarUs) / 1000.0;
    return static_cast<int>(std::clamp(ms, static_cast<double>(kFastMinWaitMs), static_cast<double>(kFastMaxWaitMs)));
}

void RunScan(const std::string& address, const std::vector<int>& ports, ScanSink& sink, const StopToken& stop,
             const ScanOptions& options) {
    if (ports.empty() || stop.StopRequested()) return;
    const std::optional<IpAddress> target = ResolveForConnect(address);
    if (!target) {
        sink.AddressNotFound();
        return;
    }
    PortQueue queue(ports, sink, stop);
    if (options.fast) {
        FastScan(*target, queue, sink, stop);
        return;
    }
    // Memory running out on any probe thread ends the scan: no thread
    // takes a further port, and once all have ended the run's own thread
    // hands the failure on (std::bad_alloc) to whoever started the run.
    std::atomic<bool> ranOut{false};
    auto probeLoop = [&] {
        try {
            int index, port;
            while (!ranOut.load() && queue.Take(index, port)) {
                const PortAnswer answer = Probe(*target, port, stop, options);
                sink.ProbeAnswered(index, port, StateOf(answer), answer);
            }
        } catch (const std::bad_alloc&) {
            ranOut = true;
        }
    };
    // The run's own thread is one of the probe threads: a scan goes on, more
    // slowly, when the system gives no further thread.
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(options.maxProbes, 1)),
                                                      ports.size());
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(probeLoop);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    probeLoop();
    for (std::thread& helper : helpers) helper.join();
    if (ranOut.load()) throw std::bad_alloc();
}
