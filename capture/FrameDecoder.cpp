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

// Dotted address into an empty 30-character field (at most 15 characters).
std::size_t Dotted(char (&field)[30], const uint8_t* a) {
    char* p = field;
    for (int i = 0; i < 4; ++i) {
        const DecimalByte& d = kDecimal.entry[a[i]];
        std::memcpy(p, d.text, 3);
        p += d.length;
        *p++ = '.';
    }
    p[-1] = '\0';
    return static_cast<std::size_t>(p - 1 - field);
}

// ":port" after a text of the given length (at most 15, so it fits).
void AppendPort(char (&field)[30], std::size_t length, const uint8_t* bytes) {
    unsigned v = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
    char digits[5];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    char* p = field + length;
    *p++ = ':';
    while (n) *p++ = digits[--n];
    *p = '\0';
}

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

}  // namespace

const MessageNameTable IcmpMessageNames = {static_cast<int>(sizeof kIcmpRows / sizeof kIcmpRows[0]), kIcmpRows};
const MessageNameTable IgmpMessageNames = {static_cast<int>(sizeof kIgmpRows / sizeof kIgmpRows[0]), kIgmpRows};
const char TcpFlagNames[8][10] = {"FIN ", "SYN ", "RST ", "PUSH ", "ACK ", "URG ", "ECE ", "CWR "};

const char* EtherTypeName(const uint8_t* frame, std::size_t length) {
    if (length < 14) return "";
    switch (static_cast<unsigned>(frame[12]) << 8 | frame[13]) {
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
    record.source[0] = record.destination[0] = record.information[0] = '\0';
    if (length >= 32) Dotted(record.source, frame + 28);
    if (length >= 42) Dotted(record.destination, frame + 38);
    if (length >= 22) {
        switch (static_cast<unsigned>(frame[20]) << 8 | frame[21]) {
            case 1: SetText(record.information, "ARP Request frame"); break;
            case 2: SetText(record.information, "ARP Reply frame"); break;
            case 3: SetText(record.information, "RARP Request frame"); break;
            case 4: SetText(record.information, "RARP Reply frame"); break;
            default: break;
        }
    }
    SetText(record.protocol, "ARP");
    return true;
}

void DecodeIpv4(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    record.information[0] = record.source[0] = record.destination[0] = record.protocol[0] = '\0';
    const std::size_t sourceLength = length >= 30 ? Dotted(record.source, frame + 26) : 0;
    const std::size_t destinationLength = length >= 34 ? Dotted(record.destination, frame + 30) : 0;
    if (length < 24) return;
    // With the header length byte cut off, nothing after the header can be
    // placed; h stays out of reach of every read below.
    const std::size_t h = length >= 15 ? static_cast<std::size_t>(frame[14] & 0x0F) * 4 : length;
    const int number = frame[23];
    SetText(record.protocol, IpProtocolName(number));
    switch (number) {
        case 1:
        case 2: {
            if (14 + h >= length) break;
            const bool icmp = number == 1;
            const char* name = FindMessageName(icmp ? IcmpMessageNames : IgmpMessageNames, frame[14 + h]);
            SetText(record.information, name ? name : icmp ? "ICMP Unknown Message" : "Group Specific Message");
            break;
        }
        case 6:
        case 17:
            if (sourceLength && 16 + h <= length) AppendPort(record.source, sourceLength, frame + 14 + h);
            if (destinationLength && 18 + h <= length)
                AppendPort(record.destination, destinationLength, frame + 16 + h);
            if (number == 6 && 27 + h < length) {
                const unsigned flags = frame[27 + h];
                std::size_t at = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (flags & (1u << bit)) at = Append(record.information, at, TcpFlagNames[bit]);
            }
            break;
        default: {
            std::size_t at = Append(record.information, 0, "Protocol Type: [");
            const DecimalByte& d = kDecimal.entry[number];
            std::memcpy(record.information + at, d.text, d.length);
            at += d.length;
            Append(record.information, at, "]");
            break;
        }
    }
}

void DecodeFrame(const uint8_t* frame, std::size_t length, FrameRecord& record) {
    SetText(record.frameType, EtherTypeName(frame, length));
    if (!DecodeArp(frame, length, record)) DecodeIpv4(frame, length, record);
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
