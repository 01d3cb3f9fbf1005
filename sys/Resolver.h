// The system resolver, safe to call from any thread: every answer is copied
// out of the resolver's storage before the call returns.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HostEntry {
    std::string name;                      // official name (may be empty)
    std::vector<std::string> aliases;
    int addressType = 0;                   // address family number
    int addressLength = 0;                 // bytes per address
    std::vector<std::string> addresses;    // each addressLength raw bytes
};

struct IpAddress;

// Forward lookup of a host name: its IPv4 entry, or with AF_INET6 its IPv6
// entry.
std::optional<HostEntry> ResolveHostName(const std::string& name, int family = AF_INET);

// Reverse lookup of an IPv4 address in network byte order.
std::optional<HostEntry> ResolveAddress(uint32_t addressNetworkOrder);
// Reverse lookup of an address of either family.
std::optional<HostEntry> ResolveAddress(const IpAddress& address);

// Texts of addresses, and dotted text read as inet_addr reads it: see
// sys/IpAddress.h.
