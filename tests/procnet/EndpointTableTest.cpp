// The endpoint table against sockets the test opens in a network namespace
// of its own, with ss as the judge; cutting connections for real.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "procnet/EndpointTable.h"
#include "tests/procnet/ProcnetTestSupport.h"
#include "tests/support/Listener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

using namespace procnettest;

namespace {

// Every test of this binary runs in a fresh network namespace: the only
// sockets there are the test's own.
class PrivateNetwork : public testing::Environment {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testsupport::EnterPrivateNetwork(&why)) << why;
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

// Refreshes the table until it holds `count` time-wait sockets.
bool WaitForTimeWaits(EndpointTable* table, size_t count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        table->Refresh();
        size_t n = 0;
        for (const EndpointRecord& r : table->Records()) n += r.state == 11;
        if (n >= count) return true;
        usleep(10000);
    }
    return false;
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
        // Each end of the loopback connection is found by its own key.
        EXPECT_EQ(table.FindByKey(KeyOf(*found)), found);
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
    std::multiset<ShownEndpoint> mine;
    for (const EndpointRecord& r : table.Records())
        mine.emplace(r.protocol == EndpointRecord::kUdp ? "udp" : "tcp", TcpStateName(r.state), FormatLocalEnd(r),
                     FormatRemoteEnd(r), r.pid == EndpointRecord::kNoOwner ? -1L : static_cast<long>(r.pid));
    const std::multiset<ShownEndpoint> judge = SsEndpoints(true);
    EXPECT_EQ(mine, judge);
    EXPECT_GE(mine.size(), 9u);

    for (int fd : {l4, l6, lAny6, udp4, udp6, c4, s4, c6, s6}) close(fd);
}

// Endpoints that differ in any one field have different keys: the two
// ends of a connection, sockets without a known owner, the same ends
// in another state, owner, family or socket.
TEST(EndpointTable, KeysTellDistinctEndpointsApart) {
    EndpointRecord base;
    base.protocol = EndpointRecord::kTcp;
    base.localAddr = base.remoteAddr = 0x0100007F;
    base.localPort = 80;
    base.remotePort = 5555;
    base.state = 5;
    base.pid = EndpointRecord::kNoOwner;
    base.cookie = 7;

    struct Variant {
        const char* name;
        void (*change)(EndpointRecord&);
    };
    const Variant variants[] = {
        {"ends swapped", [](EndpointRecord& r) { std::swap(r.localPort, r.remotePort); }},
        {"other local port", [](EndpointRecord& r) { r.localPort = 81; }},
        {"other remote address", [](EndpointRecord& r) { r.remoteAddr = 0x0200007F; }},
        {"time wait", [](EndpointRecord& r) { r.state = 11; }},
        {"owner known", [](EndpointRecord& r) { r.pid = 1234; }},
        {"udp", [](EndpointRecord& r) { r.protocol = EndpointRecord::kUdp; }},
        {"ipv6 with the same bytes", [](EndpointRecord& r) {
             r.ipv6 = true;
             std::memcpy(r.local6.data(), &r.localAddr, 4);
             std::memcpy(r.remote6.data(), &r.remoteAddr, 4);
             r.localAddr = r.remoteAddr = 0;
         }},
        {"bound to a device", [](EndpointRecord& r) { r.interfaceIndex = 2; }},
        {"another socket", [](EndpointRecord& r) { r.cookie = 8; }},
    };
    const EndpointKey key = KeyOf(base);
    EXPECT_EQ(KeyOf(EndpointRecord(base)), key);
    EXPECT_EQ(EndpointKeyHash()(KeyOf(base)), EndpointKeyHash()(key));
    std::set<size_t> hashes{EndpointKeyHash()(key)};
    for (const Variant& v : variants) {
        EndpointRecord other = base;
        v.change(other);
        EXPECT_NE(KeyOf(other), key) << v.name;
        hashes.insert(EndpointKeyHash()(KeyOf(other)));
    }
    EXPECT_EQ(hashes.size(), std::size(variants) + 1) << "hashes spread";
}

// Two sockets whose owner is unknown (time-wait) and the two ends of a
// connection are each a record of their own, found by their own key.
TEST(EndpointTable, EveryEndpointIsFoundByItsOwnKey) {
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    for (int i = 0; i < 2; ++i) {
        int client, server;
        Connect(listener, "127.0.0.1", port, &client, &server);
        close(client);  // the client closes first and ends in time-wait
        close(server);
    }
    int client, server;
    Connect(listener, "127.0.0.1", port, &client, &server);
    EndpointTable table;
    ASSERT_TRUE(WaitForTimeWaits(&table, 2));
    for (const EndpointRecord& r : table.Records()) EXPECT_EQ(table.FindByKey(KeyOf(r)), &r) << FormatLocalEnd(r);
    for (int fd : {listener, client, server}) close(fd);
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
    testsupport::Listener listener("0.0.0.0", port, 4);
    ASSERT_TRUE(listener.ok());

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
}
