#include "icmp/TraceRoute.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "sys/Resolver.h"

namespace {

std::atomic<int> serviceUsers{0};

constexpr uint16_t kTraceDataSize = 32;
constexpr uint8_t kTraceDataByte = 0x45;

// A dotted address as it stands (255.255.255.255 too, which the resolver
// reads as itself), else the name's first IPv4 address; an IPv6 literal, or
// the first IPv6 address of a name without IPv4 addresses.
std::optional<IpAddress> Destination(const std::string& host) { return ResolveForConnect(host); }

// Failures of a request that never left this machine.
bool IsLocalFailure(uint32_t error) {
    return error == kIcmpErrorNetUnreachable || error == kIcmpErrorHostUnreachable || error == kIcmpErrorGeneral;
}

TraceProbeReply ReplyOf(const IcmpEchoResult& result, const IpAddress& destination) {
    TraceProbeReply reply;
    reply.error = result.error;
    reply.node = result.node;
    if (reply.node.family != destination.family)
        reply.node = destination.IsV6() ? IpAddress::V6(in6addr_any) : IpAddress::V4(0);
    reply.address = reply.node.IsV6() ? 0 : reply.node.V4NetworkOrder();
    reply.time = result.timeMs;
    return reply;
}

// One probe in flight: its hop, its number within the hop, its echo.
struct InFlight {
    int hop = 0;
    int probe = 0;
    IcmpEchoProbe echo;
};

}  // namespace

bool LoadIcmpService() {
    ++serviceUsers;
    return true;
}

void UnloadIcmpService() {
    int users = serviceUsers.load();
    while (users > 0 && !serviceUsers.compare_exchange_weak(users, users - 1)) {
    }
}

// The state of one trace: the probes sent, those in flight, the replies of
// every hop not yet reported.
struct TraceRouteEngine::Schedule {
    IpAddress destination;
    int maxHops = 0, probes = 0;
    unsigned timeoutMs = 0;
    std::vector<std::vector<TraceProbeReply>> replies;  // [hop][probe - 1]
    std::vector<int> finished;                          // probes ended, per hop
    std::vector<bool> destinationAnswered;              // per hop
    std::vector<std::unique_ptr<InFlight>> inFlight;
    int nextHop = 1, nextProbe = 1;
    int reported = 0;        // hops reported so far
    int noSocketHop = 0;     // the first hop whose probe found no socket, 0 for none
    std::vector<TraceHopReport>* hops = nullptr;

    bool Complete(int hop) const { return finished[hop] == probes; }

    // The hop after which nothing more is sent for now: one whose probes
    // the destination answered, unless its last probe says it is not the
    // end after all; the first hop without a socket; the last hop.
    int LaunchBound() const {
        int bound = noSocketHop ? noSocketHop - 1 : maxHops;
        for (int hop = reported + 1; hop < nextHop && hop <= bound; ++hop) {
            if (!destinationAnswered[hop]) continue;
            if (!Complete(hop) || replies[hop][probes - 1].node == destination) return hop;
        }
        return bound;
    }

    void Finish(int hop, int probe, const TraceProbeReply& reply) {
        replies[hop][probe - 1] = reply;
        ++finished[hop];
        if (reply.error == 0 && reply.node == destination) destinationAnswered[hop] = true;
        if (reply.error == kIcmpErrorNoSocket && (noSocketHop == 0 || hop < noSocketHop)) noSocketHop = hop;
    }
};

bool TraceRouteEngine::Cancel() {
    lastError_ = kTraceErrorCancelled;
    return false;
}

bool TraceRouteEngine::Probe(uint32_t destination, TraceProbeReply& reply, uint8_t ttl, unsigned timeoutMs,
                             uint16_t dataSize) {
    const IpAddress node = IpAddress::V4(destination);
    std::vector<uint8_t> data(dataSize, kTraceDataByte);
    const IcmpEchoResult result = echo_ ? echo_(node, ttl, data.data(), dataSize, timeoutMs)
                                        : IcmpEcho(node, ttl, data.data(), dataSize, timeoutMs,
                                                   stop_ ? stop_->Fd() : -1);
    reply = ReplyOf(result, node);
    return result.error != kIcmpErrorNoSocket;
}

// Reports hop `hop` (complete) to the callbacks and the list; `end` when
// the trace ends with it. False when a callback cancelled.
bool TraceRouteEngine::ReportHop(Schedule& s, int hop, bool& end) {
    const std::vector<TraceProbeReply>& replies = s.replies[hop];
    TraceHopReport report;
    uint64_t sum = 0;
    int localFailures = 0;
    for (int probe = 1; probe <= s.probes; ++probe) {
        const TraceProbeReply& reply = replies[probe - 1];
        if (reply.error != 0) {
            if (IsLocalFailure(reply.error)) ++localFailures;
            continue;
        }
        sum += reply.time;
        report.minTime = std::min(report.minTime, reply.time);
        report.maxTime = std::max(report.maxTime, reply.time);
        if (!OnProbeResult(probe, reply)) return Cancel();
    }
    const TraceProbeReply& last = replies[s.probes - 1];
    report.address = last.address;
    report.node = last.node;
    report.avgTime = sum ? static_cast<uint32_t>(sum / static_cast<uint64_t>(s.probes)) : 0;
    if (localFailures == s.probes) {
        report.status = last.error;
        report.minTime = report.avgTime = report.maxTime = 0;
    }
    if (!OnHopResult(hop, report)) return Cancel();
    s.hops->push_back(report);
    s.reported = hop;
    end = report.node == s.destination || hop == s.maxHops;
    return true;
}

bool TraceRouteEngine::Trace(const std::string& host, std::vector<TraceHopReport>& hops, uint8_t maxHops,
                             unsigned timeoutMs, int probesPerHop) {
    lastError_ = 0;
    if (host.empty() || !hops.empty() || maxHops == 0 || serviceUsers.load() <= 0) return false;
    const std::optional<IpAddress> destination = Destination(host);
    if (!destination) return false;
    const int stopFd = stop_ ? stop_->Fd() : -1;
    auto stopped = [&] { return stop_ && stop_->StopRequested(); };

    Schedule s;
    s.destination = *destination;
    s.maxHops = maxHops;
    s.probes = std::max(probesPerHop, 1);
    s.timeoutMs = timeoutMs;
    s.replies.assign(maxHops + 1u, std::vector<TraceProbeReply>(static_cast<std::size_t>(s.probes)));
    s.finished.assign(maxHops + 1u, 0);
    s.destinationAnswered.assign(maxHops + 1u, false);
    s.hops = &hops;
    const std::vector<uint8_t> data(kTraceDataSize, kTraceDataByte);

    for (;;) {
        if (stopped()) return Cancel();
        // Send what the window allows, in hop order.
        while (static_cast<int>(s.inFlight.size()) < window_ && s.nextHop <= s.LaunchBound()) {
            const int hop = s.nextHop, probe = s.nextProbe;
            if (++s.nextProbe > s.probes) {
                s.nextProbe = 1;
                ++s.nextHop;
            }
            const uint8_t ttl = static_cast<uint8_t>(hop);
            if (echo_) {
                s.Finish(hop, probe, ReplyOf(echo_(s.destination, ttl, data.data(), kTraceDataSize, timeoutMs),
                                             s.destination));
                continue;
            }
            auto slot = std::make_unique<InFlight>();
            slot->hop = hop;
            slot->probe = probe;
            if (!slot->echo.Start(s.destination, ttl, data.data(), kTraceDataSize, timeoutMs))
                s.Finish(hop, probe, ReplyOf(slot->echo.Result(), s.destination));
            else
                s.inFlight.push_back(std::move(slot));
        }
        // Report every hop that is complete with all hops before it.
        while (s.reported < s.maxHops && s.Complete(s.reported + 1) &&
               (s.noSocketHop == 0 || s.reported + 1 < s.noSocketHop)) {
            bool end = false;
            if (!ReportHop(s, s.reported + 1, end)) return false;
            if (end) return true;
        }
        if (s.noSocketHop && s.reported + 1 >= s.noSocketHop) {
            lastError_ = kIcmpErrorNoSocket;
            return false;
        }
        if (s.inFlight.empty()) {
            if (s.nextHop <= s.LaunchBound()) continue;
            return true;  // nothing left to send or to wait for
        }
        // Wait for the first answer, deadline or stop.
        std::vector<int> fds;
        auto deadline = s.inFlight.front()->echo.Deadline();
        for (const auto& slot : s.inFlight) {
            fds.push_back(slot->echo.Fd());
            deadline = std::min(deadline, slot->echo.Deadline());
        }
        if (!WaitForAny(fds, deadline, stopFd)) return Cancel();
        const auto now = IcmpEchoProbe::Clock::now();
        // Probes beyond a hop the destination answered stay in flight: that
        // hop may prove not to be the end. Beyond the end they are never
        // reported.
        for (std::size_t i = 0; i < s.inFlight.size();) {
            InFlight& slot = *s.inFlight[i];
            if (slot.echo.ReadQueued() || slot.echo.CheckDeadline(now)) {
                s.Finish(slot.hop, slot.probe, ReplyOf(slot.echo.Result(), s.destination));
                s.inFlight.erase(s.inFlight.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
    }
}

std::string HopAddressText(uint32_t address) { return HopAddressText(IpAddress::V4(address)); }

std::string HopAddressText(const IpAddress& node) {
    const std::optional<HostEntry> entry = ResolveAddress(node);
    const std::string name = entry && !entry->name.empty() ? entry->name : "???";
    return node.Text() + " [" + name + "]";
}

std::string HopTimesText(int hop, const TraceHopReport& report) {
    char text[64];
    if (report.minTime == 0xFFFFFFFF || report.avgTime == 0xFFFFFFFF || report.maxTime == 0xFFFFFFFF)
        std::snprintf(text, sizeof text, "%d: time-out", hop);
    else
        std::snprintf(text, sizeof text, "%d: %ums/%ums/%ums", hop, report.minTime, report.avgTime, report.maxTime);
    return text;
}

std::string HopStatusText(uint32_t status) {
    if (status == kIcmpErrorTimedOut) return "--- Out of Time";
    char text[48];
    std::snprintf(text, sizeof text, "--- Error number: %u", status);
    return text;
}
