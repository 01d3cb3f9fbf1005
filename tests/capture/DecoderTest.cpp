// The decoders on crafted frames: the cases real traffic rarely shows, and
// frames cut short before each field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

TEST(FrameDecoder, OtherFrameTypesAreReadAtTheIpv4Offsets) {
    // Same bytes after the Ethernet header as the TCP SYN ACK frame: every
    // type but ARP is decoded as if it were IPv4.
    const struct {
        uint16_t type;
        const char* name;
    } types[] = {{0x86DD, "IPV6"},      {0x8100, "8021Q"},      {0x8137, "IPX"},    {0x8035, "REVARP"},
                 {0x2000, "CDP"},       {0x8863, "PPPoE_DISC"}, {0x8864, "PPPoE_SESS"},
                 {0x0801, "Unknown"},   {0x05DC, "Unknown"},    {0x0000, "Unknown"}};
    const Bytes payload(kTcpSynAck.begin() + 14, kTcpSynAck.end());
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        Columns got = Decode(Ethernet(t.type, payload));
        EXPECT_EQ(got.frameType, t.name);
        EXPECT_EQ(got.protocol, "TCP");
        EXPECT_EQ(got.source, "10.0.0.2:51000");
        EXPECT_EQ(got.destination, "10.0.0.1:80");
        EXPECT_EQ(got.information, "SYN ACK ");
    }
}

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
    // DecodeArp writes nothing for a frame that is not ARP.
    FrameRecord r;
    Bytes ip = kTcpSynAck;
    EXPECT_FALSE(DecodeArp(ip.data(), ip.size(), r));
    EXPECT_STREQ(r.source, "");
    EXPECT_STREQ(r.protocol, "");
}

}  // namespace
