// The program without capabilities and its helper, tarvelo-privd, which
// alone holds them. Started as root, this test first gives up every
// capability of its own (the helper, exec'd by root, still gets its two);
// run by tests/privd/as-group-member.sh as an ordinary user, it is the
// window's process of an installed program. Either way: a raw ping, a
// trace, a capture on lo and the cutting of a connection work through the
// helper while /proc/self/status shows no capability, and the helper
// refuses every malformed request and stays up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture/CaptureLoop.h"
#include "icmp/EchoSocket.h"
#include "icmp/TraceRoute.h"
#include "icmp/TraceRun.h"
#include "procnet/EndpointTable.h"
#include "sys/PrivHelper.h"
#include "sys/SocketTable.h"
#include "tests/support/Listener.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::ShellOutput;

std::string StatusField(const std::string& pid, const std::string& name) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

// The helper this process started (a child named tarvelo-privd); "" when none.
std::string HelperPid() {
    const std::string me = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") == std::string::npos && StatusField(pid, "PPid") == me &&
            StatusField(pid, "Name") == "tarvelo-privd")
            return pid;
    }
    return "";
}

bool Ask(const std::vector<uint8_t>& bytes, PrivStatus* status, int* fd) {
    int error = 0;
    return AskPrivHelper(bytes, status, &error, fd);
}

TEST(Unprivileged, ThisProcessHoldsNoCapability) {
    for (const char* field : {"CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(StatusField("self", field), "0000000000000000") << field;
}

TEST(Unprivileged, RawIcmpSocketsComeFromTheHelper) {
    for (int family : {AF_INET, AF_INET6}) {
        const int fd = ObtainRawIcmpSocket(family);
        ASSERT_GE(fd, 0) << family;
        int type = 0, protocol = 0;
        socklen_t length = sizeof type;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
        length = sizeof protocol;
        getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length);
        EXPECT_EQ(type, SOCK_RAW);
        const int expected = family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
        EXPECT_EQ(protocol, expected);
        close(fd);
    }
}

TEST(Unprivileged, PingerAnswersOverARawSocket) {
    for (const char* target : {"127.0.0.1", "::1"}) {
        EchoSocket echo;
        ASSERT_EQ(echo.Open(target, kEchoDataAreaSize), EchoSocket::OpenResult::Opened) << target;
        EXPECT_EQ(echo.SocketKind(), IcmpSocket::Kind::Raw) << target;
        echo.SendRequest();
        EXPECT_EQ(echo.WaitForReply(), EchoSocket::Wait::Reply) << target;
    }
}

struct Rows : TraceSink {
    std::vector<TraceRow> rows;
    bool refused = false;
    void AddRow(const TraceRow& row) override { rows.push_back(row); }
    void SetCountry(std::size_t, const HopCountry&) override {}
    void SocketRefused() override { refused = true; }
};

TEST(Unprivileged, TraceRouteReachesLoopback) {
    ASSERT_TRUE(LoadIcmpService());
    Rows sink;
    TraceSettings settings;
    settings.maxHops = 3;
    settings.probeTimeoutMs = 1000;
    RunTrace("127.0.0.1", settings, nullptr, sink, StopToken());
    UnloadIcmpService();
    EXPECT_FALSE(sink.refused);
    ASSERT_FALSE(sink.rows.empty());
    EXPECT_NE(sink.rows.back().address.find("127.0.0.1"), std::string::npos) << sink.rows.back().address;
}

struct Counting : CaptureSink {
    std::atomic<std::size_t> stored{0};
    std::atomic<bool> started{false}, refused{false};
    void Started() override { started = true; }
    void Stored(std::size_t count) override { stored = count; }
    void Refused(const std::string&) override { refused = true; }
};

TEST(Unprivileged, SnifferCapturesLoopbackThroughTheHelper) {
    PacketCapture probe;
    ASSERT_TRUE(probe.Open("lo"));
    EXPECT_TRUE(probe.ThroughHelper());
    probe.Close();

    CaptureStores stores;
    Counting sink;
    StopToken stop;
    std::thread run([&] { RunCapture("lo", PacketCapture::kBufferBytes, stores, stop, sink); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sink.started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sink.started);
    // 50 datagrams of our own to a port of our own on lo; each is one frame.
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &len);
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int i = 0; i < 50; ++i) sendto(sender, "privd", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (sink.stored < 50 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.RequestStop();
    run.join();
    close(sender);
    close(receiver);
    EXPECT_FALSE(sink.refused);
    EXPECT_GE(sink.stored.load(), 50u);
}

TEST(Unprivileged, KillConnectionCutsThroughTheHelper) {
    testsupport::Listener listener;
    ASSERT_TRUE(listener.ok());
    const int client = testsupport::ConnectTo("127.0.0.1", listener.port());
    ASSERT_GE(client, 0);
    const int server = listener.Accept(2000);
    ASSERT_GE(server, 0);
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len);
    std::vector<SocketEntry> sockets;
    ASSERT_TRUE(ListSockets(AF_INET, IPPROTO_TCP, &sockets));
    EndpointRecord r;
    for (const SocketEntry& e : sockets)
        if (e.localPort == ntohs(mine.sin_port) && e.remotePort == listener.port()) {
            std::memcpy(&r.localAddr, e.local.data(), 4);
            std::memcpy(&r.remoteAddr, e.remote.data(), 4);
            r.localPort = e.localPort;
            r.remotePort = e.remotePort;
            r.interfaceIndex = e.interfaceIndex;
            r.cookie = e.cookie;
        }
    ASSERT_NE(r.cookie, 0u);
    EndpointRecord other = r;
    other.cookie ^= 1;  // the same four ends, another socket
    EXPECT_EQ(CutConnection(other), CutOutcome::NotFound);
    EXPECT_EQ(CutConnection(r), CutOutcome::Cut);
    // The cut end is aborted, its peer reset.
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    EXPECT_EQ(recv(server, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    // ss no longer lists the cut end.
    EXPECT_EQ(ShellOutput("ss -Htn state established '( sport = :" + std::to_string(r.localPort) + " )'"), "");
    close(client);
    close(server);
}

TEST(Unprivileged, HelperIsConfinedAndRefusesMalformedRequests) {
    PrivStatus status;
    int fd = -1;
    ASSERT_TRUE(Ask(EncodePrivRequest(PrivRequest{}), &status, &fd));
    ASSERT_EQ(status, PrivStatus::Ok);
    close(fd);
    const std::string pid = HelperPid();
    ASSERT_NE(pid, "");
    EXPECT_EQ(StatusField(pid, "CapInh"), "0000000000000000");
    EXPECT_EQ(StatusField(pid, "CapEff"), "0000000000000000");
    EXPECT_EQ(StatusField(pid, "CapAmb"), "0000000000000000");
    EXPECT_EQ(StatusField(pid, "CapPrm"), "0000000000003000");
    EXPECT_EQ(StatusField(pid, "NoNewPrivs"), "1");
    // Its environment is empty (only root may look: a program with file
    // capabilities cannot be inspected by its user).
    if (geteuid() == 0) {
        EXPECT_EQ(ShellOutput("wc -c < /proc/" + pid + "/environ"), "0\n");
    }

    PrivRequest noDevice;
    noDevice.kind = PrivKind::Capture;
    noDevice.device = "nosuchdev0";
    noDevice.snapLength = 65536;
    noDevice.bufferBytes = 1 << 20;
    // The protocol names no socket but raw ICMPv4 and ICMPv6: anything
    // else (a raw TCP or UDP socket, a packet socket) is another family
    // byte or another kind.
    std::vector<uint8_t> otherSocket = EncodePrivRequest(PrivRequest{});
    otherSocket[6] = IPPROTO_UDP;
    std::vector<uint8_t> unknownKind = EncodePrivRequest(PrivRequest{});
    unknownKind[5] = 4;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        PrivStatus expected;
    } cases[] = {
        {"a socket other than raw ICMP", otherSocket, PrivStatus::Malformed},
        {"unknown kind", unknownKind, PrivStatus::Malformed},
        {"oversized", std::vector<uint8_t>(64 * 1024, 'A'), PrivStatus::Malformed},
        {"garbage", {1, 2, 3}, PrivStatus::Malformed},
        {"device that does not exist", EncodePrivRequest(noDevice), PrivStatus::NotFound},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Ask(c.bytes, &status, &fd)) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
        EXPECT_EQ(fd, -1) << c.what;
        // Still the same helper, still answering.
        ASSERT_TRUE(Ask(EncodePrivRequest(PrivRequest{}), &status, &fd)) << c.what;
        EXPECT_EQ(status, PrivStatus::Ok);
        close(fd);
        EXPECT_EQ(HelperPid(), pid) << c.what;
    }
}

// Run by as-group-member.sh as a user outside the helper's group.
TEST(OutsideGroup, HelperCannotBeRun) {
    std::string why;
    EXPECT_FALSE(PrivHelperAnswers(&why));
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    EXPECT_EQ(ObtainRawIcmpSocket(AF_INET), -1);
    PacketCapture capture;
    EXPECT_FALSE(capture.Open("lo"));
    EXPECT_TRUE(capture.Refused());
}

}  // namespace

int main(int argc, char** argv) {
    // Root gives up every capability, as the window's process holds none
    // (threads made later inherit that).
    if (geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capset, &header, data) != 0) return 3;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
