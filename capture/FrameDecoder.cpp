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
// the field and always leave it zero-terminated.
struct Out {
    char* p;
    char* end;  // last usable position (the terminator's)

    template <std::size_t N>
    explicit Out(char (&field)[N]) : p(field + std::strlen(field)), end(field + N - 1) {}

    void Put(char c) {
        if (p < end) *p++ = c;
        *p = '\0';
    }
    void Text(const char* s) {
        while (*s && p < end) *p++ = *s++;
        *p = '\0';
    }
    void Number(unsigned v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n && p < end) *p++ = digits[--n];
        *p = '\0';
    }
};

void Dotted(char (&field)[30], const uint8_t* a) {
    Out out(field);
    for (int i = 0; i < 4; ++i) {
        if (i) out.Put('.');
        out.Number(a[i]);
    }
}

void AppendPort(char (&field)[30], const uint8_t* p) {
    Out out(field);
    out.Put(':');
    out.Number(static_cast<unsigned>(p[0]) << 8 | p[1]);
}

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
    field[0] = '\0';
    Out(field).Text(text);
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
    if (length >= 30) Dotted(record.source, frame + 26);
    if (length >= 34) Dotted(record.destination, frame + 30);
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
            if (record.source[0] && 16 + h <= length) AppendPort(record.source, frame + 14 + h);
            if (record.destination[0] && 18 + h <= length) AppendPort(record.destination, frame + 16 + h);
            if (number == 6 && 27 + h < length) {
                Out out(record.information);
                const unsigned flags = frame[27 + h];
                for (int bit = 0; bit < 8; ++bit)
                    if (flags & (1u << bit)) out.Text(TcpFlagNames[bit]);
            }
            break;
        default: {
            Out out(record.information);
            out.Text("Protocol Type: [");
            out.Number(static_cast<unsigned>(number));
            out.Put(']');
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
