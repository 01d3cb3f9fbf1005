#include "portscan/ScanRun.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "sys/IpAddress.h"

namespace {

constexpr int kSliceMs = 50;

// *refused: the attempt failed (refused or unreachable) rather than going
// unanswered.
PortState Probe(const IpAddress& target, int port, const StopToken& stop, const ScanOptions& options,
                bool* refused) {
    using Clock = std::chrono::steady_clock;
    TcpProbe probe;
    probe.Start(target, static_cast<uint16_t>(port));  // truncated to 16 bits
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
    if (stop.StopRequested()) return PortState::Stopped;
    *refused = probe.Poll() == TcpProbe::State::Failed;
    return probe.IsEstablished() ? PortState::Alive : PortState::Offline;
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

}  // namespace

void RunScan(const std::string& address, const std::vector<int>& ports, ScanSink& sink, const StopToken& stop,
             const ScanOptions& options) {
    if (ports.empty() || stop.StopRequested()) return;
    const std::optional<IpAddress> target = ResolveForConnect(address);
    if (!target) {
        sink.AddressNotFound();
        return;
    }
    PortQueue queue(ports, sink, stop);
    auto probeLoop = [&] {
        int index, port;
        while (queue.Take(index, port)) {
            bool refused = false;
            const PortState state = Probe(*target, port, stop, options, &refused);
            sink.ProbeEndedWhy(index, port, state, refused);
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
        }
    }
    probeLoop();
    for (std::thread& helper : helpers) helper.join();
}
