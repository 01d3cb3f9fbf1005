// The capture runs against real traffic on the loopback of a network
// namespace of its own (root), reporting to a fake sink: a burst is kept
// whole and in order, the filters decide what is stored, and what the
// kernel drops is counted, not lost silently.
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
#include <future>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureLoop.h"
#include "capture/FrameFiles.h"
#include "sys/PacketCapture.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::RunShell;
using testsupport::ShellOutput;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPort = 47123;
constexpr uint16_t kOtherPort = 47124;

// Sends UDP datagrams of 56 bytes (about 98-byte frames, like a ping's),
// each numbered in its first four bytes, to 127.0.0.1 in steps of 500, each
// taken by a socket of our own before the next step: as fast as loopback
// carries them, without the network stack itself dropping any (its queue
// holds 1000), so every frame sent is a frame a capture can see. With two
// ports, the datagrams alternate between them.
class Burst {
public:
    explicit Burst(std::vector<uint16_t> ports = {kPort}) {
        sender_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ok_ = sender_ >= 0;
        for (uint16_t port : ports) {
            Sink s;
            s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            s.to.sin_family = AF_INET;
            s.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            s.to.sin_port = htons(port);
            int big = 4 << 20;
            setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
            timeval wait{1, 0};
            setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ok_ = ok_ && bind(s.fd, reinterpret_cast<sockaddr*>(&s.to), sizeof s.to) == 0;
            sinks_.push_back(s);
        }
    }
    ~Burst() {
        for (const Sink& s : sinks_) close(s.fd);
        close(sender_);
    }
    bool ok() const { return ok_; }
    // The datagrams that arrived (sent and taken by their sink).
    long Send(long count) {
        char payload[56] = "....tarvelo burst";
        long arrived = 0;
        for (long done = 0; done < count;) {
            const long step = std::min(500L, count - done);
            std::vector<long> sent(sinks_.size(), 0);
            for (long i = 0; i < step; ++i) {
                const uint32_t n = htonl(uint32_t(done + i));
                std::memcpy(payload, &n, sizeof n);
                const Sink& s = sinks_[std::size_t(done + i) % sinks_.size()];
                sent[std::size_t(done + i) % sinks_.size()] +=
                    sendto(sender_, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&s.to),
                           sizeof s.to) > 0;
            }
            for (std::size_t k = 0; k < sinks_.size(); ++k)
                for (long i = 0; i < sent[k] && recv(sinks_[k].fd, payload, sizeof payload, 0) > 0; ++i) ++arrived;
            done += step;
        }
        return arrived;
    }

private:
    struct Sink {
        int fd = -1;
        sockaddr_in to{};
    };
    int sender_ = -1;
    std::vector<Sink> sinks_;
    bool ok_ = false;
};

// The burst's number of a stored frame (Ethernet, IPv4 with a 20-byte
// header, UDP to `port`), or -1 for any other frame.
long BurstNumber(const StoredFrame& f, uint16_t port = kPort) {
    const unsigned char* b = f.bytes;
    if (f.length < 46 || b[12] != 0x08 || b[13] != 0x00 || b[23] != 17 || b[36] != (port >> 8) ||
        b[37] != (port & 0xff))
        return -1;
    return long(b[42]) << 24 | long(b[43]) << 16 | long(b[44]) << 8 | long(b[45]);
}

// The burst numbers of the stored frames to `port`, in store order.
std::vector<long> StoredNumbers(FrameStore& store, uint16_t port = kPort) {
    std::vector<long> numbers;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        StoredFrame f;
        if (store.Frame(i, &f) && BurstNumber(f, port) >= 0) numbers.push_back(BurstNumber(f, port));
    }
    return numbers;
}

// Records what a run reports.
class FakeSink : public CaptureSink {
public:
    void Started() override { ++started; }
    void Stored(std::size_t count) override {
        std::lock_guard<std::mutex> hold(mutex);
        counts.push_back(count);
    }
    void Lost(uint64_t frames) override { lost = frames; }
    void Refused(const std::string&) override { ++refused; }

    std::atomic<int> started{0}, refused{0};
    std::atomic<uint64_t> lost{0};
    std::mutex mutex;
    std::vector<std::size_t> counts;
};

// Runs `body` on a thread of its own that alone moves into a fresh network
// namespace.
void InOwnNetns(const std::function<void()>& body) {
    std::thread([&] {
        ASSERT_TRUE(testsupport::EnterPrivateNetwork()) << "needs root";
        body();
    }).join();
}

// Waits (bounded) until cond() holds.
bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!cond() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return cond();
}

// An allocation fails inside the loop (injected where the loop reports a
// stored batch, as a full store's growth would fail): the run ends with the
// sink told, the frames stored before are kept in order, and the process
// goes on (a bad_alloc that escaped would have ended it).
TEST(CaptureLoop, RunningOutOfMemoryEndsTheRunAndKeepsTheFrames) {
    InOwnNetns([] {
        struct FailingSink : FakeSink {
            void Stored(std::size_t count) override {
                FakeSink::Stored(count);
                if (count >= 100) throw std::bad_alloc();
            }
            void OutOfMemory() override { ++outOfMemory; }
            std::atomic<int> outOfMemory{0};
        };
        CaptureStores stores;
        PacketCapture capture;
        ASSERT_TRUE(capture.Open("lo"));
        Burst burst;
        ASSERT_TRUE(burst.ok());
        FailingSink sink;
        StopToken stop;
        std::atomic<bool> ended{false};
        std::thread loop([&] {
            RunCaptureLoop(capture, stores, stop, sink);
            ended = true;
        });
        const long kFrames = 2000;
        ASSERT_EQ(burst.Send(kFrames), kFrames);
        EXPECT_TRUE(WaitFor([&] { return ended.load(); }, std::chrono::seconds(20)));
        stop.RequestStop();
        loop.join();

        EXPECT_EQ(1, sink.outOfMemory.load());
        const std::vector<long> numbers = StoredNumbers(stores.frames);
        ASSERT_GE(numbers.size(), 100u);
        EXPECT_LT(numbers.size(), std::size_t(kFrames));
        for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], long(i));
        // Every stored frame was one the sink heard of.
        EXPECT_EQ(stores.frames.Count(), sink.counts.back());
    });
}

TEST(CaptureLoop, FramesLostInWords) {
    EXPECT_EQ("1 frame lost by the kernel", FramesLostText(1));
    EXPECT_EQ("2 frames lost by the kernel", FramesLostText(2));
    EXPECT_EQ("18446744073709551615 frames lost by the kernel", FramesLostText(UINT64_MAX));
}

TEST(CaptureLoop, KeepsEveryFrameOfABurstInOrderAndReportsNoneLost) {
    InOwnNetns([] {
        CaptureStores stores;
        PacketCapture capture;
        ASSERT_TRUE(capture.Open("lo"));
        Burst burst;
        ASSERT_TRUE(burst.ok());
        FakeSink sink;
        StopToken stop;
        std::thread loop([&] { RunCaptureLoop(capture, stores, stop, sink); });
        const long kFrames = 40000;
        ASSERT_EQ(burst.Send(kFrames), kFrames);
        WaitFor([&] { return stores.frames.Count() >= std::size_t(kFrames); }, std::chrono::seconds(30));
        stop.RequestStop();
        loop.join();

        // Row i is stored frame i is the i-th frame sent.
        const std::vector<long> numbers = StoredNumbers(stores.frames);
        ASSERT_EQ(numbers.size(), std::size_t(kFrames));
        for (long i = 0; i < kFrames; ++i) ASSERT_EQ(numbers[std::size_t(i)], i);
        EXPECT_EQ(sink.lost.load(), 0u);
        // The list hears of them in batches, not once a frame, and each
        // report is the store's count, growing.
        ASSERT_FALSE(sink.counts.empty());
        EXPECT_LT(sink.counts.size(), std::size_t(kFrames / 10));
        EXPECT_TRUE(std::is_sorted(sink.counts.begin(), sink.counts.end()));
        EXPECT_EQ(sink.counts.back(), stores.frames.Count());

        // The frames came back from the program's file; saved from it, tshark
        // reads every datagram of the burst in order, and the saved records
        // are byte for byte those of the program's file as editcap converts it.
        const std::string dir = "/tmp/tarvelo-loop-test-" + std::to_string(getpid());
        RunShell("rm -rf " + dir + " && mkdir -p " + dir);
        const PcapSaveResult saved = SaveStoreAsPcap(stores.frames, dir + "/saved.pcap", {});
        ASSERT_TRUE(saved.ok) << saved.error;
        std::istringstream payloads(ShellOutput("tshark -r " + dir + "/saved.pcap -Y 'udp.dstport == " +
                                                std::to_string(kPort) + "' -T fields -e data.data 2>/dev/null"));
        long next = 0;
        for (std::string hex; std::getline(payloads, hex); ++next)
            ASSERT_EQ(std::stol(hex.substr(0, 8), nullptr, 16), next) << hex;
        EXPECT_EQ(next, kFrames);
        const std::string spool = stores.frames.SpoolPath();
        ASSERT_EQ(RunShell("editcap -F pcap " + spool + " " + dir + "/spool.pcap"), 0);
        EXPECT_EQ(RunShell("cd " + dir + " && tail -c +25 saved.pcap > a && tail -c +25 spool.pcap > b && cmp a b"), 0);
        RunShell("rm -rf " + dir);
    });
}

TEST(CaptureLoop, TheFiltersDecideWhichFramesAreStored) {
    InOwnNetns([] {
        CaptureStores stores;
        // UDP is forbidden, but frames to the first port are permitted:
        // only they are stored, every other frame sent.
        ASSERT_EQ(stores.filters.Add("UDP", false), 0);
        ASSERT_EQ(stores.filters.Add(":" + std::to_string(kPort), true), 1);
        PacketCapture capture;
        ASSERT_TRUE(capture.Open("lo"));
        Burst burst({kPort, kOtherPort});
        ASSERT_TRUE(burst.ok());
        FakeSink sink;
        StopToken stop;
        std::thread loop([&] { RunCaptureLoop(capture, stores, stop, sink); });
        const long kFrames = 4000;
        ASSERT_EQ(burst.Send(kFrames), kFrames);
        WaitFor([&] { return stores.frames.Count() >= std::size_t(kFrames / 2); }, std::chrono::seconds(30));
        stop.RequestStop();
        loop.join();

        EXPECT_TRUE(StoredNumbers(stores.frames, kOtherPort).empty());
        const std::vector<long> numbers = StoredNumbers(stores.frames);
        ASSERT_EQ(numbers.size(), std::size_t(kFrames / 2));
        for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], long(2 * i));
        EXPECT_EQ(stores.frames.Count(), std::size_t(kFrames / 2));
    });
}

TEST(CaptureLoop, FramesTheKernelDropsAreCountedExactly) {
    InOwnNetns([] {
        CaptureStores stores;
        PacketCapture capture;
        // The smallest buffer, and nobody reading while the burst arrives.
        ASSERT_TRUE(capture.Open("lo", 64 << 10));
        Burst burst;
        ASSERT_TRUE(burst.ok());
        const long kFrames = 20000;
        ASSERT_EQ(burst.Send(kFrames), kFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * PacketCapture::kReadTimeoutMs));

        FakeSink sink;
        StopToken stop;
        std::thread loop([&] { RunCaptureLoop(capture, stores, stop, sink); });
        WaitFor([&] { return long(stores.frames.Count() + sink.lost.load()) >= kFrames; }, std::chrono::seconds(10));
        stop.RequestStop();
        loop.join();

        EXPECT_GT(sink.lost.load(), 0u);
        EXPECT_EQ(long(StoredNumbers(stores.frames).size()) + long(sink.lost.load()), kFrames);
    });
}

TEST(CaptureRun, EndsAtOnceWithoutADeviceAndAtAStopWithOne) {
    InOwnNetns([] {
        CaptureStores stores;
        for (const char* device : {"", "tarvelo-no-such-device", "any"}) {
            SCOPED_TRACE(device);
            FakeSink sink;
            StopToken stop;
            RunCapture(device, PacketCapture::kBufferBytes, stores, stop, sink);
            EXPECT_EQ(sink.started.load(), 0);
            EXPECT_EQ(sink.refused.load(), 0);  // root may capture: it failed for another reason
        }
        // A quiet capture runs until it is asked to stop.
        FakeSink sink;
        StopToken stop;
        auto run = std::async(std::launch::async,
                              [&] { RunCapture("lo", PacketCapture::kBufferBytes, stores, stop, sink); });
        ASSERT_TRUE(WaitFor([&] { return sink.started.load() == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        stop.RequestStop();
        EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(stores.frames.Count(), 0u);
    });
}

}  // namespace
