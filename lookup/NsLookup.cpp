#include "lookup/NsLookup.h"

#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <vector>

#include "sys/IpAddress.h"
#include "sys/Resolver.h"

namespace {
const char* const kAddressTypeNames[] = {
    "AF_UNSPEC",  "AF_UNIX",    "AF_INET",         "AF_IMPLINK", "AF_PUP",     "AF_CHAOS",
    "AF_IPX",     "AF_ISO | AF_OSI", "AF_ECMA",    "AF_DATAKIT", "AF_CCITT",   "AF_SNA",
    "AF_DECnet",  "AF_DLI",     "AF_LAT",          "AF_HYLINK",  "AF_APPLETALK", "AF_NETBIOS",
    "AF_VOICEVIEW", "AF_FIREFOX", "AF_UNKNOWN1",   "AF_BAN",     "AF_ATM",     "AF_INET6",
};
constexpr int kAddressTypeCount = sizeof kAddressTypeNames / sizeof kAddressTypeNames[0];

// The report numbers address types the way its table does; the one family
// whose number differs on this system is IPv6.
int ReportedType(int family) { return family == AF_INET6 ? 23 : family; }

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An IPv6 literal (bare or in brackets), which takes the address branch even
// where it starts with a letter ("fe80::1").
std::optional<IpAddress> Ipv6Literal(const std::string& text) {
    std::optional<IpAddress> address = ParseIpLiteral(text);
    if (address && !address->IsV6()) address.reset();
    return address;
}

// The text of an address of the resolver's answer: 16 bytes IPv6, else
// the first 4 bytes IPv4.
std::string AddressText(const std::string& raw) {
    const std::optional<IpAddress> a = IpAddress::FromBytes(raw.data(), raw.size() == 16 ? 16 : 4);
    return a ? a->Text() : std::string();
}
}  // namespace

std::string AddressTypeName(int type) {
    if (type < 0 || type >= kAddressTypeCount) return "AF_" + std::to_string(type);
    return kAddressTypeNames[type];
}

bool LooksLikeHostName(const std::string& text) {
    return !text.empty() && IsLetter(static_cast<unsigned char>(text[0]));
}

bool RunLookup(const std::string& text, const std::function<void(const std::string&)>& out) {
    std::optional<HostEntry> entry;
    // A name's IPv6 addresses, listed after its IPv4 ones.
    std::vector<std::string> ipv6;
    const std::optional<IpAddress> literal = Ipv6Literal(text);
    if (LooksLikeHostName(text) && !literal) {
        out("Resolving Hostname [" + text + "] ...\n");
        entry = ResolveHostName(text);
        std::optional<HostEntry> six = ResolveHostName(text, AF_INET6);
        if (!entry)
            entry = std::move(six);
        else if (six && six->addressLength == 16)
            ipv6 = six->addresses;
    } else {
        out("Resolving IP Address [" + text + "] ...\n");
        if (literal) {
            entry = ResolveAddress(*literal);
        } else {
            uint32_t address = ParseDottedAddress(text);
            // Text that is no dotted address reads as the all-ones
            // (broadcast) address, which never names a host: no need to ask
            // the resolver.
            if (address != 0xFFFFFFFFu) entry = ResolveAddress(address);
        }
    }
    if (!entry) {
        out("DNS Lookup failed!\n");
        return false;
    }
    out("\nAddress Type:\n  (" + AddressTypeName(ReportedType(entry->addressType)) + ") (" +
        std::to_string(entry->addressLength) + "Bytes)\n");
    if (!entry->name.empty()) out("\nHostname:\n  (" + entry->name + ")\n");
    if (!entry->aliases.empty()) {
        out("\nAlias(es):\n");
        for (const std::string& alias : entry->aliases) out("  (" + alias + ")\n");
    }
    if (!entry->addresses.empty() || !ipv6.empty()) {
        out("\nIP Address(es):\n");
        for (const std::string& raw : entry->addresses) {
            if (raw.size() >= 4) out("  (" + AddressText(raw) + ")\n");
        }
        for (const std::string& raw : ipv6) {
            if (raw.size() == 16) out("  (" + AddressText(raw) + ")\n");
        }
    }
    out("\n---------- Done!\n");
    return true;
}
