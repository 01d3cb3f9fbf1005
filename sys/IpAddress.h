// An IPv4 or IPv6 address, its texts and its socket form, and the rule by
// which a name typed into a page becomes the address the page talks to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct IpAddress {
    int family = AF_INET;                 // AF_INET or AF_INET6
    std::array<unsigned char, 16> bytes{};  // network order; the first 4 for IPv4

    static IpAddress V4(uint32_t addressNetworkOrder);
    static IpAddress V6(const in6_addr& address);
    // The address in `length` raw bytes, network order: 4 for IPv4, 16 for
    // IPv6; none for any other length.
    static std::optional<IpAddress> FromBytes(const void* data, std::size_t length);

    bool IsV6() const { return family == AF_INET6; }
    // The IPv4 address in network byte order (0 for an IPv6 address).
    uint32_t V4NetworkOrder() const;
    in6_addr V6Address() const;

    // Dotted text for IPv4, the compressed standard form for IPv6
    // ("2001:db8::5", lower case, the longest run of zero groups as "::").
    std::string Text() const;
    // "a.b.c.d:port" or "[v6]:port".
    std::string TextWithPort(uint16_t port) const;

    // The socket address of this address and port; returns its length.
    socklen_t ToSockaddr(uint16_t port, sockaddr_storage& out) const;
    static std::optional<IpAddress> FromSockaddr(const sockaddr* address, socklen_t length);

    bool operator==(const IpAddress& other) const { return family == other.family && bytes == other.bytes; }
    bool operator!=(const IpAddress& other) const { return !(*this == other); }
};

// An address literal: IPv4 in the strict dotted form (four decimal parts)
// or an IPv6 literal, with or without square brackets. None for anything
// else (a host name).
std::optional<IpAddress> ParseIpLiteral(const std::string& text);

// Dotted text to an IPv4 address in network byte order, as the system's
// inet_addr reads it (the short and the hexadecimal forms too); the
// all-ones address (0xFFFFFFFF) when the text is not one.
uint32_t ParseDottedAddress(const std::string& text);

// The address a page talks to for what the user typed: a literal as it
// stands; for a name, its first IPv4 address when it has one (as
// ResolveHostName gives it), else its first IPv6 address. None when the name does not resolve. Blocks in the
// resolver: call it on a worker.
std::optional<IpAddress> ResolveForConnect(const std::string& text);
