#include "sys/IpAddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "sys/Resolver.h"

IpAddress IpAddress::V4(uint32_t address) {
    IpAddress a;
    a.family = AF_INET;
    std::memcpy(a.bytes.data(), &address, 4);
    return a;
}

IpAddress IpAddress::V6(const in6_addr& address) {
    IpAddress a;
    a.family = AF_INET6;
    std::memcpy(a.bytes.data(), &address, 16);
    return a;
}

uint32_t IpAddress::V4NetworkOrder() const {
    if (family != AF_INET) return 0;
    uint32_t address;
    std::memcpy(&address, bytes.data(), 4);
    return address;
}

std::optional<IpAddress> IpAddress::FromBytes(const void* data, std::size_t length) {
    if (!data || (length != 4 && length != 16)) return std::nullopt;
    IpAddress a;
    a.family = length == 4 ? AF_INET : AF_INET6;
    std::memcpy(a.bytes.data(), data, length);
    return a;
}

in6_addr IpAddress::V6Address() const {
    in6_addr address{};
    if (family == AF_INET6) std::memcpy(&address, bytes.data(), 16);
    return address;
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = "";
    if (!inet_ntop(family, bytes.data(), text, sizeof text)) return std::string();
    return text;
}

std::string IpAddress::TextWithPort(uint16_t port) const {
    const std::string p = std::to_string(port);
    return IsV6() ? "[" + Text() + "]:" + p : Text() + ":" + p;
}

socklen_t IpAddress::ToSockaddr(uint16_t port, sockaddr_storage& out) const {
    std::memset(&out, 0, sizeof out);
    if (IsV6()) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        std::memcpy(&a->sin6_addr, bytes.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    std::memcpy(&a->sin_addr, bytes.data(), 4);
    return sizeof(sockaddr_in);
}

std::optional<IpAddress> IpAddress::FromSockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in a;
        std::memcpy(&a, address, sizeof a);
        return V4(a.sin_addr.s_addr);
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 a;
        std::memcpy(&a, address, sizeof a);
        return V6(a.sin6_addr);
    }
    return std::nullopt;
}

std::optional<IpAddress> ParseIpLiteral(const std::string& text) {
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string::npos) return std::nullopt;
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return IpAddress::V4(v4.s_addr);
    std::string inner = text;
    if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
    in6_addr v6;
    if (inet_pton(AF_INET6, inner.c_str(), &v6) == 1) return IpAddress::V6(v6);
    return std::nullopt;
}

std::optional<IpAddress> ResolveForConnect(const std::string& text) {
    if (auto literal = ParseIpLiteral(text)) return literal;
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    // A name with an IPv4 address is taken as every IPv4 page takes it: the
    // resolver's first IPv4 address.
    if (std::optional<HostEntry> entry = ResolveHostName(text)) {
        if (entry->addressType == AF_INET && entry->addressLength == 4 && !entry->addresses.empty() &&
            entry->addresses.front().size() == 4) {
            uint32_t address;
            std::memcpy(&address, entry->addresses.front().data(), 4);
            return IpAddress::V4(address);
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    std::optional<IpAddress> found;
    for (addrinfo* a = list; a && !found; a = a->ai_next) {
        found = IpAddress::FromSockaddr(a->ai_addr, a->ai_addrlen);
        if (found && !found->IsV6()) found.reset();
    }
    freeaddrinfo(list);
    return found;
}

uint32_t ParseDottedAddress(const std::string& text) { return inet_addr(text.c_str()); }
