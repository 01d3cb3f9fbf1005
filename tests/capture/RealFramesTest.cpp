// Real frames: traffic this test makes on loopback and across a veth pair
// between two network namespaces of its own, captured through our capture
// layer, decoded by us and by tshark from the same bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/FrameDecoder.h"
#include "sys/PacketCapture.h"
#include "tests/capture/CraftedFrames.h"
#include "tests/capture/TsharkJudge.h"
#include "tests/support/Listener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::ShellOutput;

const std::string kPid = std::to_string(getpid());
const std::string kVethA = "tvca" + kPid.substr(0, 8);
const std::string kVethB = "tvcb" + kPid.substr(0, 8);

// The two sides of the veth pair, each a network namespace of its own
// (made by the suite).
std::unique_ptr<testsupport::NetworkNamespace> nsA, nsB;

using InNetns = testsupport::InNetworkNamespace;

struct Captured {
    std::vector<std::vector<uint8_t>> frames;
    std::string file;
};

// Captures on a device inside namespace A on a thread of its own, writing
// every frame to a pcap file too.
class Capture {
public:
    Capture(const std::string& device, const std::string& file) {
        out_.file = file;
        InNetns in(*nsA);
        opened_ = in.ok() && capture_.Open(device);
        if (!opened_) return;
        thread_ = std::thread([this] { Loop(); });
    }
    bool opened() const { return opened_; }
    Captured Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return out_;
    }

private:
    void Loop() {
        pcap_t* dead = pcap_open_dead(DLT_EN10MB, PacketCapture::kSnapLength);
        pcap_dumper_t* dump = pcap_dump_open(dead, out_.file.c_str());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            const uint8_t* data;
            uint32_t caplen;
            int64_t seconds;
            if (capture_.Next(&data, &caplen, &seconds) != 1) continue;
            out_.frames.emplace_back(data, data + caplen);
            struct pcap_pkthdr h {};
            h.ts.tv_sec = seconds;
            h.caplen = h.len = caplen;
            if (dump) pcap_dump(reinterpret_cast<u_char*>(dump), &h, data);
        }
        if (dump) pcap_dump_close(dump);
        pcap_close(dead);
    }

    PacketCapture capture_;
    bool opened_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    Captured out_;
};

class RealFrames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(geteuid(), 0u) << "capture and namespaces need root";
        nsA = std::make_unique<testsupport::NetworkNamespace>();
        nsB = std::make_unique<testsupport::NetworkNamespace>();
        ASSERT_TRUE(nsA->ok() && nsB->ok());
        ASSERT_EQ(testsupport::RunShell("ip link add " + kVethA + " netns " + std::to_string(nsA->Pid()) +
                                        " type veth peer name " + kVethB + " netns " + std::to_string(nsB->Pid())),
                  0);
        ASSERT_EQ(nsA->Exec("set -e; ip addr add 10.213.0.1/24 dev " + kVethA + "; ip link set " + kVethA +
                            " mtu 1280 up; ip addr add fd00:213::1/64 dev " + kVethA + " nodad"),
                  0);
        ASSERT_EQ(nsB->Exec("set -e; ip addr add 10.213.0.2/24 dev " + kVethB + "; ip link set " + kVethB +
                            " mtu 1280 up; ip addr add fd00:213::2/64 dev " + kVethB + " nodad"),
                  0);
    }
    static void TearDownTestSuite() {
        nsA.reset();
        nsB.reset();
    }
};

void TcpExchange() {
    testsupport::Listener l("127.0.0.1", 47011, 1);
    ASSERT_TRUE(l.ok());
    int c = testsupport::ConnectTo("127.0.0.1", 47011);
    ASSERT_GE(c, 0);
    int s = l.Accept(2000);
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(c, "hello", 5, 0), 5);
    char buf[8];
    ASSERT_EQ(recv(s, buf, sizeof buf, 0), 5);
    close(c);
    close(s);
}

void UdpDatagrams() {
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47012);
    EXPECT_EQ(sendto(u, "udp", 3, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 3);
    close(u);
    int u6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(47013);
    EXPECT_EQ(sendto(u6, "udp6", 4, 0, reinterpret_cast<sockaddr*>(&a6), sizeof a6), 4);
    close(u6);
}

// A TCP exchange over IPv6 across the veth (to namespace B).
void TcpExchange6() {
    std::unique_ptr<testsupport::Listener> l;
    {
        InNetns in(*nsB);
        ASSERT_TRUE(in.ok());
        l = std::make_unique<testsupport::Listener>("fd00:213::2", 47014, 1);
        ASSERT_TRUE(l->ok());
    }
    int c = testsupport::ConnectTo("fd00:213::2", 47014, 10000);
    ASSERT_GE(c, 0);
    int s = l->Accept(2000);
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(c, "hello", 5, 0), 5);
    char buf[8];
    ASSERT_EQ(recv(s, buf, sizeof buf, 0), 5);
    close(c);
    close(s);
}

// Tagged frames (the kernel here may have no VLAN devices) sent whole from
// namespace B through a packet socket: namespace A receives them off the
// veth like frames of a trunk port.
void SendTaggedFrames() {
    using namespace crafted;
    const Bytes v6a = {0xfd, 0, 0x02, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes v6b = {0xfd, 0, 0x02, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const Bytes frames[] = {
        Tagged(Ipv4(1, {10, 213, 100, 2}, {10, 213, 100, 1}, Bytes{8, 0, 0, 0, 0, 1, 0, 1}), 100),
        Tagged(Tagged(Ipv6(6, v6b, v6a, Tcp(40300, 8443, 0x12)), 300), 200, 0x88A8),
        Tagged(Tagged(Arp(1, {10, 213, 3, 2}, {10, 213, 3, 1}), 300), 200, 0x88A8),
    };
    InNetns in(*nsB);
    ASSERT_TRUE(in.ok());
    int p = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    ASSERT_GE(p, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(kVethB.c_str()));
    to.sll_halen = 6;
    ASSERT_NE(to.sll_ifindex, 0);
    for (Bytes f : frames) {
        if (f.size() < 60) f.resize(60);
        EXPECT_EQ(sendto(p, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(f.size()));
    }
    close(p);
}

void JoinAndLeaveGroup() {
    int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr("239.1.2.3");
    m.imr_interface.s_addr = inet_addr("10.213.0.1");
    EXPECT_EQ(setsockopt(u, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(u);  // leaving sends another report
}

TEST_F(RealFrames, OurColumnsAgreeWithTshark) {
    const std::string dir = "/tmp/tvcap-" + kPid;
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    Capture onLo("lo", dir + "/lo.pcap");
    Capture onVeth(kVethA, dir + "/veth.pcap");
    ASSERT_TRUE(onLo.opened());
    ASSERT_TRUE(onVeth.opened());
    {
        InNetns in(*nsA);
        ASSERT_TRUE(in.ok());
        ASSERT_EQ(std::system("ping -n -q -c 1 -W 2 127.0.0.1 >/dev/null"), 0);
        TcpExchange();
        UdpDatagrams();
        ASSERT_EQ(std::system("ping -n -q -c 1 -W 2 10.213.0.2 >/dev/null"), 0);  // ARP first
        JoinAndLeaveGroup();
        TcpExchange6();
        // Neighbour discovery first; then fragments over the MTU of 1280.
        ASSERT_EQ(std::system("ping -6 -n -q -c 1 -W 2 fd00:213::2 >/dev/null"), 0);
        ASSERT_EQ(std::system("ping -n -q -c 1 -W 2 -s 3000 10.213.0.2 >/dev/null"), 0);
        ASSERT_EQ(std::system("ping -6 -n -q -c 1 -W 2 -s 3000 fd00:213::2 >/dev/null"), 0);
    }
    SendTaggedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Captured lo = onLo.Finish();
    Captured veth = onVeth.Finish();

    std::set<std::string> seen;
    for (const Captured* cap : {&lo, &veth}) {
        const std::vector<tsharkjudge::Row> rows = tsharkjudge::Rows(cap->file);
        ASSERT_EQ(rows.size(), cap->frames.size()) << cap->file;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& bytes = cap->frames[i];
            SCOPED_TRACE(cap->file + " frame " + std::to_string(i + 1));
            const tsharkjudge::Expected want = tsharkjudge::Expect(rows[i]);
            ASSERT_FALSE(want.kind.empty()) << want.why;
            FrameRecord r;
            DecodeFrame(bytes.data(), bytes.size(), r);
            EXPECT_TRUE(tsharkjudge::Agrees(want, r))
                << "ours:   " << r.frameType << " | " << r.protocol << " | " << r.source << " | " << r.destination
                << " | " << r.information << "\ntshark: " << want.frameType << " | " << want.protocol << " | "
                << want.source << " | " << want.destination << " | " << want.information;
            seen.insert(want.kind + " " + want.protocol + " " + want.information);
        }
    }
    for (const char* want : {"IPv4 ICMP Echo Request", "IPv4 ICMP Echo Reply", "IPv4 TCP SYN ", "IPv4 TCP SYN ACK ",
                             "IPv4 TCP PUSH ACK ", "IPv4 UDP ", "IPv6 UDP ", "IPv6 TCP SYN ", "IPv6 TCP SYN ACK ",
                             "IPv6 ICMPv6 Echo Request", "IPv6 ICMPv6 Neighbor Solicitation",
                             "IPv4 fragment ICMP Fragment, offset 1256", "IPv6 fragment ICMPv6 Fragment, offset 1232",
                             "ARP ARP ARP Request frame", "ARP ARP ARP Reply frame",
                             "tagged IPv4 ICMP VLAN 100, Echo Request", "tagged IPv6 TCP VLAN 200/300, SYN ACK ",
                             "tagged ARP ARP VLAN 200/300, ARP Request frame"})
        EXPECT_TRUE(seen.count(want)) << "no frame like " << want << " captured";
    bool igmp = false;
    for (const std::string& k : seen) igmp = igmp || k.rfind("IPv4 IGMP", 0) == 0;
    EXPECT_TRUE(igmp);
    std::system(("rm -rf " + dir).c_str());
}

TEST(CaptureDevices, OnlyEthernetFramedInterfacesAreOffered) {
    std::vector<CaptureDevice> devices = ListCaptureDevices();
    const std::string links = ShellOutput("ip -o link show");
    bool lo = false;
    for (const CaptureDevice& d : devices) {
        SCOPED_TRACE(d.name);
        EXPECT_NE(links.find(": " + d.name + ":"), std::string::npos) << "not a kernel interface";
        EXPECT_NE(links.find(": " + d.name + ":"), std::string::npos);
        lo = lo || d.name == "lo";
    }
    EXPECT_TRUE(lo);
    // libpcap offers these, but their frames do not begin with an Ethernet
    // header; opening one is refused.
    PacketCapture c;
    EXPECT_FALSE(c.Open("any"));
    EXPECT_FALSE(c.Open("nflog"));
    EXPECT_FALSE(c.Open("tarvelo-no-such-device"));
    EXPECT_FALSE(c.IsOpen());
    EXPECT_TRUE(c.Open("lo"));
    EXPECT_TRUE(c.IsOpen());
}

TEST(CaptureDevices, WithoutPrivilegesDevicesAreListedAndOpeningFails) {
    // A child that drops root: the page must still get its list, and a
    // start then ends as an open failure.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        bool lo = false;
        for (const CaptureDevice& d : ListCaptureDevices()) lo = lo || d.name == "lo";
        PacketCapture c;
        const bool opened = c.Open("lo");
        _exit(!lo ? 11 : opened ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop root, 11: lo not listed, 12: opened without privileges";
}

}  // namespace
