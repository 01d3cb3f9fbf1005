// The decoders on crafted frames: the cases real traffic rarely shows, and
// frames cut short before each field.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/FrameDecoder.h"
#include "tests/capture/CraftedFrames.h"

using namespace crafted;

namespace {

struct Columns {
    std::string frameType, protocol, source, destination, information;
};

Columns Decode(const Bytes& frame) {
    FrameRecord r;
    DecodeFrame(frame.data(), frame.size(), r);
    return {r.frameType, r.protocol, r.source, r.destination, r.information};
}

struct Case {
    const char* name;
    Bytes frame;
    Columns want;
};

const Bytes kTcpSynAck = Ipv4(6, {10, 0, 0, 2}, {10, 0, 0, 1}, Tcp(51000, 80, 0x12));

TEST(FrameDecoder, CraftedFramesGiveTheTabledColumns) {
    const Case cases[] = {
        {"tcp syn ack", kTcpSynAck, {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
        {"tcp all eight flags", Ipv4(6, {1, 2, 3, 4}, {5, 6, 7, 8}, Tcp(1, 65535, 0xFF)),
         {"IP", "TCP", "1.2.3.4:1", "5.6.7.8:65535", "FIN SYN RST PUSH ACK URG ECE CWR "}},
        {"tcp no flags", Ipv4(6, {1, 2, 3, 4}, {5, 6, 7, 8}, Tcp(0, 0, 0)), {"IP", "TCP", "1.2.3.4:0", "5.6.7.8:0", ""}},
        {"tcp behind a 60-byte header", Ipv4(6, {1, 2, 3, 4}, {5, 6, 7, 8}, Tcp(8080, 443, 0x10), 15),
         {"IP", "TCP", "1.2.3.4:8080", "5.6.7.8:443", "ACK "}},
        {"udp", Ipv4(17, {192, 168, 1, 5}, {255, 255, 255, 255}, Udp(68, 67)),
         {"IP", "UDP", "192.168.1.5:68", "255.255.255.255:67", ""}},
        {"icmp echo request", Ipv4(1, {127, 0, 0, 1}, {127, 0, 0, 1}, {8, 0}),
         {"IP", "ICMP", "127.0.0.1", "127.0.0.1", "Echo Request"}},
        {"icmp router selection", Ipv4(1, {1, 1, 1, 1}, {2, 2, 2, 2}, {10, 0}),
         {"IP", "ICMP", "1.1.1.1", "2.2.2.2", "Router  Selection"}},
        {"icmp type 7", Ipv4(1, {1, 1, 1, 1}, {2, 2, 2, 2}, {7, 0}),
         {"IP", "ICMP", "1.1.1.1", "2.2.2.2", "ICMP Unknown Message"}},
        {"igmp type 0", Ipv4(2, {1, 1, 1, 1}, {224, 0, 0, 1}, {0}), {"IP", "IGMP", "1.1.1.1", "224.0.0.1", "Unknown"}},
        {"igmp type 40", Ipv4(2, {1, 1, 1, 1}, {224, 0, 0, 1}, {40}),
         {"IP", "IGMP", "1.1.1.1", "224.0.0.1", "Group Specific Message"}},
        {"igmp v2 report", Ipv4(2, {1, 1, 1, 1}, {224, 0, 0, 1}, {22}),
         {"IP", "IGMP", "1.1.1.1", "224.0.0.1", "IGMPv2 Membership Report. "}},
        {"igmp query", Ipv4(2, {1, 1, 1, 1}, {224, 0, 0, 1}, {17}),
         {"IP", "IGMP", "1.1.1.1", "224.0.0.1", "Group Membership Query."}},
        {"ip protocol 36", Ipv4(36, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0}),
         {"IP", "Unknown", "1.1.1.1", "2.2.2.2", "Protocol Type: [36]"}},
        {"ip protocol 47", Ipv4(47, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0}),
         {"IP", "Unknown", "1.1.1.1", "2.2.2.2", "Protocol Type: [47]"}},
        {"ip protocol 35", Ipv4(35, {1, 1, 1, 1}, {2, 2, 2, 2}), {"IP", "IDPR", "1.1.1.1", "2.2.2.2", "Protocol Type: [35]"}},
        {"ip protocol 0", Ipv4(0, {1, 1, 1, 1}, {2, 2, 2, 2}), {"IP", "[Reserved]", "1.1.1.1", "2.2.2.2", "Protocol Type: [0]"}},
        {"ip protocol 255", Ipv4(255, {1, 1, 1, 1}, {2, 2, 2, 2}),
         {"IP", "Unknown", "1.1.1.1", "2.2.2.2", "Protocol Type: [255]"}},
        {"arp request", Arp(1, {10, 1, 1, 1}, {10, 1, 1, 2}), {"ARP", "ARP", "10.1.1.1", "10.1.1.2", "ARP Request frame"}},
        {"arp reply", Arp(2, {10, 1, 1, 2}, {10, 1, 1, 1}), {"ARP", "ARP", "10.1.1.2", "10.1.1.1", "ARP Reply frame"}},
        {"rarp request", Arp(3, {0, 0, 0, 0}, {1, 2, 3, 4}), {"ARP", "ARP", "0.0.0.0", "1.2.3.4", "RARP Request frame"}},
        {"rarp reply", Arp(4, {9, 9, 9, 9}, {1, 2, 3, 4}), {"ARP", "ARP", "9.9.9.9", "1.2.3.4", "RARP Reply frame"}},
        {"arp operation 5", Arp(5, {10, 1, 1, 1}, {10, 1, 1, 2}), {"ARP", "ARP", "10.1.1.1", "10.1.1.2", ""}},
        // Addresses only where the sizes put them: IPv4 over 6-byte hardware.
        {"arp hardware size 8", ArpSized(1, 0x0800, 8, 4), {"ARP", "ARP", "", "", "ARP Request frame (protocol 0x0800, sizes 8/4)"}},
        {"arp protocol size 16", ArpSized(2, 0x86DD, 6, 16), {"ARP", "ARP", "", "", "ARP Reply frame (protocol 0x86DD, sizes 6/16)"}},
        {"arp of another protocol, sizes 6/4", ArpSized(1, 0x0801, 6, 4), {"ARP", "ARP", "", "", "ARP Request frame (protocol 0x0801, sizes 6/4)"}},
        {"arp sizes 255/255, operation 9", ArpSized(9, 0xFFFF, 255, 255), {"ARP", "ARP", "", "", "ARP frame (protocol 0xFFFF, sizes 255/255)"}},
        {"arp sizes 0/0", ArpSized(1, 0x0800, 0, 0), {"ARP", "ARP", "", "", "ARP Request frame (protocol 0x0800, sizes 0/0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns got = Decode(c.frame);
        EXPECT_EQ(got.frameType, c.want.frameType);
        EXPECT_EQ(got.protocol, c.want.protocol);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.destination, c.want.destination);
        EXPECT_EQ(got.information, c.want.information);
    }
}

TEST(FrameDecoder, OnlyArpIpv4AndIpv6AreReadPastTheEthernetHeader) {
    // Same bytes after the Ethernet header as the TCP SYN ACK frame: a frame
    // of any other type shows its Frame Type and nothing invented.
    const struct {
        uint16_t type;
        const char* name;
    } types[] = {{0x86DD, "IPV6"},      {0x8137, "IPX"},        {0x8035, "REVARP"},  {0x2000, "CDP"},
                 {0x8863, "PPPoE_DISC"}, {0x8864, "PPPoE_SESS"}, {0x0801, "Unknown"}, {0x05DC, "Unknown"},
                 {0x0000, "Unknown"}};
    const Bytes payload(kTcpSynAck.begin() + 14, kTcpSynAck.end());
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        Columns got = Decode(Ethernet(t.type, payload));
        EXPECT_EQ(got.frameType, t.name);
        EXPECT_EQ(got.protocol, "");
        EXPECT_EQ(got.source, "");
        EXPECT_EQ(got.destination, "");
        // IPv6 reads the IPv4 version as a malformed header.
        EXPECT_EQ(got.information, t.type == 0x86DD ? "Malformed IPv6 header: version 4" : "");
    }
}

const Bytes kA6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};      // 2001:db8::1
const Bytes kB6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x0a, 0x0b};  // 2001:db8:0:1::a0b
const Bytes kLinkLocal = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
const Bytes kAllRouters = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Bytes kMldv2 = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16};

TEST(FrameDecoder, Ipv6ColumnsFollowTheExtensionHeadersToTheUpperLayer) {
    const Case cases[] = {
        {"tcp syn", Ipv6(6, kA6, kB6, Tcp(51000, 443, 0x02)),
         {"IPV6", "TCP", "[2001:db8::1]:51000", "[2001:db8:0:1::a0b]:443", "SYN "}},
        {"udp", Ipv6(17, kB6, kA6, Udp(53, 40000)), {"IPV6", "UDP", "[2001:db8:0:1::a0b]:53", "[2001:db8::1]:40000", ""}},
        {"echo request", Ipv6(58, kA6, kB6, {128, 0}), {"IPV6", "ICMPv6", "2001:db8::1", "2001:db8:0:1::a0b", "Echo Request"}},
        {"router solicitation", Ipv6(58, kLinkLocal, kAllRouters, {133, 0}),
         {"IPV6", "ICMPv6", "fe80::211:22ff:fe33:4455", "ff02::2", "Router Solicitation"}},
        {"neighbour advertisement", Ipv6(58, kB6, kA6, {136, 0}),
         {"IPV6", "ICMPv6", "2001:db8:0:1::a0b", "2001:db8::1", "Neighbor Advertisement"}},
        {"packet too big", Ipv6(58, kB6, kA6, {2, 0}), {"IPV6", "ICMPv6", "2001:db8:0:1::a0b", "2001:db8::1", "Packet Too Big"}},
        {"icmpv6 type 200", Ipv6(58, kB6, kA6, {200, 0}),
         {"IPV6", "ICMPv6", "2001:db8:0:1::a0b", "2001:db8::1", "ICMPv6 Unknown Message"}},
        {"hop-by-hop then MLDv2 report", Ipv6(0, kLinkLocal, kMldv2, Extension(58, 0, {143, 0})),
         {"IPV6", "ICMPv6", "fe80::211:22ff:fe33:4455", "ff02::16", "Multicast Listener Report v2"}},
        {"routing and destination options then tcp",
         Ipv6(43, kA6, kB6, Extension(60, 2, Extension(6, 0, Tcp(80, 1234, 0x11)))),
         {"IPV6", "TCP", "[2001:db8::1]:80", "[2001:db8:0:1::a0b]:1234", "FIN ACK "}},
        {"first fragment keeps its ports", Ipv6(44, kA6, kB6, Fragment6(17, 0, true, Udp(5000, 6000))),
         {"IPV6", "UDP", "[2001:db8::1]:5000", "[2001:db8:0:1::a0b]:6000", ""}},
        {"later fragment has no ports", Ipv6(44, kA6, kB6, Fragment6(17, 1448, true, Udp(5000, 6000))),
         {"IPV6", "UDP", "2001:db8::1", "2001:db8:0:1::a0b", "Fragment, offset 1448"}},
        {"last fragment behind hop-by-hop", Ipv6(0, kA6, kB6, Extension(44, 0, Fragment6(58, 2896, false, {128, 0}))),
         {"IPV6", "ICMPv6", "2001:db8::1", "2001:db8:0:1::a0b", "Fragment, offset 2896"}},
        {"no next header", Ipv6(59, kA6, kB6), {"IPV6", "Unknown", "2001:db8::1", "2001:db8:0:1::a0b", "Protocol Type: [59]"}},
        {"ipv4 in ipv6", Ipv6(4, kA6, kB6, Bytes(20, 0)), {"IPV6", "IP", "2001:db8::1", "2001:db8:0:1::a0b", "Protocol Type: [4]"}},
        {"version 4 in an IPv6 frame", Cut(Ethernet(0x86DD, Bytes(kTcpSynAck.begin() + 14, kTcpSynAck.end())), 60),
         {"IPV6", "", "", "", "Malformed IPv6 header: version 4"}},
        // The widest address column: 39 characters, brackets and a 5-digit port.
        {"widest addresses", Ipv6(6, Bytes(16, 0xff), Bytes(16, 0xab), Tcp(65535, 65535, 0)),
         {"IPV6", "TCP", "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535",
          "[abab:abab:abab:abab:abab:abab:abab:abab]:65535", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns got = Decode(c.frame);
        EXPECT_EQ(got.frameType, c.want.frameType);
        EXPECT_EQ(got.protocol, c.want.protocol);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.destination, c.want.destination);
        EXPECT_EQ(got.information, c.want.information);
    }
}

TEST(FrameDecoder, Ipv6AddressTextsAreThoseOfInetNtop) {
    // inet_ntop is the judge of the compressed form: the edge cases of the
    // zero runs and the embedded IPv4 forms, then addresses made of random
    // mixes of zero and non-zero groups.
    std::vector<Bytes> addresses;
    const char* texts[] = {"::", "::1", "1::", "1:0:2::3", "1::2:0:3", "1:0:0:2:0:0:0:3", "1:0:0:2:0:0:3:4",
                           "0:1:2:3:4:5:6:7", "1:2:3:4:5:6:7:0", "1:2:3:4:0:6:7:8", "::ffff:192.0.2.1",
                           "::192.0.2.1", "::ffff:0:1", "64:ff9b::192.0.2.1", "::1:0:0:0:1", "fe80::1:2"};
    for (const char* t : texts) {
        Bytes a(16);
        ASSERT_EQ(inet_pton(AF_INET6, t, a.data()), 1) << t;
        addresses.push_back(a);
    }
    std::mt19937 random(18);
    for (int i = 0; i < 2000; ++i) {
        Bytes a(16);
        for (int g = 0; g < 8; ++g) {
            const unsigned v = random() % 3 == 0 ? 0 : random() % 4 == 0 ? random() % 16 : random() & 0xFFFF;
            a[2 * g] = uint8_t(v >> 8), a[2 * g + 1] = uint8_t(v);
        }
        addresses.push_back(a);
    }
    for (const Bytes& a : addresses) {
        char want[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, a.data(), want, sizeof want), nullptr);
        Columns got = Decode(Ipv6(58, a, kA6, {128, 0}));
        EXPECT_EQ(got.source, want);
    }
}

TEST(FrameDecoder, Ipv4FragmentsAfterTheFirstHaveNoTransportHeader) {
    // The payload of a later fragment is data: its first bytes are no ports
    // or flags.
    const Bytes http = Ipv4(6, {10, 0, 0, 2}, {10, 0, 0, 1}, {'G', 'E', 'T', ' ', '/', 'i', 'n', 'd', 'e', 'x', '.', 'h', 't', 'm'});
    const Case cases[] = {
        {"first fragment", Fragment4(kTcpSynAck, 0, true), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
        {"middle fragment", Fragment4(http, 1480, true), {"IP", "TCP", "10.0.0.2", "10.0.0.1", "Fragment, offset 1480"}},
        {"last fragment", Fragment4(http, 65528, false), {"IP", "TCP", "10.0.0.2", "10.0.0.1", "Fragment, offset 65528"}},
        {"later icmp fragment", Fragment4(Ipv4(1, {1, 1, 1, 1}, {2, 2, 2, 2}, {8, 0}), 8, false),
         {"IP", "ICMP", "1.1.1.1", "2.2.2.2", "Fragment, offset 8"}},
        {"don't fragment is no fragment", [] {
             Bytes f = kTcpSynAck;
             f[20] = 0x40;
             return f;
         }(),
         {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns got = Decode(c.frame);
        EXPECT_EQ(got.protocol, c.want.protocol);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.destination, c.want.destination);
        EXPECT_EQ(got.information, c.want.information);
    }
}

TEST(FrameDecoder, MalformedIpv4HeadersAreNotRead) {
    auto with = [](Bytes f, size_t at, uint8_t v) {
        f[at] = v;
        return f;
    };
    auto total = [](Bytes f, uint16_t n) {
        f[16] = uint8_t(n >> 8), f[17] = uint8_t(n);
        return f;
    };
    const Case cases[] = {
        {"version 6", with(kTcpSynAck, 14, 0x65), {"IP", "", "", "", "Malformed IPv4 header: version 6"}},
        {"header length 16", with(kTcpSynAck, 14, 0x44), {"IP", "", "", "", "Malformed IPv4 header: length 16 bytes"}},
        {"header length 0", with(kTcpSynAck, 14, 0x40), {"IP", "", "", "", "Malformed IPv4 header: length 0 bytes"}},
        {"total length below the header", total(Ipv4(6, {1, 1, 1, 1}, {2, 2, 2, 2}, Tcp(1, 2, 2), 6), 20),
         {"IP", "", "", "", "Malformed IPv4 header: total length 20 below header length 24"}},
        // What a capture of a segmentation-offloaded packet shows.
        {"total length 0", total(kTcpSynAck, 0), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
        {"total length equal to the header", total(kTcpSynAck, 20), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
        {"tagged version 0", Tagged(with(kTcpSynAck, 14, 0x05), 7), {"IP", "", "", "", "VLAN 7, Malformed IPv4 header: version 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns got = Decode(c.frame);
        EXPECT_EQ(got.frameType, c.want.frameType);
        EXPECT_EQ(got.protocol, c.want.protocol);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.destination, c.want.destination);
        EXPECT_EQ(got.information, c.want.information);
    }
}

TEST(FrameDecoder, VlanTagsAreSteppedOverAndTheirIdsShown) {
    const Bytes ping = Ipv4(1, {192, 168, 5, 1}, {192, 168, 5, 2}, {8, 0});
    const Case cases[] = {
        {"802.1Q ping", Tagged(ping, 100), {"IP", "ICMP", "192.168.5.1", "192.168.5.2", "VLAN 100, Echo Request"}},
        {"802.1ad over 802.1Q tcp", Tagged(Tagged(kTcpSynAck, 2001), 200, 0x88A8),
         {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "VLAN 200/2001, SYN ACK "}},
        {"two 802.1Q tags, udp", Tagged(Tagged(Ipv4(17, {1, 1, 1, 1}, {2, 2, 2, 2}, Udp(7, 9)), 4095), 1),
         {"IP", "UDP", "1.1.1.1:7", "2.2.2.2:9", "VLAN 1/4095"}},
        {"0x9100 outer tag", Tagged(Tagged(ping, 5), 6, 0x9100), {"IP", "ICMP", "192.168.5.1", "192.168.5.2", "VLAN 6/5, Echo Request"}},
        {"tagged ipv6", Tagged(Ipv6(58, kA6, kB6, {129, 0}), 10),
         {"IPV6", "ICMPv6", "2001:db8::1", "2001:db8:0:1::a0b", "VLAN 10, Echo Reply"}},
        {"tagged arp", Tagged(Arp(1, {10, 1, 1, 1}, {10, 1, 1, 2}), 3),
         {"ARP", "ARP", "10.1.1.1", "10.1.1.2", "VLAN 3, ARP Request frame"}},
        {"tagged IPX", Tagged(Ethernet(0x8137, Bytes(30, 0)), 42), {"IPX", "", "", "", "VLAN 42"}},
        // A third tag is not stepped over: its type names the frame.
        {"three tags", Tagged(Tagged(Tagged(ping, 1), 2), 3), {"8021Q", "", "", "", "VLAN 3/2"}},
        {"tag without the type after it", Cut(Tagged(ping, 100), 17), {"8021Q", "", "", "", ""}},
        {"tag and type, nothing more", Cut(Tagged(ping, 100), 18), {"IP", "", "", "", "VLAN 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* exact = new uint8_t[c.frame.size()];
        std::memcpy(exact, c.frame.data(), c.frame.size());
        FrameRecord r;
        DecodeFrame(exact, c.frame.size(), r);
        delete[] exact;
        EXPECT_STREQ(r.frameType, c.want.frameType.c_str());
        EXPECT_STREQ(r.protocol, c.want.protocol.c_str());
        EXPECT_STREQ(r.source, c.want.source.c_str());
        EXPECT_STREQ(r.destination, c.want.destination.c_str());
        EXPECT_STREQ(r.information, c.want.information.c_str());
    }
}

// TCP behind hop-by-hop (at 54) and a first fragment header (at 62); ports
// at 70, flags at 83.
const Bytes kTcp6 = Ipv6(0, kA6, kB6, Extension(44, 0, Fragment6(6, 0, true, Tcp(80, 443, 0x04))));

TEST(FrameDecoder, ShortFramesLeaveTheColumnsWhoseFieldsAreMissingEmpty) {
    // Each length cuts the frame right before (or inside) a field.
    const Bytes tcp = kTcpSynAck;  // 14 + 20 + 20 bytes; flags at 47
    const Case cases[] = {
        {"empty", {}, {"", "", "", "", ""}},
        {"no type", Cut(tcp, 13), {"", "", "", "", ""}},
        {"type only", Cut(tcp, 14), {"IP", "", "", "", ""}},
        {"no protocol byte", Cut(tcp, 23), {"IP", "", "", "", ""}},
        {"protocol, no source", Cut(tcp, 29), {"IP", "TCP", "", "", ""}},
        {"source, no destination", Cut(tcp, 33), {"IP", "TCP", "10.0.0.2", "", ""}},
        {"addresses, no ports", Cut(tcp, 34), {"IP", "TCP", "10.0.0.2", "10.0.0.1", ""}},
        {"source port only", Cut(tcp, 36), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1", ""}},
        {"ports, no flags", Cut(tcp, 47), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", ""}},
        {"flags", Cut(tcp, 48), {"IP", "TCP", "10.0.0.2:51000", "10.0.0.1:80", "SYN ACK "}},
        {"icmp without type", Cut(Ipv4(1, {1, 1, 1, 1}, {2, 2, 2, 2}, {8}), 34), {"IP", "ICMP", "1.1.1.1", "2.2.2.2", ""}},
        {"igmp without type", Cut(Ipv4(2, {1, 1, 1, 1}, {2, 2, 2, 2}, {8}), 34), {"IP", "IGMP", "1.1.1.1", "2.2.2.2", ""}},
        {"header length past the end", Cut(Ipv4(6, {1, 1, 1, 1}, {2, 2, 2, 2}, Tcp(1, 2, 2), 15), 60),
         {"IP", "TCP", "1.1.1.1", "2.2.2.2", ""}},
        {"arp without operation", Cut(Arp(1, {1, 1, 1, 1}, {2, 2, 2, 2}), 21), {"ARP", "ARP", "", "", ""}},
        {"arp without sender", Cut(Arp(1, {1, 1, 1, 1}, {2, 2, 2, 2}), 31), {"ARP", "ARP", "", "", "ARP Request frame"}},
        {"arp without target", Cut(Arp(1, {1, 1, 1, 1}, {2, 2, 2, 2}), 41),
         {"ARP", "ARP", "1.1.1.1", "", "ARP Request frame"}},
        {"ipv6 version only", Cut(kTcp6, 15), {"IPV6", "", "", "", ""}},
        {"ipv6 no next header byte", Cut(kTcp6, 20), {"IPV6", "", "", "", ""}},
        {"ipv6 no source", Cut(kTcp6, 37), {"IPV6", "", "", "", ""}},
        {"ipv6 source, no destination", Cut(kTcp6, 53), {"IPV6", "", "2001:db8::1", "", ""}},
        {"ipv6 hop-by-hop cut", Cut(kTcp6, 55), {"IPV6", "", "2001:db8::1", "2001:db8:0:1::a0b", ""}},
        {"ipv6 fragment header cut", Cut(kTcp6, 65), {"IPV6", "", "2001:db8::1", "2001:db8:0:1::a0b", ""}},
        {"ipv6 hop-by-hop longer than the frame", Cut(Ipv6(0, kA6, kB6, Extension(6, 5, Tcp(1, 2, 3))), 60),
         {"IPV6", "TCP", "2001:db8::1", "2001:db8:0:1::a0b", ""}},
        {"ipv6 addresses, no ports", Cut(kTcp6, 71), {"IPV6", "TCP", "2001:db8::1", "2001:db8:0:1::a0b", ""}},
        {"ipv6 source port only", Cut(kTcp6, 73), {"IPV6", "TCP", "[2001:db8::1]:80", "2001:db8:0:1::a0b", ""}},
        {"ipv6 ports, no flags", Cut(kTcp6, 83), {"IPV6", "TCP", "[2001:db8::1]:80", "[2001:db8:0:1::a0b]:443", ""}},
        {"ipv6 flags", Cut(kTcp6, 84), {"IPV6", "TCP", "[2001:db8::1]:80", "[2001:db8:0:1::a0b]:443", "RST "}},
        {"icmpv6 without type", Cut(Ipv6(58, kA6, kB6, {128}), 54), {"IPV6", "ICMPv6", "2001:db8::1", "2001:db8:0:1::a0b", ""}},
        {"ipv4 fragment field cut", Cut(Fragment4(kTcpSynAck, 8, false), 21), {"IP", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the captured length, so that ASan sees any read
        // past it.
        auto* exact = new uint8_t[c.frame.size() ? c.frame.size() : 1];
        if (!c.frame.empty()) std::memcpy(exact, c.frame.data(), c.frame.size());
        FrameRecord r;
        DecodeFrame(exact, c.frame.size(), r);
        delete[] exact;
        EXPECT_STREQ(r.frameType, c.want.frameType.c_str());
        EXPECT_STREQ(r.protocol, c.want.protocol.c_str());
        EXPECT_STREQ(r.source, c.want.source.c_str());
        EXPECT_STREQ(r.destination, c.want.destination.c_str());
        EXPECT_STREQ(r.information, c.want.information.c_str());
    }
}

TEST(FrameDecoder, TablesHoldTheTextsAsTabled) {
    EXPECT_EQ(IcmpMessageNames.count, 16);
    EXPECT_EQ(IgmpMessageNames.count, 14);
    EXPECT_STREQ(FindMessageName(IgmpMessageNames, 19), "DVMRP. ");
    EXPECT_STREQ(FindMessageName(IgmpMessageNames, 38), "Multicast Router Termination. ");
    EXPECT_STREQ(FindMessageName(IcmpMessageNames, 18), "Address Mask Reply");
    EXPECT_EQ(FindMessageName(IcmpMessageNames, 1), nullptr);
    EXPECT_STREQ(IpProtocolName(32), "MERTIT-INP");
    EXPECT_STREQ(IpProtocolName(36), "Unknown");
    EXPECT_STREQ(IpProtocolName(-1), "Unknown");
    EXPECT_STREQ(TcpFlagNames[3], "PUSH ");
    EXPECT_EQ(Icmpv6MessageNames.count, 15);
    EXPECT_STREQ(FindMessageName(Icmpv6MessageNames, 135), "Neighbor Solicitation");
    // DecodeArp writes nothing for a frame that is not ARP.
    FrameRecord r;
    Bytes ip = kTcpSynAck;
    EXPECT_FALSE(DecodeArp(ip.data(), ip.size(), r));
    EXPECT_STREQ(r.source, "");
    EXPECT_STREQ(r.protocol, "");
}

}  // namespace
