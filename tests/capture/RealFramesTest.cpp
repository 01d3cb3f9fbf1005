// Real frames: traffic this test makes on loopback and across a veth pair
// between two network namespaces of its own, captured through our capture
// layer, decoded by us and by tshark from the same bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sched.h>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/FrameDecoder.h"
#include "sys/PacketCapture.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::ShellOutput;

const std::string kPid = std::to_string(getpid());
const std::string kNsA = "tvcap-a-" + kPid;
const std::string kNsB = "tvcap-b-" + kPid;
const std::string kVethA = "tvca" + kPid.substr(0, 8);
const std::string kVethB = "tvcb" + kPid.substr(0, 8);

// Moves the calling thread into a named network namespace (or back to the
// one it was in) for the life of the object.
class InNetns {
public:
    explicit InNetns(const std::string& name) {
        home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ok_ = home_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
    }
    ~InNetns() {
        if (home_ >= 0) {
            if (setns(home_, CLONE_NEWNET) != 0) std::abort();
            close(home_);
        }
    }
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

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
        InNetns in(kNsA);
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

// tshark's fields for each frame of a pcap file, by name.
std::vector<std::map<std::string, std::string>> TsharkFields(const std::string& file) {
    const std::vector<std::string> names = {"eth.type", "ip.src", "ip.dst", "ip.proto", "tcp.srcport",
                                            "tcp.dstport", "udp.srcport", "udp.dstport", "tcp.flags",
                                            "arp.src.proto_ipv4", "arp.dst.proto_ipv4", "arp.opcode",
                                            "icmp.type", "igmp.type", "ipv6.src", "_ws.col.Protocol"};
    std::string cmd = "tshark -r " + file + " -n -T fields -E separator=/t -E occurrence=f";
    for (const auto& n : names) cmd += " -e " + n;
    cmd += " 2>/dev/null";
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(ShellOutput(cmd));
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        size_t start = 0;
        for (const auto& n : names) {
            size_t tab = line.find('\t', start);
            row[n] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            start = tab == std::string::npos ? line.size() : tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string TcpFlagWords(unsigned flags) {
    std::string s;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) s += TcpFlagNames[bit];
    return s;
}

class RealFrames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(geteuid(), 0u) << "capture and namespaces need root";
        std::string script = "set -e; ip netns add " + kNsA + "; ip netns add " + kNsB + "; ip -n " + kNsA +
                             " link set lo up; ip -n " + kNsB + " link set lo up; ip link add " + kVethA + " netns " +
                             kNsA + " type veth peer name " + kVethB + " netns " + kNsB + "; ip -n " + kNsA +
                             " addr add 10.213.0.1/24 dev " + kVethA + "; ip -n " + kNsB +
                             " addr add 10.213.0.2/24 dev " + kVethB + "; ip -n " + kNsA + " link set " + kVethA +
                             " up; ip -n " + kNsB + " link set " + kVethB + " up";
        ASSERT_EQ(std::system(("sh -c '" + script + "'").c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::system(("ip netns del " + kNsA + " 2>/dev/null; ip netns del " + kNsB + " 2>/dev/null").c_str());
    }
};

void TcpExchange() {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(47011);
    int one = 1;
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(l, 1), 0);
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int s = accept(l, nullptr, nullptr);
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(c, "hello", 5, 0), 5);
    char buf[8];
    ASSERT_EQ(recv(s, buf, sizeof buf, 0), 5);
    close(c);
    close(s);
    close(l);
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
        InNetns in(kNsA);
        ASSERT_TRUE(in.ok());
        ASSERT_EQ(std::system("ping -n -q -c 1 -W 2 127.0.0.1 >/dev/null"), 0);
        TcpExchange();
        UdpDatagrams();
        ASSERT_EQ(std::system("ping -n -q -c 1 -W 2 10.213.0.2 >/dev/null"), 0);  // ARP first
        JoinAndLeaveGroup();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Captured lo = onLo.Finish();
    Captured veth = onVeth.Finish();

    std::set<std::string> seen;
    for (const Captured* cap : {&lo, &veth}) {
        auto fields = TsharkFields(cap->file);
        ASSERT_EQ(fields.size(), cap->frames.size()) << cap->file;
        for (size_t i = 0; i < fields.size(); ++i) {
            auto& t = fields[i];
            const auto& bytes = cap->frames[i];
            FrameRecord r;
            DecodeFrame(bytes.data(), bytes.size(), r);
            SCOPED_TRACE(cap->file + " frame " + std::to_string(i + 1) + ": " + t["_ws.col.Protocol"]);
            const std::string type = t["eth.type"];
            if (type == "0x0800") {
                EXPECT_STREQ(r.frameType, "IP");
                std::string src = t["ip.src"], dst = t["ip.dst"];
                const std::string proto = t["ip.proto"];
                if (proto == "6") src += ":" + t["tcp.srcport"], dst += ":" + t["tcp.dstport"];
                if (proto == "17") src += ":" + t["udp.srcport"], dst += ":" + t["udp.dstport"];
                EXPECT_EQ(r.source, src);
                EXPECT_EQ(r.destination, dst);
                // tshark names the protocol by its own dissector (IGMPv3 for IGMP).
                EXPECT_EQ(t["_ws.col.Protocol"].rfind(r.protocol, 0), 0u) << r.protocol;
                if (proto == "6") {
                    EXPECT_EQ(r.information, TcpFlagWords(std::stoul(t["tcp.flags"], nullptr, 16)));
                    seen.insert(std::string("TCP ") + r.information);
                } else if (proto == "1") {
                    seen.insert(r.information);
                } else if (proto == "2") {
                    EXPECT_STREQ(r.information, t["igmp.type"] == "0x22" ? "IGMPv3 Membership Report. " : "?");
                    seen.insert("IGMP");
                } else if (proto == "17") {
                    EXPECT_STREQ(r.information, "");
                    seen.insert("UDP");
                }
            } else if (type == "0x0806") {
                EXPECT_STREQ(r.frameType, "ARP");
                EXPECT_STREQ(r.protocol, "ARP");
                EXPECT_EQ(t["_ws.col.Protocol"], "ARP");
                EXPECT_EQ(r.source, t["arp.src.proto_ipv4"]);
                EXPECT_EQ(r.destination, t["arp.dst.proto_ipv4"]);
                const char* info = t["arp.opcode"] == "1" ? "ARP Request frame" : "ARP Reply frame";
                EXPECT_STREQ(r.information, info);
                seen.insert(info);
            } else if (type == "0x86dd") {
                EXPECT_STREQ(r.frameType, "IPV6");
                // Not ARP, so read at the IPv4 offsets: bytes 4-7 and 8-11 of
                // the IPv6 source address, protocol from its byte 1.
                in6_addr a6{};
                ASSERT_EQ(inet_pton(AF_INET6, t["ipv6.src"].c_str(), &a6), 1);
                char src[20], dst[20];
                const uint8_t* b = a6.s6_addr;
                std::snprintf(src, sizeof src, "%d.%d.%d.%d", b[4], b[5], b[6], b[7]);
                std::snprintf(dst, sizeof dst, "%d.%d.%d.%d", b[8], b[9], b[10], b[11]);
                EXPECT_STREQ(r.source, src);
                EXPECT_STREQ(r.destination, dst);
                EXPECT_STREQ(r.protocol, IpProtocolName(b[1]));
                seen.insert("IPV6");
            }
        }
    }
    for (const char* want : {"Echo Request", "Echo Reply", "TCP SYN ", "TCP SYN ACK ", "TCP PUSH ACK ", "UDP", "IPV6",
                             "ARP Request frame", "ARP Reply frame", "IGMP"})
        EXPECT_TRUE(seen.count(want)) << "no " << want << " frame captured";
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
