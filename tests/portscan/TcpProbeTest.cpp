#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sys/StopSignal.h"
#include "sys/TcpProbe.h"
#include "sys/Worker.h"
#include "tests/support/Listener.h"
#include "tests/support/SilentPort.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A TCP socket bound to a free port of 127.0.0.1; listening when asked.
// Bound but not listening, the port answers a connection with a reset.
struct LoopbackPort : testsupport::Listener {
    explicit LoopbackPort(bool listening) : testsupport::Listener("127.0.0.1", 0, listening ? 8 : kBoundOnly) {
        if (!ok()) ADD_FAILURE() << "cannot prepare a loopback port";
    }
};

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(TcpProbe, ListenerIsEstablishedAtOnceAndReachesThePeer) {
    LoopbackPort listener(true);
    TcpProbe probe;
    ASSERT_TRUE(probe.Start(kLoopback, listener.port()));
    auto start = Clock::now();
    EXPECT_EQ(WaitForConnection(probe, StopToken()), ProbeResult::Established);
    EXPECT_LT(MsSince(start), 2000);  // left early, not after its 101 slices
    EXPECT_TRUE(probe.IsEstablished());

    // The listener really holds the connection.
    pollfd p{listener.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    int accepted = accept(listener.fd(), nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) close(accepted);
}

TEST(TcpProbe, RefusedPortIsWaitedOutLikeSilenceUnlessAskedToLeave) {
    LoopbackPort closed(false);
    TcpProbe probe;
    probe.Start(kLoopback, closed.port());
    const ProbeTiming shortWait{50, 6, false};
    auto start = Clock::now();
    EXPECT_EQ(WaitForConnection(probe, StopToken(), shortWait), ProbeResult::NotEstablished);
    EXPECT_GE(MsSince(start), 6 * 50 - 10);
    EXPECT_EQ(probe.Poll(), TcpProbe::State::Failed);

    TcpProbe again;
    again.Start(kLoopback, closed.port());
    start = Clock::now();
    EXPECT_EQ(WaitForConnection(again, StopToken(), ProbeTiming{50, 101, true}), ProbeResult::NotEstablished);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(TcpProbe, NeverStartedCountsAsFailedAndWaitsItsTime) {
    TcpProbe probe;
    auto start = Clock::now();
    EXPECT_EQ(WaitForConnection(probe, StopToken(), ProbeTiming{50, 4, false}), ProbeResult::NotEstablished);
    EXPECT_GE(MsSince(start), 4 * 50 - 10);
    EXPECT_FALSE(probe.IsEstablished());
}

TEST(TcpProbe, StopEndsTheWaitWithinASlice) {
    LoopbackPort closed(false);
    TcpProbe probe;
    probe.Start(kLoopback, closed.port());
    StopToken stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.RequestStop();
    });
    auto start = Clock::now();
    ProbeResult result = WaitForConnection(probe, stop);  // 101 slices of 50 ms
    long elapsed = MsSince(start);
    stopper.join();
    EXPECT_EQ(result, ProbeResult::Stopped);
    EXPECT_GE(elapsed, 140);
    EXPECT_LT(elapsed, 2000);
}

TEST(TcpProbe, SilenceWaitsItsTimeAndTheStopSignalEndsTheWaitAtOnce) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    TcpProbe probe;
    ASSERT_TRUE(probe.Start(kLoopback, silent.port()));
    auto start = Clock::now();
    // Leaving on failure does not cut silence short.
    EXPECT_EQ(WaitForConnection(probe, StopToken(), ProbeTiming{50, 6, true}), ProbeResult::NotEstablished);
    EXPECT_GE(MsSince(start), 6 * 50 - 10);
    EXPECT_EQ(probe.Poll(), TcpProbe::State::Connecting);

    // One slice of 10 s: only the stop's descriptor can end it early.
    StopToken stop;
    ASSERT_GE(stop.Fd(), 0);
    ProbeTiming oneLongSlice{10000, 1, true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.RequestStop();
    });
    start = Clock::now();
    ProbeResult result = WaitForConnection(probe, stop, oneLongSlice);
    long elapsed = MsSince(start);
    stopper.join();
    EXPECT_EQ(result, ProbeResult::Stopped);
    EXPECT_LT(elapsed, 5000);

    // The signal under the stop stays raised until it is reset.
    StopSignal signal;
    ASSERT_GE(signal.Fd(), 0);
    signal.Raise();
    EXPECT_TRUE(signal.Raised());
    signal.Reset();
    EXPECT_FALSE(signal.Raised());
}

TEST(TcpProbe, RefusalEndsALongSliceWhenAskedToLeaveOnFailure) {
    LoopbackPort closed(false);
    TcpProbe probe;
    probe.Start(kLoopback, closed.port());
    auto start = Clock::now();
    EXPECT_EQ(WaitForConnection(probe, StopToken(), ProbeTiming{10000, 1, true}),
              ProbeResult::NotEstablished);
    EXPECT_LT(MsSince(start), 5000);
}

}  // namespace
