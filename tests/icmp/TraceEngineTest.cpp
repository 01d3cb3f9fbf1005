// The trace engine over real routes through namespaces of the test's own (a
// router with forwarding, a target behind it), on the raw and on the
// datagram socket, with Debian's traceroute as the judge. Runs in a private
// network namespace (see main). Its arithmetic against a scripted echo
// service is in TraceTablesTest.cpp, which needs no privilege.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "icmp/PingRun.h"
#include "icmp/TraceRoute.h"
#include "icmp/TraceRun.h"
#include "sys/Clock.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/icmp/TraceScript.h"
#include "tests/support/PrivateNetwork.h"

using icmptest::RecordingSink;
using icmptest::RunInChild;
using icmptest::ScopedSysctl;
using icmptest::TwoHopRoute;
using testing::ElementsAre;

namespace {

using namespace tracetest;

// A name that does not resolve (in this network's own resolver): refused
// before any probe, and no socket failure is told.
TEST_F(TraceArithmetic, AnUnknownNameIsRefusedBeforeAnyProbe) {
    script = [&](int, int) -> Scripted { return {0, target, 1}; };
    EXPECT_FALSE(engine.Trace("no-such-host.invalid", hops, 30, 100, 6));
    EXPECT_TRUE(sentTo.empty());
    EXPECT_TRUE(hops.empty());
    EXPECT_FALSE(engine.Trace("no-such-host.invalid", hops, 30, 100, 2));
    EXPECT_EQ(engine.LastError(), 0u);
}

// ---------------------------------------------------------------------------
// Real routes.

struct Hop {
    std::string address;
    uint32_t min, avg, max;
};

// A trace with the real service, as lines "address min avg max" and a last
// line with the result and the probe replies' addresses.
std::string TraceLines(const std::string& target, unsigned timeoutMs, int probes) {
    LoadIcmpService();
    Recorder engine;
    std::vector<TraceHopReport> hops;
    const bool ok = engine.Trace(target, hops, 30, timeoutMs, probes);
    UnloadIcmpService();
    std::ostringstream out;
    for (std::size_t i = 0; i < hops.size(); ++i)
        out << HopAddressText(hops[i].node) << " " << hops[i].minTime << " " << hops[i].avgTime << " "
            << hops[i].maxTime << "\n";
    out << (ok ? "ok" : "failed") << " " << engine.probes.size() << "\n";
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) { return icmptest::Split(text); }

// The hop addresses Debian's traceroute finds, in ICMP echo mode.
std::vector<std::string> TracerouteHops(const std::string& target) {
    const std::string out = testsupport::ShellOutput("traceroute -I -n -q 1 -w 2 -m 5 " + target + " 2>/dev/null");
    std::vector<std::string> hops;
    for (const std::string& line : Lines(out)) {
        std::istringstream in(line);
        int number = 0;
        std::string address;
        if (in >> number >> address) hops.push_back(address);
    }
    return hops;
}

class RealRoute : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(route.ok());
        ASSERT_TRUE(group.ok());
    }
    TwoHopRoute route;
    ScopedSysctl group{"ping_group_range", "65534 65534"};
};

TEST_F(RealRoute, RouterThenTargetOnEitherSocketAsTracerouteSees) {
    const std::vector<std::string> judge = TracerouteHops(route.Target());
    ASSERT_THAT(judge, ElementsAre(route.Router(), route.Target()));
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket, user nobody" : "raw socket, root");
        const std::vector<std::string> lines =
            Lines(RunInChild([&] { return TraceLines(route.Target(), 2000, 3); }, dropRoot));
        ASSERT_EQ(lines.size(), 3u);
        // The router has a name here; the target has none.
        const std::vector<std::string> expected = {route.Router() + " [router.test]", route.Target() + " [???]"};
        for (std::size_t i = 0; i < 2; ++i) {
            std::istringstream in(lines[i]);
            std::string dotted, name;
            uint32_t min = 0, avg = 0, max = 0;
            in >> dotted >> name >> min >> avg >> max;
            EXPECT_EQ(dotted + " " + name, expected[i]);
            EXPECT_LE(min, avg);
            EXPECT_LE(avg, max);
            EXPECT_LT(max, 1000u);
        }
        EXPECT_EQ(lines[2], "ok 6");
    }
}

TEST_F(RealRoute, ASilentRouterGivesATimeOutHop) {
    ASSERT_EQ(route.ExecRouter("nft add table ip quiet && nft add chain ip quiet out \"{ type filter hook output "
                               "priority 0 ; }\" && nft add rule ip quiet out icmp type time-exceeded drop"),
              0);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket" : "raw socket");
        const std::vector<std::string> lines =
            Lines(RunInChild([&] { return TraceLines(route.Target(), 300, 2); }, dropRoot));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "0.0.0.0 [???] 4294967295 0 0");
        EXPECT_EQ(lines[1].rfind(route.Target() + " [???] ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "ok 2");
    }
}

TEST_F(RealRoute, TracesAndAPingAtOnceKeepTheirOwnAnswers) {
    // Per socket kind: two traces of many probes per hop and a ping run,
    // all at once. A probe that took another's answer would be lost or
    // answered by the wrong node.
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram sockets" : "raw sockets");
        const std::string result = RunInChild(
            [&] {
                std::string traces[2];
                std::vector<std::thread> threads;
                for (std::string& t : traces)
                    threads.emplace_back([&] { t = TraceLines(route.Target(), 2000, 25); });
                RecordingSink ping;
                RunPing(route.Target(), 20, 32, ping, StopToken());
                for (std::thread& t : threads) t.join();
                std::string rows;
                for (const PingRow& r : ping.rows) rows += r.from + "\n";
                return traces[0] + traces[1] + rows;
            },
            dropRoot, 60000);
        const std::vector<std::string> lines = Lines(result);
        ASSERT_EQ(lines.size(), 3u + 3u + 20u) << result;
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(lines[3 * t].rfind(route.Router() + " [router.test] ", 0), 0u) << lines[3 * t];
            EXPECT_EQ(lines[3 * t + 1].rfind(route.Target() + " [???] ", 0), 0u) << lines[3 * t + 1];
            EXPECT_EQ(lines[3 * t + 2], "ok 50");
        }
        for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], route.Target());
    }
}

TEST_F(RealRoute, APingToARejectedHostShowsTheRouterThatSaidSo) {
    // The router rejects what it would forward to 10.212.0.0/16 with a
    // host-unreachable message.
    ASSERT_EQ(route.ExecRouter("ip route add 10.212.0.0/16 via " + route.Target() +
                               " && nft add table ip deny && nft add chain ip deny through \"{ type filter hook "
                               "forward priority 0 ; }\" && nft add rule ip deny through ip daddr 10.212.0.0/16 "
                               "reject with icmp type host-unreachable"),
              0);
    ASSERT_EQ(testsupport::RunShell("ip route add 10.212.0.0/16 via " + route.Router()), 0);
    ASSERT_EQ(route.ExecRouter("sysctl -qw net.ipv4.ip_default_ttl=71"), 0);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket" : "raw socket");
        const std::string result = RunInChild(
            [] {
                RecordingSink sink;
                const auto started = std::chrono::steady_clock::now();
                RunPing("10.212.0.5", 4, 32, sink, StopToken());
                const auto took = std::chrono::steady_clock::now() - started;
                return icmptest::Join(sink.events) +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
            },
            dropRoot);
        const std::vector<std::string> lines = Lines(result);
        ASSERT_EQ(lines.size(), 14u) << result;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(lines[3 + 2 * i], "address " + route.Router());
            EXPECT_THAT(lines[4 + 2 * i], testing::MatchesRegex("row " + route.Router() + " 32 [0-9]+ms 71"));
        }
        EXPECT_THAT(lines[11], testing::HasSubstr("TTL [71-71], Recv [4], Lost [0]."));
        EXPECT_LT(std::stoi(lines[13]), 4000) << "waited for probes that were answered";
    }
    testsupport::RunShell("ip route del 10.212.0.0/16");
}

// ---------------------------------------------------------------------------
// The page's run: rows as the hops complete, then the countries.

// Records what a trace run writes, as lines; may raise a stop at a row.
class TraceEvents : public TraceSink {
public:
    void AddRow(const TraceRow& row) override {
        lines.push_back("row " + row.address + " | " + row.times + " | " + row.code + " | " + row.country);
        ++rowsSeen;
        if (++rows == stopAtRow) stop.RequestStop();
    }
    void SetCountry(std::size_t row, const HopCountry& country) override {
        lines.push_back("country " + std::to_string(row) + " " + country.code + " " + country.name);
    }
    void SocketRefused() override { lines.push_back("refused"); }
    std::vector<std::string> lines;
    StopToken stop;
    std::size_t rows = 0, stopAtRow = 0;
    std::atomic<int> rowsSeen{0};
};

// Country data of the test's own: 10.0.0.0/8 and fd00:1::/32 are
// "Testland" (ZZ); other IPv6 addresses have no country.
std::shared_ptr<WorldMapData> TestCountries() {
    const std::string base = "/tmp/tarvelo-trace-countries-" + std::to_string(getpid());
    std::string ranges = "HEAD";
    for (uint32_t v : {0x0A000000u, 0x0AFFFFFFu})
        for (int shift = 24; shift >= 0; shift -= 8) ranges += static_cast<char>(v >> shift);
    ranges += std::string("ZZ\0\0", 4);
    std::string countries = std::string("ZZ\0\0", 4) + "Testland" + '\0' + std::string("\0\0\x48\x42\0\0\x20\x42", 8);
    std::string ranges6 = "HEAD";
    for (const char* start : {"::", "fd00:1::", "fd00:2::"}) {
        in6_addr a;
        inet_pton(AF_INET6, start, &a);
        ranges6 += std::string(reinterpret_cast<const char*>(&a), 16);
        ranges6 += std::string(start) == "fd00:1::" ? "ZZ" : std::string(2, '\0');
    }
    std::ofstream(base + ".dba", std::ios::binary) << ranges;
    std::ofstream(base + ".dbc", std::ios::binary) << countries;
    std::ofstream(base + "6.dba", std::ios::binary) << ranges6;
    auto data = std::make_shared<WorldMapData>();
    // The IPv6 ranges are read at the first IPv6 look-up.
    const bool loaded = data->Load(base + ".dba", base + ".dbc", base + "6.dba") && data->Range6Count() == 3;
    for (const char* suffix : {".dba", ".dbc", "6.dba"}) unlink((base + suffix).c_str());
    return loaded ? data : nullptr;
}

TEST_F(RealRoute, ATraceRunWritesItsRowsThenTheCountries) {
    const std::shared_ptr<WorldMapData> countries = TestCountries();
    ASSERT_TRUE(countries);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket, user nobody" : "raw socket, root");
        const std::string result = RunInChild(
            [&] {
                LoadIcmpService();
                TraceEvents sink;
                RunTrace(route.Target(), TraceSettings{30, 2000, 2}, countries.get(), sink, sink.stop);
                UnloadIcmpService();
                return icmptest::Join(sink.lines) + std::to_string(countries->MapPoints().size());
            },
            dropRoot);
        const std::vector<std::string> lines = Lines(result);
        ASSERT_EQ(lines.size(), 5u) << result;
        EXPECT_THAT(lines[0], testing::MatchesRegex("row " + route.Router() +
                                                    " \\[router.test\\] \\| 1: [0-9]+ms/[0-9]+ms/[0-9]+ms \\| \\* \\| \\*"));
        EXPECT_THAT(lines[1], testing::MatchesRegex("row " + route.Target() +
                                                    " \\[\\?\\?\\?\\] \\| 2: [0-9]+ms/[0-9]+ms/[0-9]+ms \\| \\* \\| \\*"));
        EXPECT_EQ(lines[2], "country 0 ZZ Testland");
        EXPECT_EQ(lines[3], "country 1 ZZ Testland");
        EXPECT_EQ(lines[4], "2") << "one map point a hop";
    }
}

TEST_F(RealRoute, AStoppedTraceRunEndsAfterTheHopUnderWayAndAnnotatesOneHop) {
    // Nothing answers: every hop is a time-out. The stop comes with the
    // second row, so the second hop is not kept and only the first is
    // annotated; without country data it gets "-" and "-".
    ASSERT_EQ(route.ExecRouter("nft add table ip quiet && nft add chain ip quiet out \"{ type filter hook output "
                               "priority 0 ; }\" && nft add rule ip quiet out icmp type time-exceeded drop"),
              0);
    ASSERT_EQ(route.ExecTarget("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    LoadIcmpService();
    TraceEvents sink;
    sink.stopAtRow = 2;
    RunTrace(route.Target(), TraceSettings{30, 100, 1}, nullptr, sink, sink.stop);
    UnloadIcmpService();
    EXPECT_THAT(sink.lines, ElementsAre("row 0.0.0.0 [???] | 1: time-out | * | *", "row 0.0.0.0 [???] | 2: time-out | * | *",
                                        "country 0 - -"));
}

TEST_F(RealRoute, AStopDuringASilentHopEndsTheRunAtOnceWithNoFurtherRow) {
    // The router answers, the target is silent: hop 1 is a row, then every
    // probe waits its 10 s. A stop in that wait ends the run long before
    // any probe's time-out (the child is given 5 s) and adds no row.
    ASSERT_EQ(route.ExecTarget("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket" : "raw socket");
        const std::string result = RunInChild(
            [&] {
                LoadIcmpService();
                TraceEvents sink;
                std::thread stopper([&] {
                    for (int i = 0; i < 200 && sink.rowsSeen.load() < 1; ++i) SleepMs(10);
                    SleepMs(100);
                    sink.stop.RequestStop();
                });
                RunTrace(route.Target(), TraceSettings{30, 10000, 3}, nullptr, sink, sink.stop);
                stopper.join();
                UnloadIcmpService();
                return std::to_string(sink.rows);
            },
            dropRoot, 5000);
        EXPECT_EQ(result, "1");
    }
}

// The hop addresses Debian's traceroute finds in ICMP echo mode with `probes`
// probes a hop ("*" for a hop where none answered).
std::vector<std::string> TracerouteColumn(const std::string& target, int probes, int maxHops) {
    const std::string out = testsupport::ShellOutput("traceroute -I -n -q " + std::to_string(probes) + " -w 1 -m " +
                                                     std::to_string(maxHops) + " " + target + " 2>/dev/null");
    std::vector<std::string> hops;
    for (const std::string& line : Lines(out)) {
        std::istringstream in(line);
        int number = 0;
        std::string first, word;
        if (!(in >> number >> first)) continue;
        // A hop where only later probes answered names its node after the stars.
        while (first == "*" && in >> word)
            if (word != "*") first = word;
        hops.push_back(first);
    }
    return hops;
}

// The same column from a trace run's rows.
std::vector<std::string> RunColumn(const std::vector<std::string>& lines) {
    std::vector<std::string> hops;
    for (const std::string& line : lines) {
        if (line.rfind("row ", 0) != 0) continue;
        if (line.find("time-out") != std::string::npos) {
            hops.push_back("*");
            continue;
        }
        hops.push_back(line.substr(4, line.find(' ', 4) - 4));
    }
    return hops;
}

TEST(RealRoute4, FiveHopsWithASilentHopOrASilentDestinationAsTracerouteSees) {
    struct Case {
        const char* name;
        int silentNode;  // 3: the router at hop 3 sends no time-exceeded; 5: the target ignores echoes
        int maxHops;
    } cases[] = {{"silent hop", 3, 30}, {"silent destination", 5, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        icmptest::RouteChain chain(231, 5, AF_INET);
        ASSERT_TRUE(chain.ok());
        if (c.silentNode == 5)
            ASSERT_EQ(chain.Exec(5, "sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
        else
            ASSERT_EQ(chain.Exec(c.silentNode, "nft add table ip quiet && nft add chain ip quiet out \"{ type filter "
                                               "hook output priority 0 ; }\" && nft add rule ip quiet out icmp type "
                                               "time-exceeded drop"),
                      0);
        const std::vector<std::string> judge = TracerouteColumn(chain.Target(), 2, c.maxHops);
        ASSERT_EQ(judge.size(), c.silentNode == 5 ? 8u : 5u);
        LoadIcmpService();
        TraceEvents sink;
        RunTrace(chain.Target(), TraceSettings{static_cast<uint8_t>(c.maxHops), 1000, 2}, nullptr, sink, sink.stop);
        UnloadIcmpService();
        EXPECT_EQ(RunColumn(sink.lines), judge) << icmptest::Join(sink.lines);
        EXPECT_EQ(judge[static_cast<std::size_t>(c.silentNode - 1)], "*");
    }
}

TEST(TraceRun, ARefusedSocketIsToldAndAnUnknownHostWritesNothing) {
    ScopedSysctl group("ping_group_range", "1 0");
    ASSERT_TRUE(group.ok());
    for (const char* target : {"127.0.0.1", "no-such-host.invalid"}) {
        SCOPED_TRACE(target);
        const std::string result = RunInChild(
            [&] {
                LoadIcmpService();
                TraceEvents sink;
                RunTrace(target, TraceSettings{30, 500, 1}, nullptr, sink, sink.stop);
                UnloadIcmpService();
                return icmptest::Join(sink.lines) + "end";
            },
            true);
        EXPECT_EQ(result, std::string(target) == "127.0.0.1" ? "refused\nend" : "end");
    }
}

// ---------------------------------------------------------------------------
// IPv6: hop limits from 1 up through three namespaces.

// The hop addresses Debian's traceroute finds over ICMPv6 echo.
std::vector<std::string> Traceroute6Hops(const std::string& target) {
    const std::string out =
        testsupport::ShellOutput("traceroute -6 -I -n -q 1 -w 2 -m 5 " + target + " 2>/dev/null");
    std::vector<std::string> hops;
    for (const std::string& line : Lines(out)) {
        std::istringstream in(line);
        int number = 0;
        std::string address;
        if (in >> number >> address) hops.push_back(address);
    }
    return hops;
}

TEST(RealRoute6, ThreeNamespacesOnEitherSocketAsTracerouteSees) {
    ScopedSysctl group{"ping_group_range", "65534 65534"};
    ASSERT_TRUE(group.ok());
    icmptest::Ipv6Chain chain(1, 3);
    ASSERT_TRUE(chain.ok());
    const std::vector<std::string> judge = Traceroute6Hops(chain.Target());
    ASSERT_THAT(judge, ElementsAre(chain.Node(1), chain.Node(2), chain.Node(3)));
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket, user nobody" : "raw socket, root");
        const std::vector<std::string> lines =
            Lines(RunInChild([&] { return TraceLines(chain.Target(), 2000, 3); }, dropRoot));
        ASSERT_EQ(lines.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            // The first router has a name here; the others have none.
            std::istringstream in(lines[i]);
            std::string address, name;
            uint32_t min = 0, avg = 0, max = 0;
            in >> address >> name >> min >> avg >> max;
            EXPECT_EQ(address, judge[i]);
            EXPECT_EQ(name, i == 0 ? "[router6.test]" : "[???]");
            EXPECT_LE(min, avg);
            EXPECT_LE(avg, max);
            EXPECT_LT(max, 1000u);
        }
        EXPECT_EQ(lines[3], "ok 9");
    }
    // The page's run: every hop in fd00:1::/32 takes its country and a map
    // point from the IPv6 ranges, as IPv4 hops do from theirs.
    const std::shared_ptr<WorldMapData> countries = TestCountries();
    ASSERT_TRUE(countries);
    LoadIcmpService();
    TraceEvents sink;
    RunTrace(chain.Target(), TraceSettings{30, 2000, 1}, countries.get(), sink, sink.stop);
    UnloadIcmpService();
    ASSERT_EQ(sink.lines.size(), 6u) << icmptest::Join(sink.lines);
    EXPECT_EQ(sink.lines[0].rfind("row " + chain.Node(1) + " [router6.test] | 1: ", 0), 0u) << sink.lines[0];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sink.lines[3 + i], "country " + std::to_string(i) + " ZZ Testland");
    EXPECT_EQ(countries->MapPoints().size(), 3u);
}

TEST(RealRoute6, ASilentRouterGivesATimeOutHopAndTheRunCountriesFromTheIpv6Ranges) {
    ScopedSysctl group{"ping_group_range", "65534 65534"};
    ASSERT_TRUE(group.ok());
    icmptest::Ipv6Chain chain(2, 2);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.Exec(1, "nft add table ip6 quiet && nft add chain ip6 quiet out \"{ type filter hook output "
                            "priority 0 ; }\" && nft add rule ip6 quiet out icmpv6 type time-exceeded drop"),
              0);
    const std::shared_ptr<WorldMapData> countries = TestCountries();
    ASSERT_TRUE(countries);
    for (bool dropRoot : {false, true}) {
        SCOPED_TRACE(dropRoot ? "datagram socket" : "raw socket");
        const std::string result = RunInChild(
            [&] {
                LoadIcmpService();
                TraceEvents sink;
                RunTrace(chain.Target(), TraceSettings{30, 300, 2}, countries.get(), sink, sink.stop);
                UnloadIcmpService();
                return icmptest::Join(sink.lines);
            },
            dropRoot);
        const std::vector<std::string> lines = Lines(result);
        ASSERT_EQ(lines.size(), 4u) << result;
        EXPECT_EQ(lines[0], "row :: [???] | 1: time-out | * | *");
        EXPECT_THAT(lines[1], testing::MatchesRegex("row " + chain.Target() +
                                                    " \\[\\?\\?\\?\\] \\| 2: [0-9]+ms/[0-9]+ms/[0-9]+ms \\| \\* \\| \\*"));
        // The silent hop and fd00:2::/32, in a gap of the ranges, have no
        // country.
        EXPECT_EQ(lines[2], "country 0 - -");
        EXPECT_EQ(lines[3], "country 1 - -");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Names of this network: the routers' first addresses have one.
    std::string hosts = "127.0.0.1 localhost\n";
    for (int n = 1; n <= 30; ++n) hosts += "10.201." + std::to_string(n) + ".2 router.test\n";
    hosts += "fd00:1:1::2 router6.test\n";
    std::string why;
    if (!testsupport::EnterPrivateNetworkWithFiles(hosts, &why)) {
        std::fprintf(stderr, "no network of the test's own: %s\n", why.c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
