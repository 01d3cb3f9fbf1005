#include "icmp/TraceRoute.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

#include "sys/Resolver.h"

namespace {

thread_local uint32_t lastError = 0;
std::atomic<int> serviceUsers{0};

constexpr uint16_t kTraceDataSize = 32;
constexpr uint8_t kTraceDataByte = 0x45;

bool Cancel() {
    lastError = kTraceErrorCancelled;
    return false;
}

// A dotted address as it stands (255.255.255.255 too, which the resolver
// reads as itself), else the name's first IPv4 address; an IPv6 literal, or
// the first IPv6 address of a name without IPv4 addresses.
std::optional<IpAddress> Destination(const std::string& host) { return ResolveForConnect(host); }

// The reverse name of an IPv6 address, empty when it has none.
std::string ReverseName6(const IpAddress& node) {
    sockaddr_storage address{};
    const socklen_t length = node.ToSockaddr(0, address);
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return {};
    return name;
}

// Failures of a request that never left this machine.
bool IsLocalFailure(uint32_t error) {
    return error == kIcmpErrorNetUnreachable || error == kIcmpErrorHostUnreachable || error == kIcmpErrorGeneral;
}

}  // namespace

uint32_t TraceLastError() { return lastError; }

bool LoadIcmpService() {
    ++serviceUsers;
    return true;
}

void UnloadIcmpService() {
    int users = serviceUsers.load();
    while (users > 0 && !serviceUsers.compare_exchange_weak(users, users - 1)) {
    }
}

bool TraceRouteEngine::Probe(uint32_t destination, TraceProbeReply& reply, uint8_t ttl, unsigned timeoutMs,
                             uint16_t dataSize) {
    return ProbeNode(IpAddress::V4(destination), reply, ttl, timeoutMs, dataSize);
}

bool TraceRouteEngine::ProbeNode(const IpAddress& destination, TraceProbeReply& reply, uint8_t ttl,
                                 unsigned timeoutMs, uint16_t dataSize) {
    reply = TraceProbeReply{};
    std::vector<uint8_t> data(dataSize, kTraceDataByte);
    int answers = 0;
    uint32_t error = 0;
    if (destination.IsV6()) {
        Icmp6EchoAnswer answer;
        answer.node = IpAddress::V6(in6addr_any);
        answers = IcmpSendEcho6(destination.V6Address(), ttl, data.data(), dataSize, timeoutMs, &answer);
        error = answer.error;
        reply.node = answer.node;
        reply.time = answer.timeMs;
    } else {
        IcmpEchoAnswer answer;
        answer.address = 0;
        answers = echo_(destination.V4NetworkOrder(), ttl, data.data(), dataSize, timeoutMs, &answer);
        error = answer.error;
        reply.address = answer.address;
        reply.node = IpAddress::V4(answer.address);
        reply.time = answer.timeMs;
    }
    if (answers == 0 && error == kIcmpErrorNoSocket) return false;
    reply.error = answers == 1 ? 0 : (error ? error : kIcmpErrorGeneral);
    return true;
}

bool TraceRouteEngine::Trace(const std::string& host, std::vector<TraceHopReport>& hops, uint8_t maxHops,
                             unsigned timeoutMs, int probesPerHop) {
    lastError = 0;
    if (host.empty() || !hops.empty() || maxHops == 0 || serviceUsers.load() <= 0) return false;
    const std::optional<IpAddress> destination = Destination(host);
    if (!destination) return false;
    const int probes = std::max(probesPerHop, 1);

    for (unsigned ttl = 1; ttl <= maxHops; ++ttl) {
        TraceHopReport report;
        uint64_t sum = 0;
        int localFailures = 0;
        TraceProbeReply reply;
        for (int probe = 1; probe <= probes; ++probe) {
            if (!ProbeNode(*destination, reply, static_cast<uint8_t>(ttl), timeoutMs, kTraceDataSize)) {
                lastError = kIcmpErrorNoSocket;
                return false;
            }
            if (reply.error != 0) {
                if (IsLocalFailure(reply.error)) ++localFailures;
                continue;
            }
            sum += reply.time;
            report.minTime = std::min(report.minTime, reply.time);
            report.maxTime = std::max(report.maxTime, reply.time);
            if (!OnProbeResult(probe, reply)) return Cancel();
        }
        report.address = reply.address;
        report.node = reply.node;
        report.avgTime = sum ? static_cast<uint32_t>(sum / static_cast<uint64_t>(probes)) : 0;
        if (localFailures == probes) {
            report.status = reply.error;
            report.minTime = report.avgTime = report.maxTime = 0;
        }
        if (!OnHopResult(static_cast<int>(ttl), report)) return Cancel();
        hops.push_back(report);
        if (report.node == *destination) break;
    }
    return true;
}

std::string HopAddressText(uint32_t address) {
    const std::optional<HostEntry> entry = ResolveAddress(address);
    const std::string name = entry && !entry->name.empty() ? entry->name : "???";
    return DottedAddress(address) + " [" + name + "]";
}

std::string HopAddressText(const IpAddress& node) {
    if (!node.IsV6()) return HopAddressText(node.V4NetworkOrder());
    const std::string name = ReverseName6(node);
    return node.Text() + " [" + (name.empty() ? "???" : name) + "]";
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
