// The endpoint table against sockets the test opens in a network namespace
// of its own, with ss as the judge; cutting connections for real.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "procnet/EndpointTable.h"
#include "tests/procnet/ProcnetTestSupport.h"
#include "tests/support/Shell.h"

using namespace procnettest;

namespace {

// Every test of this binary runs in a fresh network namespace: the only
// sockets there are the test's own.
class PrivateNetwork : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET): " << strerror(errno);
        ASSERT_EQ(testsupport::RunShell("ip link set lo up"), 0);
    }
};
testing::Environment* const privateNetwork = testing::AddGlobalTestEnvironment(new PrivateNetwork);

std::string Comm() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::multimap<std::string, const EndpointRecord*> ByLocalEnd(const EndpointTable& table) {
    std::multimap<std::string, const EndpointRecord*> m;
    for (const EndpointRecord& r : table.Records()) m.emplace(FormatLocalEnd(r), &r);
    return m;
}

const EndpointRecord* Find(const EndpointTable& table, uint32_t protocol, const std::string& local) {
    for (const EndpointRecord& r : table.Records())
        if (r.protocol == protocol && FormatLocalEnd(r) == local) return &r;
    return nullptr;
}

std::string Port(const std::string& address, uint16_t port) {
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

TEST(EndpointTable, ListsTheTestsEndpointsWithStatesRemotesAndOwner) {
    uint16_t p4, p6, pAny, u4, u6;
    int l4 = Listen("127.0.0.1", &p4), l6 = Listen("::1", &p6), lAny = Listen("0.0.0.0", &pAny);
    int udp4 = BindUdp("127.0.0.1", &u4), udp6 = BindUdp("::1", &u6);
    int client, server;
    Connect(l4, "127.0.0.1", p4, &client, &server);
    const uint16_t clientPort = LocalPort(client);

    EndpointTable table;
    table.Refresh();
    const std::string self = Comm();

    struct Expect {
        uint32_t protocol;
        std::string local, remote, state;
        bool ipv6;
    };
    const Expect cases[] = {
        {EndpointRecord::kTcp, Port("127.0.0.1", p4), "-", "Listen", false},
        {EndpointRecord::kTcp, Port("::1", p6), "-", "Listen", true},
        {EndpointRecord::kTcp, Port("0.0.0.0", pAny), "-", "Listen", false},
        {EndpointRecord::kTcp, Port("127.0.0.1", clientPort), Port("127.0.0.1", p4), "Established", false},
        {EndpointRecord::kTcp, Port("127.0.0.1", p4), Port("127.0.0.1", clientPort), "Established", false},
        {EndpointRecord::kUdp, Port("127.0.0.1", u4), "-", "-", false},
        {EndpointRecord::kUdp, Port("::1", u6), "-", "-", true},
    };
    auto all = ByLocalEnd(table);
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.local + " " + e.state);
        const EndpointRecord* found = nullptr;
        for (auto [it, end] = all.equal_range(e.local); it != end; ++it)
            if (it->second->protocol == e.protocol && FormatRemoteEnd(*it->second) == e.remote) found = it->second;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(TcpStateName(found->state), e.state);
        EXPECT_EQ(found->pid, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(found->ipv6, e.ipv6);
        if (e.protocol == EndpointRecord::kUdp) {
            EXPECT_EQ(found->state, 0u);
            EXPECT_EQ(found->remotePort, 0u);
        }
        // IPv6 keys carry the top bit; IPv4 keys fit in 32 bits.
        EXPECT_EQ((EndpointKey(*found) & kIpv6KeyBit) != 0, e.ipv6);
        if (!e.ipv6) {
            EXPECT_LT(EndpointKey(*found), 1ull << 32);
        }
        // The two ends of an IPv4 loopback connection share their key (the
        // product commutes): either may be the one found.
        const EndpointRecord* byKey = table.FindByKey(EndpointKey(*found));
        ASSERT_NE(byKey, nullptr);
        EXPECT_EQ(byKey->state, found->state);
    }
    const ProcessName* me = table.FindProcess(getpid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->name, self);

    for (int fd : {l4, l6, lAny, udp4, udp6, client, server}) close(fd);
}

TEST(EndpointTable, AgreesWithSs) {
    uint16_t p4, p6, pAny6, u4, u6;
    int l4 = Listen("127.0.0.1", &p4), l6 = Listen("::1", &p6), lAny6 = Listen("::", &pAny6);
    int udp4 = BindUdp("0.0.0.0", &u4), udp6 = BindUdp("::", &u6);
    int c4, s4, c6, s6;
    Connect(l4, "127.0.0.1", p4, &c4, &s4);
    Connect(l6, "::1", p6, &c6, &s6);

    EndpointTable table;
    table.Refresh();
    std::string ss = testsupport::ShellOutput("ss -tuanpH");

    using Row = std::tuple<std::string, std::string, std::string, std::string, long>;
    std::set<Row> mine, judge;
    for (const EndpointRecord& r : table.Records())
        mine.emplace(r.protocol == EndpointRecord::kUdp ? "udp" : "tcp", TcpStateName(r.state), FormatLocalEnd(r),
                     FormatRemoteEnd(r), r.pid == EndpointRecord::kNoOwner ? -1L : static_cast<long>(r.pid));

    const std::map<std::string, std::string> states = {
        {"LISTEN", "Listen"}, {"ESTAB", "Established"}, {"UNCONN", "-"}, {"TIME-WAIT", "Time Wait"},
        {"SYN-SENT", "Sent"}, {"SYN-RECV", "Received"}, {"FIN-WAIT-1", "Wait (1)"}, {"FIN-WAIT-2", "Wait (2)"},
        {"CLOSE-WAIT", "Close Wait"}, {"LAST-ACK", "Ack"}, {"CLOSING", "Closing"}, {"CLOSE", "Closed"}};
    // ss writes a dual-stack wildcard as "*" and an unset peer as "addr:*".
    auto end = [](std::string text) {
        if (text.rfind("*:", 0) == 0) text = "[::]" + text.substr(1);
        return text;
    };
    std::istringstream lines(ss);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string proto, state, recvQ, sendQ, local, peer, users;
        in >> proto >> state >> recvQ >> sendQ >> local >> peer;
        std::getline(in >> std::ws, users);
        if (proto.empty()) continue;
        ASSERT_TRUE(states.count(state)) << line;
        std::string remote = end(peer);
        if (remote.size() >= 2 && remote.compare(remote.size() - 2, 2, ":*") == 0) remote = "-";
        if (proto == "udp") remote = "-";
        long pid = -1;
        if (size_t at = users.find("pid="); at != std::string::npos) pid = std::stol(users.substr(at + 4));
        judge.emplace(proto, proto == "udp" ? "-" : states.at(state), end(local), remote, pid);
    }
    EXPECT_EQ(mine, judge);
    EXPECT_GE(mine.size(), 9u);

    for (int fd : {l4, l6, lAny6, udp4, udp6, c4, s4, c6, s6}) close(fd);
}

// The key of the seven IPv4 fields: the wrapping 32-bit product of each
// field plus one. Products that commute give equal keys.
TEST(EndpointTable, Ipv4KeyIsTheWrappingProduct) {
    EndpointRecord a;
    a.protocol = 0;
    a.localAddr = 0x0100007F;
    a.localPort = 80;
    a.remoteAddr = 0x0100007F;
    a.remotePort = 5555;
    a.state = 5;
    a.pid = 1234;
    uint64_t product = 1;
    for (uint64_t f : {0ull, 0x0100007Full, 80ull, 0x0100007Full, 5555ull, 5ull, 1234ull})
        product = (product * (f + 1)) % (1ull << 32);
    EXPECT_EQ(EndpointKey(a), product);

    EndpointRecord swapped = a;
    std::swap(swapped.localPort, swapped.remotePort);
    EXPECT_EQ(EndpointKey(swapped), EndpointKey(a));

    EndpointRecord v6 = a;
    v6.ipv6 = true;
    v6.localAddr = v6.remoteAddr = 0;
    v6.local6[15] = v6.remote6[15] = 1;
    EndpointRecord v6swapped = v6;
    std::swap(v6swapped.localPort, v6swapped.remotePort);
    EXPECT_NE(EndpointKey(v6), EndpointKey(v6swapped));
    EXPECT_NE(EndpointKey(v6) & kIpv6KeyBit, 0u);
}

TEST(EndpointTable, StateNamesAndMapping) {
    // Kernel state -> shown number -> name.
    const std::pair<int, const char*> cases[] = {
        {1, "Established"}, {2, "Sent"},  {3, "Received"},  {4, "Wait (1)"}, {5, "Wait (2)"}, {6, "Time Wait"},
        {7, "Closed"},      {8, "Close Wait"}, {9, "Ack"}, {10, "Listen"},   {11, "Closing"},  {0, "-"},
        {99, "-"}};
    for (auto [kernel, name] : cases) EXPECT_STREQ(TcpStateName(MapTcpState(kernel)), name) << kernel;
    EXPECT_STREQ(TcpStateName(12), "Delete TCB");
    EXPECT_STREQ(TcpStateName(13), "-");
}

TEST(CutConnection, ResetsTheConnectionOverIpv4AndIpv6) {
    for (const std::string address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        uint16_t port;
        int listener = Listen(address, &port);
        int client, server;
        Connect(listener, address, port, &client, &server);
        EndpointTable table;
        table.Refresh();
        const EndpointRecord* r = Find(table, EndpointRecord::kTcp, Port(address, LocalPort(client)));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(TcpStateName(r->state), std::string("Established"));

        EXPECT_EQ(CutConnection(*r), CutOutcome::Cut);
        char c;
        EXPECT_EQ(recv(server, &c, 1, 0), -1);
        EXPECT_EQ(errno, ECONNRESET) << "the peer sees a reset";
        EXPECT_EQ(recv(client, &c, 1, 0), -1);
        EXPECT_EQ(errno, ECONNABORTED);
        // Gone now: a second request finds nothing.
        EXPECT_EQ(CutConnection(*r), CutOutcome::NotFound);
        for (int fd : {listener, client, server}) close(fd);
    }
}

// A UDP row is cut as a UDP socket named by its local end and a zero remote
// end; a TCP listener on the same port number is left alone.
TEST(CutConnection, UdpRowCutsItsOwnSocketOnly) {
    uint16_t port;
    int udp = BindUdp("0.0.0.0", &port);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    EndpointTable table;
    table.Refresh();
    const EndpointRecord* r = Find(table, EndpointRecord::kUdp, Port("0.0.0.0", port));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CutConnection(*r), CutOutcome::Cut);
    char c;
    EXPECT_EQ(recv(udp, &c, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    table.Refresh();
    EXPECT_EQ(Find(table, EndpointRecord::kUdp, Port("0.0.0.0", port)), nullptr);
    EXPECT_NE(Find(table, EndpointRecord::kTcp, Port("0.0.0.0", port)), nullptr);
    close(udp);
    close(listener);
}
