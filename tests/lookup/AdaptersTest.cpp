#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lookup/AdapterReport.h"
#include "sys/NetAdapters.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Shell.h"

using netadapters::AdapterFacts;
using testsupport::RunShell;
using testsupport::ShellOutput;

TEST(AdapterTypes, NamesAndLinuxLinkTypes) {
    struct Name {
        unsigned type;
        const char* text;
    } names[] = {{0, "Unknown"},           {1, "Other"},          {6, "Ethernet CSMACD"},
                 {23, "PPP"},              {24, "Software Loopback"}, {54, "Propertiary multiplx"},
                 {65, "CITT V.36"},        {117, "GigaBiteEthernet"}, {132, "Coffee pot"},
                 {144, "IEEE1394 HighPref Ser"}, {145, "TV adapter"}, {146, "Type 146"},
                 {199, "Type 199"}};
    for (const Name& n : names) EXPECT_EQ(n.text, AdapterTypeName(n.type)) << n.type;

    struct Link {
        unsigned short arphrd;
        unsigned type;
    } links[] = {{ARPHRD_ETHER, 6},  {ARPHRD_LOOPBACK, 24}, {ARPHRD_PPP, 23},   {ARPHRD_SLIP, 28},
                 {ARPHRD_FDDI, 15},  {ARPHRD_IEEE80211_RADIOTAP, 71}, {ARPHRD_SIT, 131},
                 {ARPHRD_NONE, 53},  {ARPHRD_IEEE1394, 144}, {ARPHRD_VOID, 1}, {12345, 1}};
    for (const Link& l : links) EXPECT_EQ(l.type, netadapters::IfTypeFromArphrd(l.arphrd)) << l.arphrd;
}

TEST(AdapterReport, ExactLinesForAKnownInterface) {
    AdapterFacts a;
    a.name = "eth0";
    a.identifier = "2";
    a.type = 6;
    const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    std::copy(mac, mac + 6, a.mac);
    a.ipv4 = {{"192.168.1.20", "255.255.255.0"}, {"10.0.0.5", "255.0.0.0"}};
    a.gateway = "192.168.1.1";
    a.dhcpEnabled = true;
    a.dhcpServer = "192.168.1.1";
    EXPECT_EQ("<HTML><BODY><BR><B>Adapter Name:</B><BR>eth0<BR><B>Adapter ID:</B><BR>2<BR>"
              "<B>Adapter Type:</B><BR>Ethernet CSMACD<BR><B>MAC Address:</B><BR>00:1A:2B:C3:D4:EF<BR>"
              "<B>Net Address(es):</B><BR>192.168.1.20<BR>10.0.0.5<BR><B>IP Mask Address:</B><BR>255.255.255.0"
              "<BR><B>Gateway Address:</B><BR>192.168.1.1<BR><B>Wins Server Address:</B><BR>N/A"
              "<BR><B>DHCP Server:</B><BR>192.168.1.1</BODY></HTML>",
              AdapterReport(a));

    // No gateway, no lease; IPv6 after the fixed lines; names escaped.
    a.name = "a<b&c>\"";
    a.gateway.clear();
    a.dhcpEnabled = false;
    a.dhcpServer.clear();
    a.ipv6 = {"fd00::2/64", "fe80::1/64"};
    EXPECT_EQ("<HTML><BODY><BR><B>Adapter Name:</B><BR>a&lt;b&amp;c&gt;&quot;<BR><B>Adapter ID:</B><BR>2<BR>"
              "<B>Adapter Type:</B><BR>Ethernet CSMACD<BR><B>MAC Address:</B><BR>00:1A:2B:C3:D4:EF<BR>"
              "<B>Net Address(es):</B><BR>192.168.1.20<BR>10.0.0.5<BR><B>IP Mask Address:</B><BR>255.255.255.0"
              "<BR><B>Gateway Address:</B><BR>N/A<BR><B>Wins Server Address:</B><BR>N/A"
              "<BR><B>DHCP Server:</B><BR>N/A<BR><B>IPv6 Address(es):</B><BR>fd00::2/64<BR>fe80::1/64<BR>"
              "</BODY></HTML>",
              AdapterReport(a));
}

TEST(AdapterReport, TheZeroedRecordWhenNothingCanBeRead) {
    EXPECT_EQ("<HTML><BODY><BR><B>Adapter Name:</B><BR><BR><B>Adapter ID:</B><BR><BR>"
              "<B>Adapter Type:</B><BR>Unknown<BR><B>MAC Address:</B><BR>00:00:00:00:00:00<BR>"
              "<B>Net Address(es):</B><BR><BR><B>IP Mask Address:</B><BR>"
              "<BR><B>Gateway Address:</B><BR>N/A<BR><B>Wins Server Address:</B><BR>N/A"
              "<BR><B>DHCP Server:</B><BR>N/A</BODY></HTML>",
              AdapterReport(ZeroedAdapter()));
}

TEST(AdapterFacts, DefaultGatewayOfEachInterface) {
    // /proc/net/route prints each address as the integer it holds in
    // network order (little-endian here): 0101A8C0 is 192.168.1.1.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0202A8C0\t0003\t0\t0\t20\t00000000\t0\t0\t0\n"
        "down0\t00000000\t0103A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
        "net0\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n";
    struct Case {
        const char* iface;
        const char* gateway;
    } cases[] = {{"eth0", "192.168.1.1"}, {"wlan0", "192.168.2.2"}, {"down0", ""}, {"net0", ""}, {"eth", ""}};
    for (const Case& c : cases) EXPECT_EQ(c.gateway, netadapters::DefaultGatewayFromRouteTable(table, c.iface)) << c.iface;
    EXPECT_EQ("", netadapters::DefaultGatewayFromRouteTable("", "eth0"));
    EXPECT_EQ("", netadapters::DefaultGatewayFromRouteTable("head\nbroken line\neth0 0 0\n", "eth0"));
}

TEST(AdapterFacts, DhcpServerOnlyFromALeaseOfTheCurrentAddress) {
    const std::string dhclient =
        "default-duid \"\\000\\001\";\n"
        "lease {\n  interface \"eth0\";\n  fixed-address 192.168.1.20;\n"
        "  option subnet-mask 255.255.255.0;\n  option dhcp-lease-time 600;\n"
        "  option dhcp-server-identifier 192.168.1.1;\n  renew 0 2026/12/13 01:00:00;\n}\n"
        "lease {\n  interface \"eth0\";\n  fixed-address 192.168.1.20;\n"
        "  option dhcp-server-identifier 192.168.1.254;\n}\n"
        "lease {\n  interface \"wlan0\";\n  fixed-address 10.1.1.9;\n  option dhcp-server-identifier 10.1.1.1;\n}\n"
        "lease {\n  interface \"eth0\";\n  fixed-address 172.16.0.9;\n  option dhcp-server-identifier 172.16.0.1;\n}\n"
        "lease {\n  interface \"eth0\"";  // cut short
    using netadapters::DhcpServerFromDhclientLeases;
    EXPECT_EQ("192.168.1.254", DhcpServerFromDhclientLeases(dhclient, "eth0", {"192.168.1.20"}));
    EXPECT_EQ("172.16.0.1", DhcpServerFromDhclientLeases(dhclient, "eth0", {"172.16.0.9", "192.168.1.20"}));
    EXPECT_EQ("10.1.1.1", DhcpServerFromDhclientLeases(dhclient, "wlan0", {"10.1.1.9"}));
    EXPECT_EQ("", DhcpServerFromDhclientLeases(dhclient, "wlan0", {"10.1.1.10"}));  // an old lease
    EXPECT_EQ("", DhcpServerFromDhclientLeases(dhclient, "eth1", {"192.168.1.20"}));
    EXPECT_EQ("", DhcpServerFromDhclientLeases("lease { interface \"eth0\"; fixed-address 1.2.3.4; "
                                               "option dhcp-server-identifier <b>; }",
                                               "eth0", {"1.2.3.4"}));

    using netadapters::DhcpServerFromKeyValueLease;
    const std::string networkd = "# This is private data. Do not parse.\nADDRESS=192.168.5.7\nNETMASK=255.255.255.0\n"
                                 "ROUTER=192.168.5.1\nSERVER_ADDRESS=192.168.5.2\nLIFETIME=3600\n";
    EXPECT_EQ("192.168.5.2", DhcpServerFromKeyValueLease(networkd, {"192.168.5.7"}));
    EXPECT_EQ("", DhcpServerFromKeyValueLease(networkd, {"192.168.5.8"}));
    EXPECT_EQ("", DhcpServerFromKeyValueLease("ADDRESS=192.168.5.7\n", {"192.168.5.7"}));
    EXPECT_EQ("", DhcpServerFromKeyValueLease("", {}));
}

// Interfaces made in a network namespace of this test process, read back
// and compared with what `ip` says of them.
class AdaptersInNamespace : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(testsupport::EnterPrivateNetwork(&why)) << why;
        std::string batch =
            "link add tv0 type veth peer name tv1\n"
            "addr add 10.77.0.2/24 dev tv0\n"
            "addr add 10.77.0.3/24 dev tv0\n"
            "addr add fd00:77::2/64 dev tv0 nodad\n"
            "link set tv0 up\n"
            "link set tv1 up\n"
            "route add default via 10.77.0.1 dev tv0\n"
            "link add tvbare type bridge\n"
            "link add tv<&x type veth peer name tvpeer\n"
            "addr add 10.78.0.1/16 dev tv<&x\n"
            "link add tvmany type bridge\n"
            // An alias as ifupdown makes it: a labelled address, on a link
            // without IPv6 (whose entries would carry the link's own name).
            "link add tvlab type veth peer name tvlabpeer\n"
            "link set tvlab addrgenmode none\n"
            "addr add 10.81.0.2/24 dev tvlab\n"
            "addr add 10.81.0.9/24 dev tvlab label tvlab:1\n"
            "link set tvlab up\n"
            "link set tvlabpeer up\n"
            "route add default via 10.81.0.1 dev tvlab metric 50\n";
        for (int i = 0; i < 300; ++i)
            batch += "addr add 10.79." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) + "/32 dev tvmany\n";
        std::ofstream("/tmp/tarvelo-adapters-" + std::to_string(getpid()) + ".batch") << batch;
        ASSERT_EQ(0, RunShell("ip -batch /tmp/tarvelo-adapters-" + std::to_string(getpid()) + ".batch"));
        std::remove(("/tmp/tarvelo-adapters-" + std::to_string(getpid()) + ".batch").c_str());
    }

    static const AdapterFacts* Find(const std::vector<AdapterFacts>& list, const std::string& name) {
        for (const AdapterFacts& a : list)
            if (a.name == name) return &a;
        return nullptr;
    }

    // `ip -j` output turned into lines by jq.
    static std::vector<std::string> Lines(const std::string& command) {
        std::istringstream in(ShellOutput(command));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
};

TEST_F(AdaptersInNamespace, EveryInterfaceAsIpSeesIt) {
    std::vector<AdapterFacts> adapters;
    std::string error;
    ASSERT_TRUE(netadapters::ReadAdapters(adapters, &error)) << error;

    // Every link, in index order, with ip's index as the identifier.
    std::vector<std::string> links = Lines("ip -j link show | jq -r '.[] | \"\\(.ifindex) \\(.ifname)\"'");
    ASSERT_EQ(links.size(), adapters.size());
    for (std::size_t i = 0; i < links.size(); ++i)
        EXPECT_EQ(links[i], adapters[i].identifier + " " + adapters[i].name);

    for (const AdapterFacts& a : adapters) {
        SCOPED_TRACE(a.name);
        // Addresses in ip's order; the mask from the prefix length.
        std::vector<std::string> v4 = Lines("ip -j -4 addr show dev '" + a.name +
                                            "' | jq -r '.[].addr_info[] | \"\\(.local)/\\(.prefixlen)\"'");
        ASSERT_EQ(v4.size(), a.ipv4.size());
        for (std::size_t i = 0; i < v4.size(); ++i) {
            const int prefix = std::stoi(v4[i].substr(v4[i].find('/') + 1));
            const uint32_t m = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
            const std::string mask = std::to_string(m >> 24) + "." + std::to_string((m >> 16) & 255) + "." +
                                     std::to_string((m >> 8) & 255) + "." + std::to_string(m & 255);
            EXPECT_EQ(v4[i], a.ipv4[i].address + "/" + std::to_string(prefix));
            EXPECT_EQ(mask, a.ipv4[i].mask);
        }
        std::vector<std::string> v6 = Lines("ip -j -6 addr show dev '" + a.name +
                                            "' | jq -r '.[].addr_info[] | \"\\(.local)/\\(.prefixlen)\"'");
        std::vector<std::string> ours = a.ipv6;
        std::sort(v6.begin(), v6.end());
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(v6, ours);
        // Hardware address as ip shows it (lo's is all zeros).
        std::string mac = ShellOutput("ip -j link show dev '" + a.name + "' | jq -r '.[0].address'");
        mac.erase(mac.find_last_not_of('\n') + 1);
        char ours6[32];
        std::snprintf(ours6, sizeof ours6, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1], a.mac[2], a.mac[3],
                      a.mac[4], a.mac[5]);
        EXPECT_EQ(mac, ours6);
        // The default gateway through this interface, from ip's route table.
        std::string gw = ShellOutput("ip -j route show default dev '" + a.name + "' | jq -r '.[0].gateway // empty'");
        gw.erase(gw.find_last_not_of('\n') + 1);
        EXPECT_EQ(gw, a.gateway);
        EXPECT_FALSE(a.dhcpEnabled);
    }

    const AdapterFacts* lo = Find(adapters, "lo");
    const AdapterFacts* veth = Find(adapters, "tv0");
    const AdapterFacts* bare = Find(adapters, "tvbare");
    const AdapterFacts* odd = Find(adapters, "tv<&x");
    const AdapterFacts* many = Find(adapters, "tvmany");
    ASSERT_TRUE(lo && veth && bare && odd && many);
    EXPECT_EQ(24u, lo->type);
    EXPECT_EQ(6u, veth->type);
    EXPECT_EQ(6u, bare->type);
    ASSERT_EQ(2u, veth->ipv4.size());
    EXPECT_EQ("10.77.0.2", veth->ipv4[0].address);
    EXPECT_EQ("255.255.255.0", veth->ipv4[0].mask);
    EXPECT_EQ("10.77.0.1", veth->gateway);
    EXPECT_NE(veth->ipv6.end(), std::find(veth->ipv6.begin(), veth->ipv6.end(), "fd00:77::2/64"));
    EXPECT_TRUE(bare->ipv4.empty());
    EXPECT_EQ("", bare->gateway);
    EXPECT_EQ(300u, many->ipv4.size());

    // The report of the veth: the fixed lines first, then IPv6.
    const std::string report = AdapterReport(*veth);
    EXPECT_NE(std::string::npos, report.find("<B>Net Address(es):</B><BR>10.77.0.2<BR>10.77.0.3<BR><B>IP Mask"));
    EXPECT_NE(std::string::npos, report.find("<B>Gateway Address:</B><BR>10.77.0.1<BR>"));
    EXPECT_NE(std::string::npos, report.find("fd00:77::2/64<BR>"));
    // A name with HTML characters enters escaped; 300 addresses all fit.
    EXPECT_NE(std::string::npos, AdapterReport(*odd).find("<BR>tv&lt;&amp;x<BR>"));
    const std::string big = AdapterReport(*many);
    EXPECT_GT(big.size(), 4096u);
    EXPECT_NE(std::string::npos, big.find("10.79.1.100<BR><B>IP Mask Address:</B><BR>255.255.255.255<BR>"));
}

// A labelled address is one more address of its interface: the interface
// keeps its name, and its gateway and lease are found under that name.
TEST_F(AdaptersInNamespace, ALabelledAddressStaysWithItsInterface) {
    ASSERT_EQ(Lines("ip -j -4 addr show dev tvlab | jq -r '.[].addr_info[] | \"\\(.local) \\(.label)\"'"),
              (std::vector<std::string>{"10.81.0.2 tvlab", "10.81.0.9 tvlab:1"}));
    const std::string root = "/tmp/tarvelo-label-leases-" + std::to_string(getpid());
    ASSERT_EQ(0, RunShell("mkdir -p " + root + "/var/lib/dhcp"));
    std::ofstream(root + "/var/lib/dhcp/dhclient.tvlab.leases")
        << "lease {\n interface \"tvlab\";\n fixed-address 10.81.0.9;\n option dhcp-server-identifier 10.81.0.1;\n}\n";

    std::vector<AdapterFacts> adapters;
    ASSERT_TRUE(netadapters::ReadAdapters(adapters, nullptr, {root}));
    RunShell("rm -rf " + root);
    for (const AdapterFacts& a : adapters) EXPECT_EQ(std::string::npos, a.name.find(':')) << a.name;
    const AdapterFacts* lab = Find(adapters, "tvlab");
    ASSERT_NE(nullptr, lab);
    ASSERT_EQ(2u, lab->ipv4.size());
    EXPECT_EQ("10.81.0.2", lab->ipv4[0].address);
    EXPECT_EQ("10.81.0.9", lab->ipv4[1].address);
    EXPECT_EQ("255.255.255.0", lab->ipv4[1].mask);
    EXPECT_EQ("10.81.0.1", lab->gateway);
    EXPECT_EQ("10.81.0.1", lab->dhcpServer);
    EXPECT_TRUE(lab->dhcpEnabled);
}

// A lease of a running client is found where that client keeps it, for the
// interface's current address only.
TEST_F(AdaptersInNamespace, DhcpServerFromTheClientsLeaseFiles) {
    const std::string root = "/tmp/tarvelo-leases-" + std::to_string(getpid());
    ASSERT_EQ(0, RunShell("mkdir -p " + root + "/run/systemd/netif/leases " + root + "/var/lib/dhcp " + root +
                          "/var/lib/NetworkManager"));
    const std::string vethIndex = ShellOutput("ip -j link show dev tv0 | jq '.[0].ifindex'");
    std::ofstream(root + "/run/systemd/netif/leases/" + std::to_string(std::stoi(vethIndex)))
        << "ADDRESS=10.77.0.2\nSERVER_ADDRESS=10.77.0.200\n";
    std::ofstream(root + "/var/lib/NetworkManager/internal-1234-tv<&x.lease")
        << "ADDRESS=10.78.0.1\nSERVER_ADDRESS=10.78.0.254\n";
    std::ofstream(root + "/var/lib/dhcp/dhclient.leases")
        << "lease {\n interface \"tvbare\";\n fixed-address 10.80.0.2;\n option dhcp-server-identifier 10.80.0.1;\n}\n"
        << "lease {\n interface \"tvmany\";\n fixed-address 10.79.0.7;\n option dhcp-server-identifier 10.79.0.1;\n}\n";

    std::vector<AdapterFacts> adapters;
    ASSERT_TRUE(netadapters::ReadAdapters(adapters, nullptr, {root}));
    RunShell("rm -rf " + root);
    struct Case {
        const char* name;
        const char* server;
    } cases[] = {{"tv0", "10.77.0.200"}, {"tv<&x", "10.78.0.254"}, {"tvmany", "10.79.0.1"},
                 {"tvbare", ""},  // no address: its old lease is not current
                 {"lo", ""}};
    for (const Case& c : cases) {
        const AdapterFacts* a = Find(adapters, c.name);
        ASSERT_NE(nullptr, a) << c.name;
        EXPECT_EQ(c.server, a->dhcpServer) << c.name;
        EXPECT_EQ(*c.server != 0, a->dhcpEnabled) << c.name;
    }
}
