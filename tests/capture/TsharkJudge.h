// tshark as the judge of the Sniffer's columns: the columns a frame should
// show, built from the fields tshark dissects in it (the same rules as
// bench/capture/tshark_agreement.py).
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture/FrameDecoder.h"
#include "tests/support/Shell.h"

namespace tsharkjudge {

using Row = std::map<std::string, std::vector<std::string>>;

inline const std::vector<std::string>& FieldNames() {
    static const std::vector<std::string> names = {
        "frame.protocols", "eth.type",      "vlan.id",           "vlan.etype",        "ieee8021ad.id",
        "ip.version",      "ip.hdr_len",    "ip.len",            "ip.src",            "ip.dst",
        "ip.proto",        "ip.frag_offset", "tcp.srcport",      "tcp.dstport",       "tcp.flags",
        "udp.srcport",     "udp.dstport",   "icmp.type",         "igmp.type",         "arp.src.proto_ipv4",
        "arp.dst.proto_ipv4", "arp.opcode", "ipv6.version",      "ipv6.src",          "ipv6.dst",
        "ipv6.fraghdr.offset", "ipv6.fraghdr.nxt", "icmpv6.type"};
    return names;
}

// tshark's fields for each frame of a file (every occurrence of a field, in
// order), reassembly off so that each fragment is dissected as it is.
inline std::vector<Row> Rows(const std::string& file) {
    std::string cmd = "tshark -r '" + file +
                      "' -n -o ip.defragment:FALSE -o ipv6.defragment:FALSE -T fields -E separator=/t "
                      "-E occurrence=a -E aggregator=,";
    for (const auto& n : FieldNames()) cmd += " -e " + n;
    std::vector<Row> rows;
    std::istringstream in(testsupport::ShellOutput(cmd + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        Row row;
        std::istringstream fields(line);
        for (const auto& n : FieldNames()) {
            std::string value, item;
            std::getline(fields, value, '\t');
            row[n];
            std::istringstream items(value);
            while (std::getline(items, item, ',')) row[n].push_back(item);
        }
        rows.push_back(row);
    }
    return rows;
}

struct Expected {
    std::string kind;  // empty when the frame cannot be judged; why says why
    std::string why;
    std::string frameType, protocol, source, destination, information;
};

inline std::string First(const Row& r, const std::string& f) {
    auto it = r.find(f);
    return it == r.end() || it->second.empty() ? std::string() : it->second[0];
}
inline long Number(const std::string& s) { return s.empty() ? -1 : std::stol(s, nullptr, 0); }

inline std::string FlagWords(const std::string& hex) {
    const unsigned flags = static_cast<unsigned>(Number(hex)) & 0xFF;
    std::string s;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) s += TcpFlagNames[bit];
    return s;
}

inline Expected Expect(const Row& row) {
    Expected e;
    const std::string protocols = First(row, "frame.protocols");
    std::vector<std::string> layers;
    {
        std::istringstream in(protocols);
        std::string l;
        while (std::getline(in, l, ':'))
            if (l != "eth" && l != "ethertype") layers.push_back(l);
    }
    auto has = [&](const std::string& l) {
        for (const auto& x : layers)
            if (x == l) return true;
        return false;
    };
    // The tags right after the Ethernet header (those inside a tunnel belong
    // to the inner frame).
    size_t outer = 0, inner = 0;
    while (outer + inner < layers.size() && (layers[outer + inner] == "vlan" || layers[outer + inner] == "ieee8021ad"))
        ++(layers[outer + inner] == "vlan" ? inner : outer);
    std::vector<long> tags;
    for (size_t i = 0; i < outer && i < row.at("ieee8021ad.id").size(); ++i) tags.push_back(Number(row.at("ieee8021ad.id")[i]));
    for (size_t i = 0; i < inner && i < row.at("vlan.id").size(); ++i) tags.push_back(Number(row.at("vlan.id")[i]));
    if (tags.size() > 2) return e.why = "three or more VLAN tags", e;
    long etype = Number(First(row, "eth.type"));
    if (!tags.empty()) {
        if (inner == 0 || row.at("vlan.etype").size() < inner) return e.why = "802.1ad tag alone, or a tag cut short", e;
        etype = Number(row.at("vlan.etype")[inner - 1]);
    }
    static const std::map<long, const char*> kTypes = {{0x0800, "IP"},   {0x0806, "ARP"},   {0x2000, "CDP"},
                                                       {0x8035, "REVARP"}, {0x8100, "8021Q"}, {0x8137, "IPX"},
                                                       {0x86DD, "IPV6"}, {0x8863, "PPPoE_DISC"}, {0x8864, "PPPoE_SESS"}};
    e.frameType = kTypes.count(etype) ? kTypes.at(etype) : "Unknown";
    e.kind = "other";
    if (etype == 0x0806) {
        e.kind = "ARP";
        if (First(row, "arp.src.proto_ipv4").empty()) return e.kind.clear(), e.why = "ARP not of IPv4", e;
        e.protocol = "ARP";
        e.source = First(row, "arp.src.proto_ipv4");
        e.destination = First(row, "arp.dst.proto_ipv4");
        const long op = Number(First(row, "arp.opcode"));
        const char* ops[] = {"", "ARP Request frame", "ARP Reply frame", "RARP Request frame", "RARP Reply frame"};
        e.information = op >= 1 && op <= 4 ? ops[op] : "";
    } else if (etype == 0x0800) {
        const long version = Number(First(row, "ip.version")), h = Number(First(row, "ip.hdr_len")),
                   total = Number(First(row, "ip.len"));
        if (version < 0) return e.kind.clear(), e.why = "IPv4 header cut short", e;
        if (version != 4 || (h >= 0 && h < 20) || (total > 0 && h > 0 && total < h)) {
            e.kind = "malformed IPv4";
            e.information = "Malformed IPv4 header";  // a prefix: the reason follows
        } else {
            if (First(row, "ip.dst").empty()) return e.kind.clear(), e.why = "IPv4 header cut short", e;
            e.kind = "IPv4";
            e.source = First(row, "ip.src");
            e.destination = First(row, "ip.dst");
            const long p = Number(First(row, "ip.proto"));
            e.protocol = IpProtocolName(static_cast<int>(p));
            const long offset = Number(First(row, "ip.frag_offset"));
            if (offset > 0) {
                e.kind = "IPv4 fragment";
                e.information = "Fragment, offset " + std::to_string(offset * 8);  // in units of 8 bytes
            } else if (p == 6 || p == 17) {
                const std::string t = p == 6 ? "tcp" : "udp";
                if (!has(t)) return e.kind.clear(), e.why = "transport header cut short", e;
                e.source += ":" + First(row, t + ".srcport");
                e.destination += ":" + First(row, t + ".dstport");
                if (p == 6) e.information = FlagWords(First(row, "tcp.flags"));
            } else if (p == 1 || p == 2) {
                const std::string type = First(row, p == 1 ? "icmp.type" : "igmp.type");
                if (type.empty()) return e.kind.clear(), e.why = "ICMP or IGMP cut short", e;
                const char* name =
                    FindMessageName(p == 1 ? IcmpMessageNames : IgmpMessageNames, static_cast<unsigned char>(Number(type)));
                e.information = name ? name : p == 1 ? "ICMP Unknown Message" : "Group Specific Message";
            } else {
                e.information = "Protocol Type: [" + std::to_string(p) + "]";
            }
        }
    } else if (etype == 0x86DD) {
        if (First(row, "ipv6.dst").empty()) {
            if (Number(First(row, "ipv6.version")) >= 0 && Number(First(row, "ipv6.version")) != 6) {
                e.kind = "malformed IPv6";
                e.information = "Malformed IPv6 header";
            } else {
                return e.kind.clear(), e.why = "IPv6 header cut short", e;
            }
        } else {
            e.kind = "IPv6";
            e.source = First(row, "ipv6.src");
            e.destination = First(row, "ipv6.dst");
            std::string upper;
            for (size_t i = 0; i < layers.size(); ++i)
                if (layers[i] == "ipv6") {
                    size_t j = i + 1;
                    while (j < layers.size() && layers[j].rfind("ipv6.", 0) == 0) ++j;
                    if (j < layers.size()) upper = layers[j];
                    break;
                }
            const long offset = Number(First(row, "ipv6.fraghdr.offset"));
            if (offset > 0) {
                e.kind = "IPv6 fragment";
                const long next = Number(First(row, "ipv6.fraghdr.nxt"));
                e.protocol = next == 58 ? "ICMPv6" : IpProtocolName(static_cast<int>(next));
                e.information = "Fragment, offset " + std::to_string(offset * 8);
            } else if (upper == "tcp" || upper == "udp") {
                e.protocol = upper == "tcp" ? "TCP" : "UDP";
                e.source = "[" + e.source + "]:" + First(row, upper + ".srcport");
                e.destination = "[" + e.destination + "]:" + First(row, upper + ".dstport");
                if (upper == "tcp") e.information = FlagWords(First(row, "tcp.flags"));
            } else if (upper == "icmpv6") {
                e.protocol = "ICMPv6";
                const std::string type = First(row, "icmpv6.type");
                const char* name = type.empty() ? "" : FindMessageName(Icmpv6MessageNames, static_cast<unsigned char>(Number(type)));
                e.information = name ? name : "ICMPv6 Unknown Message";
            } else {
                return e.kind.clear(), e.why = "IPv6 upper layer " + upper + " not judged", e;
            }
        }
    }
    if (!tags.empty()) {
        std::string prefix = "VLAN " + std::to_string(tags[0]);
        if (tags.size() == 2) prefix += "/" + std::to_string(tags[1]);
        e.information = e.information.empty() ? prefix : prefix + ", " + e.information;
        e.kind = "tagged " + e.kind;
    }
    return e;
}

// True when the record shows the expected columns (for a malformed header,
// Information begins with the expected words and gives the reason after).
inline bool Agrees(const Expected& e, const FrameRecord& r) {
    const std::string info = r.information;
    const bool malformed = e.kind.find("malformed") != std::string::npos;
    return e.frameType == r.frameType && e.protocol == r.protocol && e.source == r.source &&
           e.destination == r.destination &&
           (malformed ? info.rfind(e.information, 0) == 0 : info == e.information);
}

}  // namespace tsharkjudge
