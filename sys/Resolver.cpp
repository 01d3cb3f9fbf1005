#include "sys/Resolver.h"

#include "sys/IpAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

HostEntry Copy(const hostent& h) {
    HostEntry e;
    if (h.h_name) e.name = h.h_name;
    for (char** a = h.h_aliases; a && *a; ++a) e.aliases.emplace_back(*a);
    e.addressType = h.h_addrtype;
    e.addressLength = h.h_length;
    for (char** a = h.h_addr_list; a && *a; ++a) e.addresses.emplace_back(*a, static_cast<std::size_t>(h.h_length));
    return e;
}

// Runs a reentrant resolver call, growing its work buffer while it asks for
// more room.
template <class Call>
std::optional<HostEntry> Resolve(Call call) {
    std::vector<char> buffer(8192);
    for (int attempt = 0; attempt < 8; ++attempt) {
        hostent entry{};
        hostent* result = nullptr;
        int herr = 0;
        int rc = call(&entry, buffer.data(), buffer.size(), &result, &herr);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !result) return std::nullopt;
        return Copy(*result);
    }
    return std::nullopt;
}

}  // namespace

std::optional<HostEntry> ResolveHostName(const std::string& name, int family) {
    if (family == AF_INET6) {
        return Resolve([&](hostent* e, char* buf, std::size_t len, hostent** r, int* herr) {
            return gethostbyname2_r(name.c_str(), AF_INET6, e, buf, len, r, herr);
        });
    }
    return Resolve([&](hostent* e, char* buf, std::size_t len, hostent** r, int* herr) {
        return gethostbyname_r(name.c_str(), e, buf, len, r, herr);
    });
}

std::optional<HostEntry> ResolveAddress(const IpAddress& address) {
    if (!address.IsV6()) return ResolveAddress(address.V4NetworkOrder());
    const in6_addr raw = address.V6Address();
    return Resolve([&](hostent* e, char* buf, std::size_t len, hostent** r, int* herr) {
        return gethostbyaddr_r(&raw, sizeof raw, AF_INET6, e, buf, len, r, herr);
    });
}

std::optional<HostEntry> ResolveAddress(uint32_t address) {
    return Resolve([&](hostent* e, char* buf, std::size_t len, hostent** r, int* herr) {
        return gethostbyaddr_r(&address, sizeof address, AF_INET, e, buf, len, r, herr);
    });
}

