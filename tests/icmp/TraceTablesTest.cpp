// The trace engine's arithmetic against a scripted echo service: hop
// times, the trace's end, cancels and refusals. No socket, no privilege, no
// name look-up (a name that does not resolve is tried in
// TraceEngineTest.cpp, inside a network of its own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "icmp/TraceRoute.h"
#include "tests/icmp/TraceScript.h"

using testing::ElementsAre;
using namespace tracetest;

namespace {

TEST_F(TraceArithmetic, HopTimesAndTheEndOfTheTrace) {
    // Hop 1: 3 of 6 answered with 10, 20, 30 ms. Hop 2: nothing answers;
    // the service leaves an address of its own. Hop 3: the target answers
    // but its last probe is lost, so the trace goes on. Hop 4: the target.
    script = [&](int ttl, int call) -> Scripted {
        switch (ttl) {
        case 1:
            if (call == 2) return {0, router, 10};
            if (call == 4) return {0, router, 30};
            if (call == 5) return {0, router, 20};
            return {kIcmpErrorTimedOut, call == 6 ? Address("192.0.2.66") : 0u, 0};
        case 2: return {kIcmpErrorTimedOut, Address("192.0.2.77"), 0};
        case 3: return call < 6 ? Scripted{0, target, 7} : Scripted{kIcmpErrorTimedOut, 0, 0};
        default: return {0, target, 4};
        }
    };
    ASSERT_TRUE(engine.Trace("192.0.2.9", hops, 30, 100, 6));
    ASSERT_EQ(hops.size(), 4u);
    auto fields = [](const TraceHopReport& h) {
        return std::vector<uint32_t>{h.status, h.address, h.minTime, h.avgTime, h.maxTime};
    };
    EXPECT_THAT(fields(hops[0]), ElementsAre(0u, Address("192.0.2.66"), 10u, 10u, 30u));  // 60 / 6
    EXPECT_THAT(fields(hops[1]), ElementsAre(0u, Address("192.0.2.77"), 0xFFFFFFFFu, 0u, 0u));
    EXPECT_THAT(fields(hops[2]), ElementsAre(0u, 0u, 7u, 5u, 7u));  // 35 / 6
    EXPECT_THAT(fields(hops[3]), ElementsAre(0u, target, 4u, 4u, 4u));
    EXPECT_THAT(engine.hopNumbers, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(engine.probes.size(), 3u + 0u + 5u + 6u) << "only answered probes are reported";
    EXPECT_EQ(sentTo.size(), 24u);
    for (const auto& s : sentTo) EXPECT_EQ(s.first, target);
    EXPECT_EQ(HopTimesText(1, hops[0]), "1: 10ms/10ms/30ms");
    EXPECT_EQ(HopTimesText(2, hops[1]), "2: time-out");
}

TEST_F(TraceArithmetic, ATargetThatNeverAnswersEndsAtTheLastHop) {
    script = [&](int, int) -> Scripted { return {0, router, 1}; };
    ASSERT_TRUE(engine.Trace("192.0.2.9", hops, 30, 100, 2));
    EXPECT_EQ(hops.size(), 30u);
    EXPECT_EQ(sentTo.back().second, 30);
    hops.clear();
    ASSERT_TRUE(engine.Trace("192.0.2.9", hops, 255, 100, 1));
    EXPECT_EQ(hops.size(), 255u) << "the count is 8 bits: 255 hops, no wrap";
}

TEST_F(TraceArithmetic, CallbacksCancelWith1223AndTheHopIsNotKept) {
    script = [&](int, int) -> Scripted { return {0, router, 1}; };
    engine.cancelAtHop = 3;
    EXPECT_FALSE(engine.Trace("192.0.2.9", hops, 30, 100, 2));
    EXPECT_EQ(engine.LastError(), kTraceErrorCancelled);
    EXPECT_EQ(hops.size(), 2u);
    EXPECT_EQ(engine.hopNumbers.size(), 3u);

    Recorder early(ScriptedEcho);
    early.cancelAtProbe = 4;  // second probe of hop 2
    hops.clear();
    EXPECT_FALSE(early.Trace("192.0.2.9", hops, 30, 100, 3));
    EXPECT_EQ(early.LastError(), kTraceErrorCancelled);
    EXPECT_EQ(hops.size(), 1u);
    EXPECT_EQ(early.hopNumbers.size(), 1u);
}

TEST_F(TraceArithmetic, RefusalsBeforeAnyProbe) {
    script = [&](int, int) -> Scripted { return {0, target, 1}; };
    std::vector<TraceHopReport> notEmpty(1);
    EXPECT_FALSE(engine.Trace("", hops, 30, 100, 6));
    EXPECT_FALSE(engine.Trace("192.0.2.9", notEmpty, 30, 100, 6));
    EXPECT_FALSE(engine.Trace("192.0.2.9", hops, 0, 100, 6));
    UnloadIcmpService();
    EXPECT_FALSE(engine.Trace("192.0.2.9", hops, 30, 100, 6));
    LoadIcmpService();
    EXPECT_TRUE(sentTo.empty());
    EXPECT_TRUE(engine.hopNumbers.empty());
    EXPECT_TRUE(hops.empty());
    EXPECT_EQ(notEmpty.size(), 1u);

    // 255.255.255.255 is no dotted address to the first step: it goes
    // through name resolution, which reads it as itself.
    ASSERT_TRUE(engine.Trace("255.255.255.255", hops, 1, 100, 1));
    ASSERT_EQ(sentTo.size(), 1u);
    EXPECT_EQ(sentTo[0].first, 0xFFFFFFFFu);
}

TEST_F(TraceArithmetic, NoSocketEndsTheTraceKeepingItsHops) {
    script = [&](int ttl, int) -> Scripted {
        return ttl < 3 ? Scripted{0, router, 1} : Scripted{kIcmpErrorNoSocket, 0, 0};
    };
    EXPECT_FALSE(engine.Trace("192.0.2.9", hops, 30, 100, 2));
    EXPECT_EQ(hops.size(), 2u);
    // The page tells a refused socket from the other failures by this.
    EXPECT_EQ(engine.LastError(), kIcmpErrorNoSocket);
}

TEST_F(TraceArithmetic, ARequestThatCannotLeaveEndsTheTraceWithItsError) {
    // Every probe refused here (no route): a status of its own, times 0.
    // A hop mixing that with time-outs is an ordinary lost hop.
    script = [&](int ttl, int call) -> Scripted {
        if (ttl == 1) return call == 1 ? Scripted{kIcmpErrorTimedOut, 0, 0} : Scripted{kIcmpErrorNetUnreachable, 0, 0};
        return {kIcmpErrorNetUnreachable, 0, 0};
    };
    engine.cancelAtHop = 2;  // as the page does for a non-zero status
    EXPECT_FALSE(engine.Trace("192.0.2.9", hops, 30, 100, 3));
    ASSERT_EQ(engine.reported.size(), 2u);
    EXPECT_EQ(engine.reported[0].status, 0u);
    EXPECT_EQ(engine.reported[0].minTime, 0xFFFFFFFFu);
    EXPECT_EQ(engine.reported[1].status, kIcmpErrorNetUnreachable);
    EXPECT_EQ(engine.reported[1].minTime, 0u);
    EXPECT_EQ(engine.reported[1].maxTime, 0u);
    EXPECT_EQ(HopStatusText(11002), "--- Error number: 11002");
    EXPECT_EQ(HopStatusText(11010), "--- Out of Time");
}

}  // namespace
