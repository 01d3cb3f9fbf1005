// Full-size frames at line rate through the capture run, opened directly
// (root) and through the helper tarvelo-privd (from a thread that gave up
// its capabilities), on a veth pair in a network namespace of this process's
// own. The judge of how many frames arrived is the kernel's own count of
// frames the receiving end took in (its rx_packets); every one of them must
// be stored, in the order sent, with none reported lost.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureLoop.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

namespace {

constexpr const char* kReceiving = "tvlr0";
constexpr const char* kSending = "tvlr1";
constexpr uint32_t kFrameSize = 1514;

// Frames the kernel took in on `device` since it was made; -1 when unknown.
long ReceivedByKernel(const std::string& device) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    long count = -1;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET && a->ifa_data && device == a->ifa_name)
            count = static_cast<long>(static_cast<const rtnl_link_stats*>(a->ifa_data)->rx_packets);
    freeifaddrs(list);
    return count;
}

// Sends broadcast frames of kFrameSize bytes (local experimental type
// 0x88b5), numbered from 0 in bytes 14..17, on kSending as fast as it takes
// them.
class Flood {
public:
    Flood() : fd_(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)) {
        to_.sll_family = AF_PACKET;
        to_.sll_ifindex = static_cast<int>(if_nametoindex(kSending));
        to_.sll_halen = ETH_ALEN;
        std::memset(to_.sll_addr, 0xff, ETH_ALEN);
        frame_.assign(kFrameSize, 0x5a);
        std::memset(frame_.data(), 0xff, 6);
        std::memset(frame_.data() + 6, 0x02, 6);
        frame_[12] = 0x88;
        frame_[13] = 0xb5;
    }
    ~Flood() { close(fd_); }
    bool ok() const { return fd_ >= 0 && to_.sll_ifindex != 0; }
    // Sends until `count` went out or `going` turns false; the count sent.
    // The sending thread stays on one processor meanwhile: the frames then
    // pass through one backlog of the stack, which keeps their order.
    long Send(long count, const std::atomic<bool>& going) {
        cpu_set_t before;
        const bool pinned = sched_getaffinity(0, sizeof before, &before) == 0;
        if (pinned) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        for (; sent_ < count && going; ) {
            const uint32_t n = static_cast<uint32_t>(sent_);
            std::memcpy(frame_.data() + 14, &n, sizeof n);
            if (sendto(fd_, frame_.data(), frame_.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_) > 0)
                ++sent_;
            else if (errno != ENOBUFS && errno != EAGAIN)
                break;
        }
        if (pinned) sched_setaffinity(0, sizeof before, &before);
        return sent_;
    }
    long Sent() const { return sent_; }

private:
    int fd_;
    sockaddr_ll to_{};
    std::vector<uint8_t> frame_;
    std::atomic<long> sent_{0};
};

// The flood's numbers of the stored frames, in store order.
std::vector<long> FloodNumbers(FrameStore& store) {
    std::vector<long> numbers;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        StoredFrame f;
        if (!store.Frame(i, &f) || f.length < 18 || f.bytes[12] != 0x88 || f.bytes[13] != 0xb5) continue;
        uint32_t n = 0;
        std::memcpy(&n, f.bytes + 14, sizeof n);
        numbers.push_back(long(n));
    }
    return numbers;
}

struct Sink : CaptureSink {
    std::atomic<bool> started{false}, refused{false};
    std::atomic<std::size_t> stored{0};
    std::atomic<uint64_t> lost{0};
    void Started() override { started = true; }
    void Stored(std::size_t count) override { stored = count; }
    void Lost(uint64_t frames) override { lost = frames; }
    void Refused(const std::string&) override { refused = true; }
};

bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}

// The calling thread gives up every capability: the captures it starts
// come from the helper.
bool GiveUpCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return syscall(SYS_capset, &header, data) == 0;
}

enum class Path { Direct, Helper };

// Runs a capture of kReceiving on a thread of its own, opened along `path`.
class CaptureRun {
public:
    CaptureRun(CaptureStores& stores, Path path) : stores_(stores) {
        thread_ = std::thread([this, path] {
            if (path == Path::Helper && !GiveUpCapabilities()) return;
            PacketCapture capture;
            if (!capture.Open(kReceiving)) {
                sink.refused = capture.Refused();
                return;
            }
            throughHelper = capture.ThroughHelper();
            sink.Started();
            RunCaptureLoop(capture, stores_, stop, sink);
        });
    }
    ~CaptureRun() { Stop(); }
    void Stop() {
        stop.RequestStop();
        if (thread_.joinable()) thread_.join();
    }
    Sink sink;
    StopToken stop;
    std::atomic<bool> throughHelper{false};

private:
    CaptureStores& stores_;
    std::thread thread_;
};

class LineRate : public testing::TestWithParam<Path> {};

// A burst of full-size frames at line rate, larger than the kernel's buffer
// holds: every frame the receiving end took in is stored, in order, and
// none is counted lost.
TEST_P(LineRate, EveryFrameOfABurstIsStoredInOrder) {
    CaptureStores stores;
    CaptureRun run(stores, GetParam());
    ASSERT_TRUE(WaitFor([&] { return run.sink.started.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(run.throughHelper.load(), GetParam() == Path::Helper);
    Flood flood;
    ASSERT_TRUE(flood.ok());
    const long before = ReceivedByKernel(kReceiving);
    ASSERT_GE(before, 0);
    const long kFrames = 40000;
    std::atomic<bool> going{true};
    ASSERT_EQ(flood.Send(kFrames, going), kFrames);
    const long arrived = ReceivedByKernel(kReceiving) - before;
    // The sender's frames are the only ones on the pair; the stack takes
    // them all in but in a rare overflow of its own backlog.
    ASSERT_GT(arrived, kFrames * 9 / 10);
    WaitFor([&] { return long(stores.frames.Count() + run.sink.lost.load()) >= arrived; }, std::chrono::seconds(60));
    run.Stop();

    const std::vector<long> numbers = FloodNumbers(stores.frames);
    // Whatever is not stored is counted lost: never a frame missing silently.
    EXPECT_EQ(long(numbers.size() + run.sink.lost.load()), arrived);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // (Under a sanitizer every step is several times slower than the
    // flood: there frames may be lost, but only as counted.)
    EXPECT_EQ(long(numbers.size()), arrived);
    EXPECT_EQ(run.sink.lost.load(), 0u);
#endif
    // (When the kernel's buffer overflowed, libpcap's ring may hand blocks
    // over out of order: order is judged when nothing was lost.)
    if (run.sink.lost.load() != 0) return;
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_LT(numbers[i - 1], numbers[i]) << "at row " << i;
    if (arrived == kFrames) {
        for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], long(i));
    }
}

// A stop ends the run while frames keep coming: the run returns although
// the flood never pauses, and nothing is stored after it returned.
TEST_P(LineRate, AStopEndsTheRunUnderAFlood) {
    CaptureStores stores;
    CaptureRun run(stores, GetParam());
    ASSERT_TRUE(WaitFor([&] { return run.sink.started.load(); }, std::chrono::seconds(10)));
    Flood flood;
    ASSERT_TRUE(flood.ok());
    std::atomic<bool> going{true};
    std::thread sender([&] { flood.Send(LONG_MAX, going); });
    const bool flowing = WaitFor([&] { return stores.frames.Count() >= 5000; }, std::chrono::seconds(30));
    run.Stop();
    const long sentAtStop = flood.Sent();
    const std::size_t stored = stores.frames.Count();
    // The flood goes on after the run ended.
    WaitFor([&] { return flood.Sent() > sentAtStop + 5000; }, std::chrono::seconds(30));
    const long sentAfter = flood.Sent();
    going = false;
    sender.join();
    EXPECT_TRUE(flowing);
    EXPECT_GT(sentAfter, sentAtStop + 5000);
    EXPECT_EQ(stores.frames.Count(), stored);
}

INSTANTIATE_TEST_SUITE_P(Paths, LineRate, testing::Values(Path::Direct, Path::Helper),
                         [](const testing::TestParamInfo<Path>& p) {
                             return std::string(p.param == Path::Direct ? "Direct" : "ThroughHelper");
                         });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A network namespace of this process's own (every thread made from now
    // on is in it, and so is the helper it starts) with only lo and the veth pair,
    // without IPv6, so that the flood is all the pair carries.
    std::string why;
    if (!testsupport::EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "needs root: cannot make a network namespace: %s\n", why.c_str());
        return 1;
    }
    const std::string setUp = std::string("ip link add ") + kReceiving + " type veth peer name " + kSending +
                              " && sysctl -qw net.ipv6.conf." + kReceiving + ".disable_ipv6=1 net.ipv6.conf." +
                              kSending + ".disable_ipv6=1 && ip link set " + kReceiving + " up && ip link set " +
                              kSending + " up";
    if (testsupport::RunShell(setUp) != 0) {
        std::fprintf(stderr, "cannot make the veth pair\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
