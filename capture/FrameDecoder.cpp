#include "capture/FrameDecoder.h"

#include <cstring>

namespace {

const MessageName kIcmpRows[] = {
    {0, "Echo Reply"},
    {3, "Destination Unreachable"},
    {4, "Source Quench"},
    {5, "Redirect Message"},
    {6, "Alternate Host Address"},
    {8, "Echo Request"},
    {9, "Router Advertisement"},
    {10, "Router  Selection"},
    {11, "Time Exceeded"},
    {12, "Parameter Problem"},
    {13, "Timestamp Request"},
    {14, "Timestamp Reply"},
    {15, "Information Request"},
    {16, "Information Reply"},
    {17, "Address Mask Request"},
    {18, "Address Mask Reply"},
};

const MessageName kIgmpRows[] = {
    {17, "Group Membership Query."},
    {18, "IGMPv1 Membership Report."},
    {19, "DVMRP. "},
    {20, "PIMv1. "},
    {21, "Cisco Trace Messages. "},
    {22, "IGMPv2 Membership Report. "},
    {23, "IGMPv2 Leave Group."},
    {30, "Multicast Traceroute Response. "},
    {31, "Multicast Traceroute. "},
    {34, "IGMPv3 Membership Report. "},
    {36, "Multicast Router Advertisement. "},
    {37, "Multicast Router Solicitation. "},
    {38, "Multicast Router Termination. "},
    {0, "Unknown"},
};

const MessageName kIcmpv6Rows[] = {
    {1, "Destination Unreachable"},
    {2, "Packet Too Big"},
    {3, "Time Exceeded"},
    {4, "Parameter Problem"},
    {128, "Echo Request"},
    {129, "Echo Reply"},
    {130, "Multicast Listener Query"},
    {131, "Multicast Listener Report"},
    {132, "Multicast Listener Done"},
    {133, "Router Solicitation"},
    {134, "Router Advertisement"},
    {135, "Neighbor Solicitation"},
    {136, "Neighbor Advertisement"},
    {137, "Redirect Message"},
    {143, "Multicast Listener Report v2"},
};

const char* const kIpProtocols[36] = {
    "[Reserved]", "ICMP",    "IGMP",     "GGP",     "IP",      "ST",       "TCP",        "UCL",    "EGP",
    "IGP",        "BBN-RCC-MON", "NVP-II", "PUP",   "ARGUS",   "EMCON",    "XNET",       "[Chaos]", "UDP",
    "MUX",        "DCN-MEAS", "HMP",     "PRM",     "XNS-IDP", "TRUNK-1",  "TRUNK-2",    "LEAF-1", "LEAF-2",
    "RDP",        "IRTP",    "ISO-TP4",  "NETBLT",  "MFE-NSP", "MERTIT-INP", "SEP",      "3PC",    "IDPR",
};

// Bounded writers into the record's fixed text fields: they never write past
// the field and always leave it zero-terminated. Each returns the text's new
// length, so that nothing is measured twice.

// "0" to "255", three characters each, with their lengths.
struct DecimalByte {
    char text[3];
    uint8_t length;
};
constexpr DecimalByte MakeDecimal(int v) {
    return v >= 100 ? DecimalByte{{char('0' + v / 100), char('0' + v / 10 % 10), char('0' + v % 10)}, 3}
           : v >= 10 ? DecimalByte{{char('0' + v / 10), char('0' + v % 10), 0}, 2}
                     : DecimalByte{{char('0' + v), 0, 0}, 1};
}
struct DecimalTable {
    DecimalByte entry[256];
    constexpr DecimalTable() : entry() {
        for (int v = 0; v < 256; ++v) entry[v] = MakeDecimal(v);
    }
};
constexpr DecimalTable kDecimal;

// Appends a text at position at; returns the new length.
template <std::size_t N>
std::size_t Append(char (&field)[N], std::size_t at, const char* text) {
    while (*text && at < N - 1) field[at++] = *text++;
    field[at] = '\0';
    return at;
}

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
    Append(field, 0, text);
}

// Decimal digits of v at p (no terminator); returns the end.
char* Decimal(char* p, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
    return p;
}

// Appends a number at position at; returns the new length.
template <std::size_t N>
std::size_t AppendNumber(char (&field)[N], std::size_t at, unsigned v) {
    char digits[12];
    *Decimal(digits, v) = '\0';
    return Append(field, at, digits);
}

// Dotted address at p (at most 15 characters, no terminator); returns the end.
char* DottedAt(char* p, const uint8_t* a) {
    for (int i = 0; i < 4; ++i) {
        const DecimalByte& d = kDecimal.entry[a[i]];
        std::memcpy(p, d.text, 3);
        p += d.length;
        *p++ = '.';
    }
    return p - 1;
}

// Dotted address into an empty column; returns its length.
std::size_t Dotted(char (&field)[kAddressColumn], const uint8_t* a) {
    char* end = DottedAt(field, a);
    *end = '\0';
    return static_cast<std::size_t>(end - field);
}

// ":port" after a text of the given length (an address text, which leaves
// room for it).
void AppendPort(char (&field)[kAddressColumn], std::size_t length, const uint8_t* bytes) {
    char* p = field + length;
    *p++ = ':';
    *Decimal(p, static_cast<unsigned>(bytes[0]) << 8 | bytes[1]) = '\0';
}

// An IPv6 address in the compressed text form (RFC 5952): lowercase hex
// groups without leading zeros, the first longest run of two or more zero
// groups as "::", and the last 32 bits dotted for the IPv4-compatible and
// IPv4-mapped prefixes (::a.b.c.d, ::ffff:a.b.c.d), as inet_ntop writes
// them. At most 39 characters, no terminator; returns the end.
char* Ipv6Text(char* p, const uint8_t* a) {
    static const char kHex[] = "0123456789abcdef";
    unsigned words[8];
    for (int i = 0; i < 8; ++i) words[i] = static_cast<unsigned>(a[2 * i]) << 8 | a[2 * i + 1];
    int bestBase = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (words[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && !words[j]) ++j;
        if (j - i > bestLength) bestBase = i, bestLength = j - i;
        i = j;
    }
    if (bestLength < 2) bestBase = -1;
    for (int i = 0; i < 8; ++i) {
        if (i == bestBase) {
            *p++ = ':';
            if (i + bestLength == 8) *p++ = ':';
            i += bestLength - 1;
            continue;
        }
        if (i) *p++ = ':';
        if (i == 6 && bestBase == 0 && (bestLength == 6 || (bestLength == 5 && words[5] == 0xFFFF)))
            return DottedAt(p, a + 12);
        bool lead = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned nibble = words[i] >> shift & 0xF;
            if (lead && nibble == 0 && shift) continue;
            lead = false;
            *p++ = kHex[nibble];
        }
    }
    return p;
}

// An IPv6 address alone, or "[address]:port" when the 2-byte port is given.
void Ipv6Column(char (&field)[kAddressColumn], const uint8_t* address, const uint8_t* port) {
    char* p = field;
    if (port) *p++ = '[';
    p = Ipv6Text(p, address);
    if (port) {
        *p++ = ']';
        *p++ = ':';
        p = Decimal(p, static_cast<unsigned>(port[0]) << 8 | port[1]);
    }
    *p = '\0';
}

void ClearColumns(FrameRecord& record) {
    record.information[0] = record.source[0] = record.destination[0] = record.protocol[0] = '\0';
}

// "Fragment, offset N": a fragment that does not begin the datagram carries
// no transport header.
void FragmentInformation(FrameRecord& record, unsigned offset) {
    AppendNumber(record.information, Append(record.information, 0, "Fragment, offset "), offset);
}

void ProtocolTypeInformation(FrameRecord& record, unsigned number) {
    Append(record.information, AppendNumber(record.information, Append(record.information, 0, "Protocol Type: ["), number),
           "]");
}

// TCP flag words of the flags byte, in bit order.
void TcpFlagInformation(FrameRecord& record, unsigned flags) {
    std::size_t at = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) at = Append(record.information, at, TcpFlagNames[bit]);
}

// The words of an ARP operation; none for an operation without a name.
const char* ArpOperationText(unsigned op) {
    switch (op) {
        case 1: return "ARP Request frame";
        case 2: return "ARP Reply frame";
        case 3: return "RARP Request frame";
        case 4: return "RARP Reply frame";
        default: return nullptr;
    }
}

// The ARP columns from the ARP packet at p (n bytes captured). The
// addresses stand at fixed places only for IPv4 over 6-byte hardware
// addresses; any other ARP packet says what it carries and shows no
// address.
void ArpColumns(const uint8_t* p, std::size_t n, FrameRecord& record) {
    record.source[0] = record.destination[0] = record.information[0] = '\0';
    SetText(record.protocol, "ARP");
    if (n < 8) return;
    const unsigned protocolType = static_cast<unsigned>(p[2]) << 8 | p[3];
    const char* op = ArpOperationText(static_cast<unsigned>(p[6]) << 8 | p[7]);
    if (p[4] == 6 && p[5] == 4 && protocolType == 0x0800) {
        if (n >= 18) Dotted(record.source, p + 14);
        if (n >= 28) Dotted(record.destination, p + 24);
        if (op) SetText(record.information, op);
        return;
    }
    // "ARP Request frame (protocol 0x86DD, sizes 6/16)"
    static const char kHex[] = "0123456789ABCDEF";
    const char type[] = {'0', 'x', kHex[protocolType >> 12], kHex[(protocolType >> 8) & 0xF],
                         kHex[(protocolType >> 4) & 0xF], kHex[protocolType & 0xF], '\0'};
    std::size_t at = Append(record.information, 0, op ? op : "ARP frame");
    at = Append(record.information, Append(record.information, at, " (protocol "), type);
    at = AppendNumber(record.information, Append(record.information, at, ", sizes "), p[4]);
    Append(record.information, AppendNumber(record.information, Append(record.information, at, "/"), p[5]), ")");
}

// The IPv4 columns from the header at p (n bytes captured). The header is
// read only when it says version 4 and a length of at least 20 bytes that
// its total length holds (a total length of 0 is what a capture of a
// segmentation-offloaded packet shows, and is taken as is).
void Ipv4Columns(const uint8_t* p, std::size_t n, FrameRecord& record) {
    ClearColumns(record);
    if (n == 0) return;
    const unsigned version = p[0] >> 4;
    const std::size_t h = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (version != 4) {
        AppendNumber(record.information, Append(record.information, 0, "Malformed IPv4 header: version "), version);
        return;
    }
    if (h < 20) {
        Append(record.information,
               AppendNumber(record.information, Append(record.information, 0, "Malformed IPv4 header: length "),
                            static_cast<unsigned>(h)),
               " bytes");
        return;
    }
    if (n >= 4) {
        const unsigned total = static_cast<unsigned>(p[2]) << 8 | p[3];
        if (total != 0 && total < h) {
            std::size_t at = Append(record.information, 0, "Malformed IPv4 header: total length ");
            at = AppendNumber(record.information, at, total);
            at = Append(record.information, at, " below header length ");
            AppendNumber(record.information, at, static_cast<unsigned>(h));
            return;
        }
    }
    const std::size_t sourceLength = n >= 16 ? Dotted(record.source, p + 12) : 0;
    const std::size_t destinationLength = n >= 20 ? Dotted(record.destination, p + 16) : 0;
    if (n < 10) return;
    const int number = p[9];
    SetText(record.protocol, IpProtocolName(number));
    // h >= 20 > 8, so the fragment field is there whenever anything after
    // the header is.
    const unsigned fragmentOffset = (static_cast<unsigned>(p[6] & 0x1F) << 8 | p[7]) * 8;
    if (fragmentOffset) {
        FragmentInformation(record, fragmentOffset);
        return;
    }
    switch (number) {
        case 1:
        case 2: {
            if (h >= n) break;
            const bool icmp = number == 1;
            const char* name = FindMessageName(icmp ? IcmpMessageNames : IgmpMessageNames, p[h]);
            SetText(record.information, name ? name : icmp ? "ICMP Unknown Message" : "Group Specific Message");
            break;
        }
        case 6:
        case 17:
            if (sourceLength && h + 2 <= n) AppendPort(record.source, sourceLength, p + h);
            if (destinationLength && h + 4 <= n) AppendPort(record.destination, destinationLength, p + h + 2);
            if (number == 6 && h + 13 < n) TcpFlagInformation(record, p[h + 13]);
            break;
        default:
            ProtocolTypeInformation(record, static_cast<unsigned>(number));
            break;
    }
}

// The IPv6 columns from the header at p (n bytes captured): the extension
// headers (hop-by-hop, routing, fragment, destination options) are followed
// to the upper-layer header.
void Ipv6Columns(const uint8_t* p, std::size_t n, FrameRecord& record) {
    ClearColumns(record);
    if (n == 0) return;
    if (p[0] >> 4 != 6) {
        AppendNumber(record.information, Append(record.information, 0, "Malformed IPv6 header: version "),
                     static_cast<unsigned>(p[0] >> 4));
        return;
    }
    const bool haveSource = n >= 24, haveDestination = n >= 40;
    // The address columns are written once, at the end, with the ports
    // when the upper layer is TCP or UDP and its ports were captured.
    const uint8_t* sourcePort = nullptr;
    const uint8_t* destinationPort = nullptr;
    const auto addresses = [&] {
        if (haveSource) Ipv6Column(record.source, p + 8, sourcePort);
        if (haveDestination) Ipv6Column(record.destination, p + 24, destinationPort);
    };
    if (n < 7) return addresses();
    unsigned next = p[6];
    std::size_t at = 40;
    // Every extension header is at least 8 bytes long, so the walk ends.
    for (;;) {
        if (next == 0 || next == 43 || next == 60) {
            if (at + 2 > n) return addresses();  // the chain is cut off: the upper layer is unknown
            next = p[at];
            at += (static_cast<std::size_t>(p[at + 1]) + 1) * 8;
        } else if (next == 44) {
            if (at + 4 > n) return addresses();
            next = p[at];
            const unsigned fragmentOffset = (static_cast<unsigned>(p[at + 2]) << 8 | p[at + 3]) & 0xFFF8;
            if (fragmentOffset) {
                SetText(record.protocol, next == 58 ? "ICMPv6" : IpProtocolName(static_cast<int>(next)));
                FragmentInformation(record, fragmentOffset);
                return addresses();
            }
            at += 8;
        } else {
            break;
        }
    }
    switch (next) {
        case 58: {
            SetText(record.protocol, "ICMPv6");
            if (at >= n) break;
            const char* name = FindMessageName(Icmpv6MessageNames, p[at]);
            SetText(record.information, name ? name : "ICMPv6 Unknown Message");
            break;
        }
        case 6:
        case 17:
            SetText(record.protocol, IpProtocolName(static_cast<int>(next)));
            if (at + 2 <= n) sourcePort = p + at;
            if (at + 4 <= n) destinationPort = p + at + 2;
            if (next == 6 && at + 13 < n) TcpFlagInformation(record, p[at + 13]);
            break;
        default:
            SetText(record.protocol, IpProtocolName(static_cast<int>(next)));
            ProtocolTypeInformation(record, next);
            break;
    }
    addresses();
}

bool IsVlanTag(unsigned type) { return type == 0x8100 || type == 0x88A8 || type == 0x9100; }

const char* EtherTypeText(unsigned type) {
    switch (type) {
        case 0x0800: return "IP";
        case 0x0806: return "ARP";
        case 0x2000: return "CDP";
        case 0x8035: return "REVARP";
        case 0x8100: return "8021Q";
        case 0x8137: return "IPX";
        case 0x86DD: return "IPV6";
        case 0x8863: return "PPPoE_DISC";
        case 0x8864: return "PPPoE_SESS";
        default: return "Unknown";
    }
}

}  // namespace

const MessageNameTable IcmpMessageNames = {static_cast<int>(sizeof kIcmpRows / sizeof kIcmpRows[0]), kIcmpRows};
const MessageNameTable IgmpMessageNames = {static_cast<int>(sizeof kIgmpRows / sizeof kIgmpRows[0]), kIgmpRows};
const MessageNameTable Icmpv6MessageNames = {static_cast<int>(sizeof kIcmpv6Rows / sizeof kIcmpv6Rows[0]),
                                             kIcmpv6Rows};
const char TcpFlagNames[8][10] = {"FIN ", "SYN ", "RST ", "PUSH ", "ACK ", "URG ", "ECE ", "CWR "};

const char* EtherTypeName(const uint8_t* frame, std::size_t length) {
    if (length < 14) return "";
    return EtherTypeText(static_cast<unsigned>(frame[12]) << 8 | frame[13]);
}

const char* IpProtocolName(int number) {
    if (number < 0 || number > 35) return "Unknown";
    return kIpProtocols[number];
}

const char* FindMessageName(const MessageNameTable& table, unsigned char type) {
    for (int i = 0; i < table.count; ++i)
        if (table.rows[i].type == type) return table.rows[i].name;
    return nullptr;
}

bool DecodeArp(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    if (length < 14 || frame[12] != 0x08 || frame[13] != 0x06) return false;
    ArpColumns(frame + 14, length - 14, record);
    return true;
}

void DecodeIpv4(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    if (length < 14) {
        ClearColumns(record);
        return;
    }
    Ipv4Columns(frame + 14, length - 14, record);
}

void DecodeIpv6(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    if (length < 14) {
        ClearColumns(record);
        return;
    }
    Ipv6Columns(frame + 14, length - 14, record);
}

void DecodeFrame(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    SetText(record.frameType, EtherTypeName(frame, length));
    if (length < 14) return;
    // Up to two VLAN tags (802.1Q, 802.1ad, and the older 0x9100 outer tag)
    // are stepped over when the type after them is there too.
    std::size_t at = 12;
    unsigned type = static_cast<unsigned>(frame[12]) << 8 | frame[13];
    unsigned vlan[2];
    int tags = 0;
    while (tags < 2 && IsVlanTag(type) && at + 6 <= length) {
        vlan[tags++] = static_cast<unsigned>(frame[at + 2] & 0x0F) << 8 | frame[at + 3];
        at += 4;
        type = static_cast<unsigned>(frame[at]) << 8 | frame[at + 1];
    }
    if (tags) SetText(record.frameType, EtherTypeText(type));
    const uint8_t* payload = frame + at + 2;
    const std::size_t n = length - at - 2;
    switch (type) {
        case 0x0806: ArpColumns(payload, n, record); break;
        case 0x0800: Ipv4Columns(payload, n, record); break;
        case 0x86DD: Ipv6Columns(payload, n, record); break;
        default: ClearColumns(record); break;
    }
    if (!tags) return;
    // "VLAN 100, " (or "VLAN 100/200, " for two tags) before the rest.
    char rest[sizeof record.information];
    std::memcpy(rest, record.information, strnlen(record.information, sizeof rest - 1) + 1);
    std::size_t i = AppendNumber(record.information, Append(record.information, 0, "VLAN "), vlan[0]);
    if (tags == 2) i = AppendNumber(record.information, Append(record.information, i, "/"), vlan[1]);
    if (rest[0]) Append(record.information, Append(record.information, i, ", "), rest);
}

std::optional<std::string> HexDump(const uint8_t* bytes, std::size_t length) {
    constexpr std::size_t kLine = 74;
    if (length == 0) return std::nullopt;
    const std::size_t lines = (length + 15) / 16;
    if (lines > kHexDumpLimit / kLine) return std::nullopt;
    static const char kHex[] = "0123456789abcdef";
    static const char kBlank[kLine + 1] =
        "0000:                        |                        |                 \r\n";
    std::string text(lines * kLine, ' ');
    char* line = &text[0];
    for (std::size_t o = 0; o < length; o += 16, line += kLine) {
        std::memcpy(line, kBlank, kLine);
        line[0] = kHex[(o >> 12) & 0xF];
        line[1] = kHex[(o >> 8) & 0xF];
        line[2] = kHex[(o >> 4) & 0xF];
        line[3] = kHex[o & 0xF];
        const std::size_t n = length - o < 16 ? length - o : 16;
        for (std::size_t j = 0; j < n; ++j) {
            const uint8_t b = bytes[o + j];
            line[6 + 3 * j] = kHex[b >> 4];
            line[7 + 3 * j] = kHex[b & 0xF];
            line[56 + j] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
    }
    return text;
}
