// The trace engine over a scripted echo service: answer(ttl, call) says
// what each echo gives. Shared by the tests of its arithmetic (no socket,
// no privilege) and those of real routes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "icmp/TraceRoute.h"

namespace tracetest {

inline uint32_t Address(const std::string& dotted) { return inet_addr(dotted.c_str()); }

// Records what the engine reports; may cancel at a given probe or hop.
class Recorder : public TraceRouteEngine {
public:
    explicit Recorder(IcmpEchoFunction echo = nullptr) : TraceRouteEngine(std::move(echo)) {}
    bool OnProbeResult(int probe, const TraceProbeReply& reply) override {
        probes.push_back(reply);
        ++probeCalls;
        (void)probe;
        return !(cancelAtProbe && probeCalls == cancelAtProbe);
    }
    bool OnHopResult(int hop, const TraceHopReport& report) override {
        hopNumbers.push_back(hop);
        reported.push_back(report);
        return hop != cancelAtHop;
    }
    std::vector<TraceProbeReply> probes;
    std::vector<TraceHopReport> reported;
    std::vector<int> hopNumbers;
    int probeCalls = 0, cancelAtProbe = 0, cancelAtHop = 0;
};

// ---------------------------------------------------------------------------
// A scripted service: answer(ttl, call) says what each call gives.

struct Scripted {
    uint32_t error;    // 0 = answered
    uint32_t address;  // network order
    uint32_t time;
};
inline std::function<Scripted(int ttl, int call)> script;
inline std::vector<std::pair<uint32_t, int>> sentTo;  // destination, ttl
inline std::map<int, int> callsAtTtl;

inline IcmpEchoResult ScriptedEcho(const IpAddress& destination, uint8_t ttl, const uint8_t* data, uint16_t size,
                            unsigned) {
    EXPECT_EQ(size, 32);
    for (int i = 0; i < size; ++i) EXPECT_EQ(data[i], 0x45);
    sentTo.emplace_back(destination.V4NetworkOrder(), ttl);
    const Scripted s = script(ttl, ++callsAtTtl[ttl]);
    IcmpEchoResult result;
    result.error = s.error;
    result.node = IpAddress::V4(s.address);
    result.timeMs = s.time;
    return result;
}

class TraceArithmetic : public testing::Test {
protected:
    void SetUp() override {
        LoadIcmpService();
        sentTo.clear();
        callsAtTtl.clear();
    }
    void TearDown() override { UnloadIcmpService(); }
    Recorder engine{ScriptedEcho};
    std::vector<TraceHopReport> hops;
    const uint32_t target = Address("192.0.2.9");
    const uint32_t router = Address("192.0.2.1");
};

}  // namespace tracetest
