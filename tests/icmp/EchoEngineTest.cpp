// The echo engine against the kernel's own ICMP responder, hosts in network
// namespaces, a responder of the test's own, and a capture on loopback.
// Runs in a private network namespace (see main). The request and reply as
// bytes are in EchoTablesTest.cpp, which needs no privilege.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "icmp/EchoSocket.h"
#include "icmp/PingRun.h"
#include "sys/Clock.h"
#include "sys/InternetChecksum.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/PrivateNetwork.h"

using icmptest::Join;
using icmptest::RecordingSink;
using icmptest::RunInChild;
using icmptest::ScopedSysctl;
using icmptest::Split;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

const StopToken never;  // never raised

// ---------------------------------------------------------------------------
// Runs against real peers.

// What a run to `target` writes, as lines, ending with the socket kind the
// engine used ("kind raw" / "kind datagram" / "kind none").
std::string RecordRun(const std::string& target, int loops, int dataSize) {
    RecordingSink sink;
    RunPing(target, loops, dataSize, sink, never);
    EchoSocket probe;
    const char* kind = "kind none";
    if (probe.Open("127.0.0.1", 32) == EchoSocket::OpenResult::Opened)
        kind = probe.SocketKind() == IcmpSocket::Kind::Raw ? "kind raw" : "kind datagram";
    sink.events.push_back(kind);
    return Join(sink.events);
}

int RowTime(const std::string& row) {
    std::istringstream in(row);
    std::string word, from, bytes, time;
    in >> word >> from >> bytes >> time;
    return std::stoi(time);
}

TEST(EchoRun, KernelAnswersOnEitherSocketWithTheRealTtl) {
    // The kernel drops a request whose checksum is wrong, so replies prove
    // the request's bytes; a reply counts only when it carries all of them
    // back, up to a request that fills one IPv4 datagram. Its replies carry
    // this namespace's default TTL.
    ScopedSysctl ttl("ip_default_ttl", "51");
    ScopedSysctl group("ping_group_range", "65534 65534");
    ASSERT_TRUE(ttl.ok() && group.ok());
    struct Case {
        bool dropRoot;
        const char* kind;
    } cases[] = {{false, "kind raw"}, {true, "kind datagram"}};
    for (const Case& c : cases) {
        for (int dataSize : {8, 1000, kEchoMaxDataSize}) {
            SCOPED_TRACE(std::string(c.kind) + ", data size " + std::to_string(dataSize));
            std::vector<std::string> events =
                Split(RunInChild([dataSize] { return RecordRun("127.0.0.1", 3, dataSize); }, c.dropRoot));
            ASSERT_EQ(events.size(), 12u) << Join(events);
            EXPECT_EQ(events.back(), c.kind);
            EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 3),
                        ElementsAre("results Processing...", "clear", "busy"));
            int minTime = INT_MAX, maxTime = 0;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(events[3 + 2 * i], "address 127.0.0.1");
                const std::string& row = events[4 + 2 * i];
                EXPECT_THAT(row, testing::MatchesRegex("row 127\\.0\\.0\\.1 " + std::to_string(dataSize) +
                                                       " [0-9]+ms 51"));
                minTime = std::min(minTime, RowTime(row));
                maxTime = std::max(maxTime, RowTime(row));
            }
            char summary[128];
            std::snprintf(summary, sizeof summary, "results Time [%d-%d], TTL [51-51], Recv [3], Lost [0].", minTime,
                          maxTime);
            EXPECT_EQ(events[9], summary);
            EXPECT_EQ(events[10], "idle");
        }
    }
}

TEST(EchoRun, OpenFailsForAnUnknownNameOrWhenNoSocketMayBeOpened) {
    // Each failure in its own words (a refused socket is not the name's
    // fault), and the button never turns to "Stop!".
    const std::vector<std::string> noSocket = {"results Processing...", "clear", "refused", "address Unknown",
                                               "results Cannot open an ICMP socket!"};
    const std::vector<std::string> noHost = {"results Processing...", "clear", "address Unknown",
                                             "results Cannot find a hostname!"};
    {
        // An ordinary user where ping_group_range holds no group: neither a
        // raw nor a datagram socket.
        ScopedSysctl group("ping_group_range", "1 0");
        ASSERT_TRUE(group.ok());
        std::vector<std::string> events =
            Split(RunInChild([] { return RecordRun("127.0.0.1", 4, 32); }, true));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "kind none");
        events.pop_back();
        EXPECT_EQ(events, noSocket);
    }
    {
        RecordingSink sink;
        RunPing("no-such-host.invalid", 4, 32, sink, never);
        EXPECT_EQ(sink.events, noHost);
    }
}

TEST(EchoRun, StopEndsTheRunAtItsNextStepWithoutSummary) {
    struct Case {
        std::size_t stopAfterRows;
    } cases[] = {{0}, {2}};
    for (const Case& c : cases) {
        StopToken stop;
        if (c.stopAfterRows == 0) stop.RequestStop();
        RecordingSink sink;
        sink.onRow = [&](std::size_t rows) {
            if (rows >= c.stopAfterRows) stop.RequestStop();
        };
        RunPing("127.0.0.1", 1000, 32, sink, stop);
        EXPECT_EQ(sink.rows.size(), c.stopAfterRows);
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(sink.events.back(), "idle");
        for (const std::string& e : sink.events) EXPECT_THAT(e, testing::Not(HasSubstr("Time [")));
    }
}

TEST(EchoRun, AStopDuringTheWaitForALostProbeEndsTheRunWithNoRow) {
    // The host never answers: each probe waits 5 s. A stop 200 ms into the
    // first wait ends the run (the child is given 3 s) with no row.
    icmptest::NamespaceHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    const std::string result = RunInChild(
        [&] {
            StopToken stop;
            RecordingSink sink;
            std::thread stopper([&] {
                SleepMs(200);
                stop.RequestStop();
            });
            RunPing(host.Address(), 4, 32, sink, stop);
            stopper.join();
            return Join(sink.events);
        },
        false, 3000);
    EXPECT_EQ(result, "results Processing...\nclear\nbusy\nidle\n");
}

TEST(EchoRun, ProbesToASilentHostAreLost) {
    icmptest::NamespaceHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Exec("sysctl -qw net.ipv4.ip_default_ttl=77"), 0);

    // First answered, then the host falls silent: one reply, one loss.
    {
        RecordingSink sink;
        sink.onRow = [&](std::size_t rows) {
            if (rows == 1) {
                EXPECT_EQ(host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
            }
        };
        RunPing(host.Address(), 2, 32, sink, never);
        ASSERT_EQ(sink.rows.size(), 2u);
        EXPECT_EQ(sink.rows[0].from, host.Address());
        EXPECT_EQ(sink.rows[0].ttl, 77);
        EXPECT_EQ(sink.rows[0].bytes, 32);
        const int t = sink.rows[0].timeMs;
        EXPECT_THAT(sink.events, testing::Contains("row -Lost- 0 0ms 0"));
        const std::string summary = "results Time [" + std::to_string(t) + "-" + std::to_string(t) +
                                    "], TTL [77-77], Recv [1], Lost [1].";
        EXPECT_EQ(sink.events[sink.events.size() - 2], summary);
    }
    // Nothing answered: the untouched minima read 0.
    {
        RecordingSink sink;
        RunPing(host.Address(), 1, 32, sink, never);
        EXPECT_EQ(sink.events, (std::vector<std::string>{"results Processing...", "clear", "busy", "row -Lost- 0 0ms 0",
                                                         "results Time [0-0], TTL [0-0], Recv [0], Lost [1].",
                                                         "idle"}));
    }
}

// Plays the kernel's part for one echo request to 127.0.0.1 (the kernel
// itself is told to ignore requests): first sends what must not count as
// the reply, then after `delayMs` the true reply with TTL 99.
class Responder {
public:
    Responder() {
        fd_ = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        int ttl = 99;
        setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    ~Responder() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Start(int delayMs) { thread_ = std::thread([this, delayMs] { Serve(delayMs); }); }
    bool Answered() const { return answered_; }

private:
    void SendIcmp(std::vector<uint8_t> m) {
        m[2] = m[3] = 0;
        const uint16_t sum = InternetChecksum(m.data(), m.size());
        m[2] = static_cast<uint8_t>(sum >> 8);
        m[3] = static_cast<uint8_t>(sum);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void Serve(int delayMs) {
        uint8_t packet[512];
        const uint32_t until = TickCount() + 5000;
        for (;;) {
            const int left = static_cast<int>(until - TickCount());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) return;
            const ssize_t n = recv(fd_, packet, sizeof packet, 0);
            if (n >= 20 + 45 && packet[20] == 8) break;
        }
        const uint8_t* request = packet + 20;
        std::vector<uint8_t> reply(request, request + 45);
        reply[0] = 0;
        SendIcmp(std::vector<uint8_t>(reply.begin(), reply.begin() + 8));  // 28-byte datagram
        SendIcmp(std::vector<uint8_t>(reply.begin(), reply.begin() + 12));  // 32 bytes
        std::vector<uint8_t> otherTime = reply;
        otherTime[9] ^= 0x40;
        SendIcmp(otherTime);
        // The reply to another probe of the same run: only its sequence
        // differs (a late answer to the probe before, sent in the same
        // millisecond).
        std::vector<uint8_t> otherSequence = reply;
        otherSequence[6] ^= 0x01;
        SendIcmp(otherSequence);
        // An error about another request of the same identifier and
        // sequence (its checksum differs).
        std::vector<uint8_t> unreachable = {3, 3, 0, 0, 0, 0, 0, 0};
        unreachable.insert(unreachable.end(), packet, packet + 28);
        unreachable[8 + 20 + 2] ^= 0x40;
        SendIcmp(unreachable);
        SleepMs(static_cast<unsigned>(delayMs));
        SendIcmp(reply);
        answered_ = true;
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> answered_{false};
};

TEST(EchoRun, OnlyTheReplyToTheProbeCountsOnEitherSocket) {
    ScopedSysctl ignore("icmp_echo_ignore_all", "1");
    ScopedSysctl group("ping_group_range", "65534 65534");
    ASSERT_TRUE(ignore.ok() && group.ok());
    for (bool dropRoot : {false, true}) {
        Responder responder;
        ASSERT_TRUE(responder.ok());
        responder.Start(150);
        const std::string result = RunInChild(
            [] {
                EchoSocket echo;
                if (echo.Open("127.0.0.1", 32) != EchoSocket::OpenResult::Opened) return std::string("no open");
                echo.SendRequest();
                if (echo.WaitForReply() != EchoSocket::Wait::Reply) return std::string("lost");
                const EchoReply r = echo.TakeReply();
                return r.sender + " " + std::to_string(r.timeMs) + " " + std::to_string(r.ttl) + " " +
                       (echo.SocketKind() == IcmpSocket::Kind::Raw ? "raw" : "datagram");
            },
            dropRoot);
        std::istringstream in(result);
        std::string sender, kind;
        int time = -1, ttl = -1;
        in >> sender >> time >> ttl >> kind;
        EXPECT_EQ(sender, "127.0.0.1") << result;
        EXPECT_EQ(ttl, 99) << result;
        EXPECT_GE(time, 150) << result;  // the short and foreign datagrams came first
        EXPECT_LT(time, kEchoWaitMs) << result;
        EXPECT_EQ(kind, dropRoot ? "datagram" : "raw") << result;
    }
}

// ---------------------------------------------------------------------------
// The request on the wire.

TEST(EchoWire, CapturedRequestIsTheImageByteForByte) {
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_t* pcap = pcap_open_live("lo", 65535 + 14, 0, 50, error);
    ASSERT_NE(pcap, nullptr) << error;
    std::unique_ptr<pcap_t, void (*)(pcap_t*)> closer(pcap, pcap_close);
    ASSERT_EQ(pcap_datalink(pcap), DLT_EN10MB);
    bpf_program filter;
    ASSERT_EQ(pcap_compile(pcap, &filter, "icmp[icmptype] == icmp-echo", 1, PCAP_NETMASK_UNKNOWN), 0);
    ASSERT_EQ(pcap_setfilter(pcap, &filter), 0);
    pcap_freecode(&filter);
    const std::string file = "/tmp/tarvelo-icmp-wire-" + std::to_string(getpid()) + ".pcap";
    pcap_dumper_t* dump = pcap_dump_open(pcap, file.c_str());
    ASSERT_NE(dump, nullptr);

    // Data Size and the ICMP message it puts on the wire: 45 bytes up to
    // 32, then 13 + Data Size, up to a datagram of 65535 bytes.
    const std::pair<int, std::size_t> sizes[] = {{8, 45}, {32, 45}, {100, 113}, {65502, 65515}};
    for (const auto& [dataSize, wireSize] : sizes) {
        EchoSocket echo;
        ASSERT_EQ(echo.Open("127.0.0.1", dataSize), EchoSocket::OpenResult::Opened);
        ASSERT_EQ(echo.SocketKind(), IcmpSocket::Kind::Raw);
        const uint32_t before = TickCount();
        echo.SendRequest();
        const uint32_t after = TickCount();

        const u_char* frame = nullptr;
        pcap_pkthdr* header = nullptr;
        int got = 0;
        for (int tries = 0; tries < 40 && got != 1; ++tries) got = pcap_next_ex(pcap, &header, &frame);
        ASSERT_EQ(got, 1) << "no request captured";
        pcap_dump(reinterpret_cast<u_char*>(dump), header, frame);
        ASSERT_EQ(header->caplen, 14u + 20u + wireSize);
        ASSERT_EQ(echo.LastRequestSize(), wireSize);
        const uint8_t* icmp = frame + 14 + 20;
        EXPECT_EQ(std::memcmp(icmp, echo.LastRequest(), wireSize), 0) << "data size " << dataSize;
        // And the fields as they should read, apart from the engine.
        // The run's own identifier; its first probe is sequence 1.
        EXPECT_THAT(std::vector<uint8_t>(icmp, icmp + 9), ElementsAre(8, 0, icmp[2], icmp[3], icmp[4], icmp[5], 1, 0, 0));
        uint32_t sent;
        std::memcpy(&sent, icmp + 9, 4);  // little-endian host
        EXPECT_LE(sent - before, after - before) << "send time not taken at the send";
        int wrong = 0;
        for (std::size_t i = 0; i + 13 < wireSize; ++i)
            wrong += icmp[13 + i] != (static_cast<int>(i) < dataSize ? static_cast<uint8_t>(0x20 + i) : 0);
        EXPECT_EQ(wrong, 0) << "data size " << dataSize;
        EXPECT_EQ(InternetChecksum(icmp, wireSize), 0);

        // The run's next probe: the same identifier, the next sequence.
        const std::vector<uint8_t> firstNumbers(icmp + 4, icmp + 8);
        echo.SendRequest();
        got = 0;
        for (int tries = 0; tries < 40 && got != 1; ++tries) got = pcap_next_ex(pcap, &header, &frame);
        ASSERT_EQ(got, 1) << "no second request captured";
        const uint8_t* next = frame + 14 + 20;
        EXPECT_THAT(std::vector<uint8_t>(next + 4, next + 8),
                    ElementsAre(firstNumbers[0], firstNumbers[1], 2, 0));
    }
    pcap_dump_close(dump);

    // tshark, as an independent judge of type, checksum, fields and length.
    std::string out;
    ASSERT_EQ(testsupport::RunShell("tshark -r " + file +
                                  " -T fields -e icmp.type -e icmp.code -e icmp.checksum.status -e icmp.ident_le"
                                  " -e icmp.seq_le -e ip.len 2>/dev/null",
                              &out),
              0);
    unlink(file.c_str());
    // Echo request, code 0, checksum good, sequence 1 read little-endian,
    // 20 + the message's bytes; every run an identifier of its own.
    std::set<std::string> identifiers;
    std::string fields;
    for (const std::string& line : Split(out)) {
        std::vector<std::string> f;
        std::istringstream fieldsOf(line);
        for (std::string field; std::getline(fieldsOf, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 6u) << line;
        identifiers.insert(f[3]);
        fields += f[0] + " " + f[1] + " " + f[2] + " " + f[4] + " " + f[5] + "\n";
    }
    EXPECT_EQ(fields, "8 0 1 1 65\n8 0 1 1 65\n8 0 1 1 133\n8 0 1 1 65535\n");
    EXPECT_EQ(identifiers.size(), 4u);
}

// ---------------------------------------------------------------------------
// ICMPv6: the same rows and summary, the hop limit in the TTL column.

// The hop limit `ping -6` reads from one reply of `target`, or -1.
int Ping6HopLimit(const std::string& target) {
    std::string out;
    if (testsupport::RunShell("ping -6 -n -c 1 -W 2 " + target + " 2>/dev/null", &out) != 0) return -1;
    const std::size_t at = out.find("ttl=");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 4));
}

// What a run to `target` writes, as lines, ending with the socket kind.
std::string RecordRun6(const std::string& target, int loops) {
    RecordingSink sink;
    RunPing(target, loops, 32, sink, never);
    EchoSocket probe;
    std::string kind = "kind none";
    if (probe.Open(target, 32) == EchoSocket::OpenResult::Opened)
        kind = std::string(probe.SocketKind() == IcmpSocket::Kind::Raw ? "kind raw" : "kind datagram") +
               (probe.IsV6() ? " v6" : " v4");
    sink.events.push_back(kind);
    return Join(sink.events);
}

TEST(EchoRun6, LoopbackAndANamespacePeerAnswerAsPing6Sees) {
    ScopedSysctl group("ping_group_range", "65534 65534");
    ASSERT_TRUE(group.ok());
    icmptest::Ipv6Chain peer(11, 1);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(peer.Exec(1, "sysctl -qw net.ipv6.conf.eth0.hop_limit=77"), 0);
    for (const std::string& target : {std::string("::1"), peer.Target()}) {
        const int hopLimit = Ping6HopLimit(target);
        ASSERT_GT(hopLimit, 0) << target;
        for (bool dropRoot : {false, true}) {
            SCOPED_TRACE(target + (dropRoot ? ", datagram socket, user nobody" : ", raw socket, root"));
            const std::vector<std::string> events = Split(RunInChild([&] { return RecordRun6(target, 3); }, dropRoot));
            ASSERT_EQ(events.size(), 12u) << Join(events);
            EXPECT_EQ(events.back(), dropRoot ? "kind datagram v6" : "kind raw v6");
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(events[3 + 2 * i], "address " + target);
                EXPECT_THAT(events[4 + 2 * i],
                            testing::MatchesRegex("row " + target + " 32 [0-9]+ms " + std::to_string(hopLimit)));
            }
            EXPECT_THAT(events[9], HasSubstr("], TTL [" + std::to_string(hopLimit) + "-" + std::to_string(hopLimit) +
                                             "], Recv [3], Lost [0]."));
            EXPECT_EQ(events[10], "idle");
        }
    }
}

TEST(EchoRun6, ARouterThatCannotReachTheHostAnswersForIt) {
    // The router has no route to fd00:12:99::/64 and says so with an
    // ICMPv6 destination-unreachable quoting each probe.
    ScopedSysctl group("ping_group_range", "65534 65534");
    ASSERT_TRUE(group.ok());
    icmptest::Ipv6Chain route(12, 1);
    ASSERT_TRUE(route.ok());
    ASSERT_EQ(route.Exec(1, "sysctl -qw net.ipv6.conf.all.forwarding=1 net.ipv6.icmp.ratelimit=0 "
                            "net.ipv6.conf.eth0.hop_limit=71 && ip -6 route add unreachable fd00:12:99::/64"),
              0);
    ASSERT_EQ(testsupport::RunShell("ip -6 route add fd00:12:99::/64 via " + route.Node(1)), 0);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket" : "raw socket");
        const std::vector<std::string> events =
            Split(RunInChild([] { return RecordRun6("fd00:12:99::5", 4); }, dropRoot));
        ASSERT_EQ(events.size(), 14u) << Join(events);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(events[3 + 2 * i], "address " + route.Node(1));
            EXPECT_THAT(events[4 + 2 * i], testing::MatchesRegex("row " + route.Node(1) + " 32 [0-9]+ms 71"));
        }
        EXPECT_THAT(events[11], HasSubstr("TTL [71-71], Recv [4], Lost [0]."));
    }
    testsupport::RunShell("ip -6 route del fd00:12:99::/64");
}

TEST(EchoRun6, AnIpv6OnlyNameIsPingedOverIcmpv6AndANameWithBothOverIcmp) {
    // Names from this test's own hosts file (::1 would not do: the
    // resolver gives 127.0.0.1 for it to an IPv4 look-up).
    icmptest::Ipv6Chain peer(13, 1);
    ASSERT_TRUE(peer.ok());
    const std::vector<std::string> only6 = Split(RunInChild([] { return RecordRun6("six.test", 1); }, false));
    ASSERT_EQ(only6.size(), 8u) << Join(only6);
    EXPECT_EQ(only6[3], "address " + peer.Target());
    EXPECT_EQ(only6.back(), "kind raw v6");
    const std::vector<std::string> both = Split(RunInChild([] { return RecordRun6("both.test", 1); }, false));
    ASSERT_EQ(both.size(), 8u) << Join(both);
    EXPECT_EQ(both[3], "address 127.0.0.1");
    EXPECT_EQ(both.back(), "kind raw v4");
}

}  // namespace

int main(int argc, char** argv) {
    // Sysctls changed here, hosts and veth pairs made here stay in a network
    // of the test's own.
    // Names of this network: one with an IPv6 address only, one with both.
    std::string why;
    if (!testsupport::EnterPrivateNetworkWithFiles("127.0.0.1 localhost both.test\nfd00:13:1::2 six.test both.test\n",
                                                   &why)) {
        std::fprintf(stderr, "no network of the test's own: %s\n", why.c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
