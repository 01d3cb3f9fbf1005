// libFuzzer target: DHCP lease files as the Adapters page reads them
// (dhclient's lease blocks, and the key=value leases of systemd-networkd and
// NetworkManager's internal client), and /proc/net/route's table. Whatever
// the text, a server or gateway found is a dotted IPv4 address.
//
// Input: the first line is the interface name, the second its addresses
// (separated by blanks); the rest is the file.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sys/NetAdapters.h"

namespace {

std::string TakeLine(const std::string& text, std::size_t& at) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return line;
}

void CheckDotted(const std::string& address) {
    in_addr a{};
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &a) != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    const std::string name = TakeLine(input, at);
    std::istringstream words(TakeLine(input, at));
    std::vector<std::string> addresses;
    for (std::string w; words >> w;) addresses.push_back(w);
    const std::string file = input.substr(at);

    const std::string dhclient = netadapters::DhcpServerFromDhclientLeases(file, name, addresses);
    CheckDotted(dhclient);
    if (!dhclient.empty() && file.find(dhclient) == std::string::npos) __builtin_trap();
    const std::string keyValue = netadapters::DhcpServerFromKeyValueLease(file, addresses);
    CheckDotted(keyValue);
    // Only a lease of one of the addresses names a server.
    if (addresses.empty() && !(dhclient.empty() && keyValue.empty())) __builtin_trap();
    CheckDotted(netadapters::DefaultGatewayFromRouteTable(file, name));
    return 0;
}
