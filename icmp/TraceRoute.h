// The trace route engine: for each TTL from 1 up, a number of ICMP echo
// requests limited to that TTL, so that the router at that distance (or at
// the end the target itself) answers. Every answered probe and every hop is
// reported to the two callbacks, in hop order; the hops are also collected
// in a list.
//
// Probes are in flight together, as traceroute sends them: all probes of a
// hop and the hops after it, up to a window of probes at once (so routers'
// ICMP rate limits are not tripped). A hop is reported as soon as it and
// every hop before it are complete; probes to hops beyond the end of the
// trace are dropped unreported. A raised stop ends every wait at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sys/IcmpEcho.h"
#include "sys/IpAddress.h"
#include "sys/Worker.h"

// A trace's error (TraceRouteEngine::LastError): 1223 after a cancel or a
// stop, kIcmpErrorNoSocket when no ICMP socket could be opened, else 0.
constexpr uint32_t kTraceErrorCancelled = 1223;
// Probes in flight at once, at most, unless a trace is given another window.
// A router answers only the probes whose TTL ends at it (6 a hop, within
// Linux's per-host burst of 6), and 32 stays below Linux's global burst of
// 50 ICMP messages; a wider window would end an all-silent route sooner.
constexpr int kTraceWindow = 32;

struct TraceProbeReply {
    uint32_t error = 0;    // 0 for an answer; 11010 when the wait ran out
    uint32_t address = 0;  // network order (0 in a trace over IPv6)
    uint32_t time = 0;     // round trip, ms
    IpAddress node;        // the answering node of either family
};

struct TraceHopReport {
    uint32_t status = 0;
    uint32_t address = 0;  // network order: the node that answered the hop's last probe
    uint32_t minTime = 0xFFFFFFFF;
    uint32_t avgTime = 0;  // sum of answered times / probes sent
    uint32_t maxTime = 0;
    IpAddress node;        // `address` of either family: :: for an IPv6 hop nobody answered
};

// Whether the ICMP service may be used: loaded when the Trace Route page is
// built, unloaded when it goes. Counted, so two users may load it.
bool LoadIcmpService();
void UnloadIcmpService();

// An echo that answers at once, in place of the network (tests give one).
using IcmpEchoFunction = std::function<IcmpEchoResult(const IpAddress& destination, uint8_t ttl,
                                                      const uint8_t* data, uint16_t dataSize, unsigned timeoutMs)>;

class TraceRouteEngine {
public:
    // Probes go to the network unless an echo is given.
    explicit TraceRouteEngine(IcmpEchoFunction echo = nullptr) : echo_(std::move(echo)) {}
    virtual ~TraceRouteEngine() = default;

    // Called for every answered probe (number from 1 within the hop); false
    // cancels the trace.
    virtual bool OnProbeResult(int probe, const TraceProbeReply& reply) = 0;
    // Called for every hop (number = TTL); false cancels the trace and the
    // hop is not added to the list.
    virtual bool OnHopResult(int hop, const TraceHopReport& report) = 0;

    // Traces the route to `host` (a dotted address, else a name whose first
    // address is used; an IPv6 literal, or a name with IPv6 addresses and
    // none for IPv4, is traced over ICMPv6 with rising hop limits). False at once for an empty host, a non-empty list,
    // no hops or an unloaded service; false for a name that does not
    // resolve, when no ICMP socket can be opened (the last error is then
    // kIcmpErrorNoSocket), and after a cancel or a stop (the last error is
    // then 1223). Blocks for the whole trace.
    //
    // A hop's status stays 0 while any of its probes was answered or merely
    // timed out. Only when every probe of the hop failed without leaving
    // this machine (no route: the request could not even be sent) is the
    // status the last probe's error, with the times 0: going on would only
    // repeat the failure at every TTL.
    bool Trace(const std::string& host, std::vector<TraceHopReport>& hops, uint8_t maxHops, unsigned timeoutMs,
               int probesPerHop);

    // One probe; false only when no ICMP socket could be opened (a lost
    // probe is true with a non-zero reply.error).
    bool Probe(uint32_t destination, TraceProbeReply& reply, uint8_t ttl, unsigned timeoutMs, uint16_t dataSize);

    // The stop that ends a trace at once (as a cancel does).
    void UseStop(const StopToken& stop) { stop_ = &stop; }
    // Probes in flight at once, at most (1 sends them one after another).
    void UseWindow(int probes) { window_ = probes < 1 ? 1 : probes; }

    uint32_t LastError() const { return lastError_; }

private:
    struct Schedule;
    bool Cancel();
    bool ReportHop(Schedule& s, int hop, bool& end);

    IcmpEchoFunction echo_;
    const StopToken* stop_ = nullptr;
    int window_ = kTraceWindow;
    uint32_t lastError_ = 0;
};

// The texts of a hop's row. The address (network order) with its reverse
// name: "%d.%d.%d.%d [name]", or "[???]" when it has none.
std::string HopAddressText(uint32_t address);
// The same for a node of either family: an IPv6 node in its standard text.
std::string HopAddressText(const IpAddress& node);
// "%d: %dms/%dms/%dms" (hop, min, avg, max), or "%d: time-out" when any of
// the three is 0xFFFFFFFF.
std::string HopTimesText(int hop, const TraceHopReport& report);
// The first column of a hop whose status is not 0: "--- Out of Time" for
// 11010, else "--- Error number: %d".
std::string HopStatusText(uint32_t status);
