// The capture loop against real traffic on the loopback of a network
// namespace of its own (root): a burst is kept whole, and what the kernel
// drops is counted, not lost silently.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "capture/CaptureLoop.h"
#include "capture/Filters.h"
#include "capture/FrameStore.h"
#include "sys/PacketCapture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Moves the calling thread into a fresh network namespace with lo up: only
// this test's traffic crosses it.
bool EnterOwnNetns() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr {};
    std::strcpy(ifr.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0) close(fd);
    return up;
}

constexpr uint16_t kPort = 47123;

// Sends UDP datagrams of 56 bytes to 127.0.0.1:kPort (about 98-byte
// frames, like a ping's) in steps of 500, each taken by a socket of our own
// before the next step: as fast as loopback carries them, without the
// network stack itself dropping any (its queue holds 1000), so every frame
// sent is a frame a capture can see.
class Burst {
public:
    Burst() {
        sink_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(kPort);
        int big = 4 << 20;
        setsockopt(sink_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        timeval wait{1, 0};
        setsockopt(sink_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ok_ = bind(sink_, reinterpret_cast<sockaddr*>(&to_), sizeof to_) == 0;
        sender_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~Burst() {
        close(sink_);
        close(sender_);
    }
    bool ok() const { return ok_; }
    // The datagrams that arrived (sent and taken by the sink).
    long Send(long count) {
        char payload[56] = "tarvelo burst";
        long arrived = 0;
        for (long done = 0; done < count;) {
            long step = std::min(500L, count - done), sent = 0;
            for (long i = 0; i < step; ++i)
                sent += sendto(sender_, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to_),
                               sizeof to_) > 0;
            for (long i = 0; i < sent && recv(sink_, payload, sizeof payload, 0) > 0; ++i) ++arrived;
            done += step;
        }
        return arrived;
    }

private:
    int sink_ = -1, sender_ = -1;
    sockaddr_in to_{};
    bool ok_ = false;
};

bool IsBurstFrame(const FrameRecord& r) {
    // Ethernet, IPv4 with a 20-byte header, UDP to kPort.
    return r.length >= 42 && r.bytes && r.bytes[12] == 0x08 && r.bytes[13] == 0x00 && r.bytes[23] == 17 &&
           r.bytes[36] == (kPort >> 8) && r.bytes[37] == (kPort & 0xff);
}

long StoredBurstFrames() {
    long n = 0;
    for (std::size_t i = 0; i < TheFrameStore().Count(); ++i)
        if (const FrameRecord* r = TheFrameStore().Lookup(i); r && IsBurstFrame(*r)) ++n;
    return n;
}

class CaptureLoopTest : public testing::Test {
protected:
    void SetUp() override {
        StoreLock::Create();
        TheFilterStore().Clear();
        TheFrameStore().Clear();
    }
    void TearDown() override { TheFrameStore().Clear(); }
};

TEST_F(CaptureLoopTest, KeepsEveryFrameOfABurstAndReportsNoneLost) {
    // The whole test runs on a thread of its own, which alone moves into the
    // new namespace.
    std::thread([] {
        ASSERT_TRUE(EnterOwnNetns()) << "needs root";
        PacketCapture capture;
        ASSERT_TRUE(capture.Open("lo"));
        Burst burst;
        ASSERT_TRUE(burst.ok());

        std::atomic<bool> stop{false};
        std::atomic<uint64_t> lost{12345};
        std::atomic<long> batches{0};
        std::thread loop([&] { RunCaptureLoop(capture, [&] { return stop.load(); }, [&] { ++batches; }, lost); });
        const long kFrames = 40000;
        const long sent = burst.Send(kFrames);
        ASSERT_EQ(sent, kFrames);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (TheFrameStore().Count() < static_cast<std::size_t>(kFrames) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        loop.join();

        EXPECT_EQ(StoredBurstFrames(), kFrames);
        EXPECT_EQ(lost.load(), 0u);
        // The list hears of them in batches, not once a frame.
        EXPECT_GT(batches.load(), 0);
        EXPECT_LT(batches.load(), kFrames / 10);
    }).join();
}

TEST_F(CaptureLoopTest, FramesTheKernelDropsAreCountedExactly) {
    std::thread([] {
        ASSERT_TRUE(EnterOwnNetns()) << "needs root";
        PacketCapture capture;
        // The smallest buffer, and nobody reading while the burst arrives.
        ASSERT_TRUE(capture.Open("lo", 64 << 10));
        Burst burst;
        ASSERT_TRUE(burst.ok());
        const long kFrames = 20000;
        ASSERT_EQ(burst.Send(kFrames), kFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * PacketCapture::kReadTimeoutMs));

        std::atomic<bool> stop{false};
        std::atomic<uint64_t> lost{0};
        std::thread loop([&] { RunCaptureLoop(capture, [&] { return stop.load(); }, [] {}, lost); });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline &&
               static_cast<long>(TheFrameStore().Count() + lost.load()) < kFrames)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        loop.join();

        EXPECT_GT(lost.load(), 0u);
        EXPECT_EQ(StoredBurstFrames() + static_cast<long>(lost.load()), kFrames);
    }).join();
}

}  // namespace
