#include "lookup/AdapterReport.h"

#include <cstdio>
#include <iterator>

namespace {
const char* const kTypeNames[] = {
    "Unknown", "Other", "Regular_1822", "HDH 1822", "DDN X25", "RFC877 X25", "Ethernet CSMACD", "ISO88023 CSMACD",
    "ISO88024 Tokenbus", "ISO88025 Tokenring", "ISO88026 MAN", "Starlan", "Proteon 10mbit", "Proteon 80mbit",
    "Hyperchannel", "FDDI", "Lap B", "SDLC", "DS1", "E1", "Basic ISDN", "Primary ISDN", "Point2Point Serial", "PPP",
    "Software Loopback", "EON", "Ethernet 3mbit", "NSIP", "SLIP", "ULTRA", "DS3", "SIP", "FrameRelay", "RS232",
    "Para", "Arcnet", "Arcnet+", "ATM", "MIO X25", "Sonet", "X25 PLE", "ISO88022 LLC", "Localtalk", "SMDS DXI",
    "FrameRelay Service", "V35", "HSSI", "HIPPI", "Modem", "AAL5", "Sonet Path", "Sonet VT", "SMDS InterCarrier",
    "Proprietary virtual", "Propertiary multiplx", "IEEE80212", "FibreChannel", "HippiInterface",
    "FrameRelay InterConn", "ATMEmul LAN for 802.3", "ATMEmul LAN for 802.5", "ATMEmul circuit",
    "Fast Ethernet 100BaseT", "ISDN and X.25", "CCITT V.11/X.21", "CITT V.36", "CCITT G703 64Kbps", "DS1-MIB",
    "SNA QLLC", "Fast Ethernet 100BaFX", "Channel", "Radio spread spectrum", "IBM System 360/370",
    "IBM Enterprise SysConn", "Data Link Switching", "ISDN S/T interface", "ISDN U interface",
    "Link Access Protocol D", "IP Switching Objects", "Remote Source Route Bridg", "ATM Logical Port",
    "Digital SignalLevel 0", "Group of ds0s on the ds1", "Bisynchronous Protocol", "Asynchronous Protocol",
    "Combat Net Radio", "ISO 802.5r DTR", "ExtPos Loc Report Sys", "Appletalk Remote Access",
    "Proprietary Connectionless", "CCITT-ITU X.29 PAD", "CCITT-ITU X.3 PAD Facil.",
    "Multiproto Interconnect over FR", "CCITT-ITU X213", "Asymmetric Digital SubsLp", "Rate-Adapt Digital SubsLp",
    "Symmetric DigiSubsLp", "Very H-Speed Digi SubsLp", "ISO 802.5 CRFP", "Myricom Myrinet",
    "Voice Receive and Trnsmit", "Voice Foreign Exchange Office", "Voice Frgn Exchng Stt", "Voice encapsulation",
    "Voice over IP encapsulation", "ATM DXI", "ATM FUNI", "ATM IMA", "PPP Multilink Bundle", "IBM ipOverCdlc",
    "IBM Common Link Access to Workstn", "IBM stackToStack", "IBM VIPA", "IBM multi-proto channel",
    "IBM ipOverAtm", "ISO 802.5j Fiber TknRing", "IBM twinaxial data link control", "GigaBiteEthernet", "HDLC",
    "Lap F", "V37", "X25 MLP", "X25 HuntGroup", "TranspHDLC", "Interleave", "Fast", "IP", "CATV MacLayer",
    "CATV Downstream", "CATV Upstream", "Avalon Parallel", "Encapsulation", "Coffee pot", "Circuit Emulation",
    "ATM Sub", "Layer 2 VirLAN 802.1Q", "Layer 3 VirLAN IP", "Layer 3 VirLAN IPX", "IP over Power Lines",
    "Multimedia Mail over IP", "Dynamic synchronous TransferMode", "Data Communication Nt", "IP Forwarding",
    "Multi-rate Symmetric DSL", "IEEE1394 HighPref Ser", "TV adapter",
};
static_assert(std::size(kTypeNames) == 146, "one name for each type 0 to 145");
}  // namespace

std::string AdapterTypeName(unsigned type) {
    if (type < std::size(kTypeNames)) return kTypeNames[type];
    return "Type " + std::to_string(type);
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

netadapters::AdapterFacts ZeroedAdapter() {
    netadapters::AdapterFacts zeroed;
    zeroed.ipv4.push_back({});
    return zeroed;
}

std::string AdapterReport(const netadapters::AdapterFacts& a) {
    std::string r = "<HTML><BODY><BR>";
    r += "<B>Adapter Name:</B><BR>" + HtmlEscape(a.name) + "<BR>";
    r += "<B>Adapter ID:</B><BR>" + HtmlEscape(a.identifier) + "<BR>";
    r += "<B>Adapter Type:</B><BR>" + HtmlEscape(AdapterTypeName(a.type)) + "<BR>";
    char mac[64];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4],
                  a.mac[5]);
    r += std::string("<B>MAC Address:</B><BR>") + mac + "<BR>";
    r += "<B>Net Address(es):</B><BR>";
    for (const netadapters::Ipv4Entry& e : a.ipv4) r += HtmlEscape(e.address) + "<BR>";
    r += "<B>IP Mask Address:</B><BR>";
    if (!a.ipv4.empty()) r += HtmlEscape(a.ipv4.front().mask);
    r += "<BR><B>Gateway Address:</B><BR>" + (a.gateway.empty() ? std::string("N/A") : HtmlEscape(a.gateway));
    r += "<BR><B>Wins Server Address:</B><BR>N/A";
    r += "<BR><B>DHCP Server:</B><BR>" +
         (a.dhcpEnabled && !a.dhcpServer.empty() ? HtmlEscape(a.dhcpServer) : std::string("N/A"));
    if (!a.ipv6.empty()) {
        r += "<BR><B>IPv6 Address(es):</B><BR>";
        for (const std::string& v6 : a.ipv6) r += HtmlEscape(v6) + "<BR>";
    }
    r += "</BODY></HTML>";
    return r;
}
