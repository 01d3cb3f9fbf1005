// Frames the Sniffer's capture run keeps (decoded, filtered, stored), opened
// directly or through the helper tarvelo-privd, and a sender of full-size
// frames for a veth; bench/capture/privd-capture-bench.sh drives them.
//   privd_capture count DEVICE SECONDS direct|helper
//     captures until SIGINT or SIGTERM (at most SECONDS), then prints
//     "kept N lost L"; helper: gives up its own capabilities first (root),
//     so that the capture comes from the helper (TARVELO_PRIVD).
//   privd_capture send DEVICE COUNT SIZE
//     sends COUNT Ethernet broadcast frames of SIZE bytes (local
//     experimental type 0x88b5) as fast as the device takes them.
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureLoop.h"

namespace {

struct Sink : CaptureSink {
    std::atomic<std::size_t> kept{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<bool> started{false}, refused{false};
    void Started() override { started = true; }
    void Stored(std::size_t count) override { kept = count; }
    void Lost(uint64_t frames) override { lost = frames; }
    void Refused(const std::string&) override { refused = true; }
};

int Count(const std::string& device, int seconds, bool helper) {
    if (helper && geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capset, &header, data) != 0) return 3;
    }
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);  // the run's thread inherits it
    CaptureStores stores;
    Sink sink;
    StopToken stop;
    std::thread run([&] { RunCapture(device, PacketCapture::kBufferBytes, stores, stop, sink); });
    const timespec limit{seconds, 0};
    sigtimedwait(&ends, nullptr, &limit);
    stop.RequestStop();
    run.join();
    if (!sink.started) {
        std::fprintf(stderr, "capture on %s not started%s\n", device.c_str(), sink.refused ? " (refused)" : "");
        return 1;
    }
    std::printf("kept %zu lost %llu\n", sink.kept.load(), static_cast<unsigned long long>(sink.lost.load()));
    return 0;
}

int Send(const std::string& device, long count, int size) {
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(device.c_str()));
    to.sll_halen = ETH_ALEN;
    std::memset(to.sll_addr, 0xff, ETH_ALEN);
    if (fd < 0 || to.sll_ifindex == 0 || size < 60 || size > 1514) return 1;
    std::vector<uint8_t> frame(static_cast<std::size_t>(size), 0x5a);
    std::memset(frame.data(), 0xff, 6);
    std::memset(frame.data() + 6, 0x02, 6);
    frame[12] = 0x88;
    frame[13] = 0xb5;
    for (long i = 0; i < count;) {
        if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
            ++i;
        else if (errno != ENOBUFS && errno != EAGAIN)
            return 1;
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "count")
        return Count(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "helper");
    if (argc == 5 && std::string(argv[1]) == "send") return Send(argv[2], std::atol(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: privd_capture count DEVICE SECONDS direct|helper | send DEVICE COUNT SIZE\n");
    return 2;
}
