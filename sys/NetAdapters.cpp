#include "sys/NetAdapters.h"

#include "sys/IpAddress.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace netadapters {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n";
    std::size_t b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

std::string Dotted(const void* addr4) { return IpAddress::FromBytes(addr4, 4)->Text(); }

// A dotted IPv4 address, checked; empty when the text is not one.
std::string CheckedDotted(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? Dotted(&a) : std::string();
}

// The interface an entry of getifaddrs belongs to. An IPv4 address may
// carry a label ("eth0:1", as ifupdown names an alias), which getifaddrs
// gives in place of the interface's name; the interface is the part before
// the colon (an interface name never holds one).
std::string LinkName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? std::string(name, colon) : std::string(name);
}

int PrefixLength(const in6_addr& mask) {
    int bits = 0;
    for (unsigned char byte : mask.s6_addr)
        for (int b = 7; b >= 0; --b)
            if (byte & (1 << b)) ++bits;
    return bits;
}

std::string FindDhcpServer(const AdapterFacts& a, int index, const LeasePlaces& places) {
    std::vector<std::string> addresses;
    for (const Ipv4Entry& e : a.ipv4) addresses.push_back(e.address);
    if (addresses.empty()) return {};
    const std::string& root = places.root;
    // systemd-networkd keeps the lease of a running link under /run.
    std::string server =
        DhcpServerFromKeyValueLease(ReadFile(root + "/run/systemd/netif/leases/" + std::to_string(index)), addresses);
    if (!server.empty()) return server;
    // NetworkManager: its internal client, or dhclient run by it.
    const std::string nm = root + "/var/lib/NetworkManager";
    for (const std::string& f : ListDir(nm)) {
        if (f.rfind("internal-", 0) == 0 && EndsWith(f, "-" + a.name + ".lease"))
            server = DhcpServerFromKeyValueLease(ReadFile(nm + "/" + f), addresses);
        else if (f.rfind("dhclient", 0) == 0 && EndsWith(f, ".lease"))
            server = DhcpServerFromDhclientLeases(ReadFile(nm + "/" + f), a.name, addresses);
        if (!server.empty()) return server;
    }
    // ifupdown's dhclient.
    const std::string dhcp = root + "/var/lib/dhcp";
    for (const std::string& f : ListDir(dhcp)) {
        if (f.rfind("dhclient", 0) != 0 || !EndsWith(f, ".leases")) continue;
        server = DhcpServerFromDhclientLeases(ReadFile(dhcp + "/" + f), a.name, addresses);
        if (!server.empty()) return server;
    }
    return {};
}

}  // namespace

unsigned IfTypeFromArphrd(unsigned short arphrd) {
    switch (arphrd) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
        return 6;
    case ARPHRD_LOOPBACK:
        return 24;
    case ARPHRD_PPP:
        return 23;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6:
        return 28;
    case ARPHRD_IEEE802:
    case ARPHRD_IEEE802_TR:
        return 9;
    case ARPHRD_FDDI:
        return 15;
    case ARPHRD_ARCNET:
        return 35;
    case ARPHRD_ATM:
        return 37;
    case ARPHRD_X25:
        return 5;
    case ARPHRD_LAPB:
        return 16;
    case ARPHRD_HDLC:
    case ARPHRD_RAWHDLC:
        return 118;
    case ARPHRD_DLCI:
    case ARPHRD_FRAD:
        return 32;
    case ARPHRD_LOCALTLK:
        return 42;
    case ARPHRD_HIPPI:
        return 47;
    case ARPHRD_FCPP:
    case ARPHRD_FCAL:
    case ARPHRD_FCPL:
    case ARPHRD_FCFABRIC:
        return 56;
    case ARPHRD_IEEE1394:
        return 144;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return 71;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case 823:  // ARPHRD_IP6GRE
        return 131;
    case ARPHRD_NONE:  // tun, wireguard: software links without a header
        return 53;
    case ARPHRD_INFINIBAND:
        return 199;
    default:
        return 1;
    }
}

std::string DefaultGatewayFromRouteTable(const std::string& table, const std::string& name) {
    std::istringstream lines(table);
    std::string line, best;
    unsigned long bestMetric = 0;
    std::getline(lines, line);  // column heads
    while (std::getline(lines, line)) {
        std::istringstream cols(line);
        std::string iface, dest, gw, flags, refcnt, use, metric, mask;
        if (!(cols >> iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
        if (iface != name) continue;
        const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
        // Up, through a gateway, to everywhere.
        if ((fl & 0x1) == 0 || (fl & 0x2) == 0) continue;
        if (std::strtoul(dest.c_str(), nullptr, 16) != 0 || std::strtoul(mask.c_str(), nullptr, 16) != 0) continue;
        // The kernel prints the address as the integer it holds in network
        // order; reading it back the same way gives the bytes again.
        const uint32_t raw = static_cast<uint32_t>(std::strtoul(gw.c_str(), nullptr, 16));
        in_addr a{};
        a.s_addr = raw;
        const unsigned long m = std::strtoul(metric.c_str(), nullptr, 10);
        if (best.empty() || m < bestMetric) {
            best = Dotted(&a);
            bestMetric = m;
        }
    }
    return best;
}

std::string DhcpServerFromDhclientLeases(const std::string& text, const std::string& name,
                                         const std::vector<std::string>& addresses) {
    // lease { interface "eth0"; fixed-address 10.0.0.5; option dhcp-server-identifier 10.0.0.1; ... }
    // The newest lease stands last.
    std::string found;
    std::size_t pos = 0;
    while ((pos = text.find("lease", pos)) != std::string::npos) {
        std::size_t open = text.find('{', pos);
        if (open == std::string::npos) break;
        std::size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        const std::string body = text.substr(open + 1, close - open - 1);
        pos = close + 1;
        std::string iface, address, server;
        std::istringstream statements(body);
        std::string statement;
        while (std::getline(statements, statement, ';')) {
            std::istringstream words(Trim(statement));
            std::string first, second, third;
            words >> first >> second >> third;
            if (first == "interface") {
                iface = second;
                if (iface.size() >= 2 && iface.front() == '"' && iface.back() == '"')
                    iface = iface.substr(1, iface.size() - 2);
            } else if (first == "fixed-address") {
                address = CheckedDotted(second);
            } else if (first == "option" && second == "dhcp-server-identifier") {
                server = CheckedDotted(third);
            }
        }
        if (iface == name && !server.empty() && Contains(addresses, address)) found = server;
    }
    return found;
}

std::string DhcpServerFromKeyValueLease(const std::string& text, const std::vector<std::string>& addresses) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    const std::string address = CheckedDotted(values["ADDRESS"]);
    if (address.empty() || !Contains(addresses, address)) return {};
    return CheckedDotted(values["SERVER_ADDRESS"]);
}

bool ReadAdapters(std::vector<AdapterFacts>& out, std::string* error, const LeasePlaces& leases) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // Index order, as the kernel numbers the links.
    std::map<unsigned, AdapterFacts> byIndex;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name) continue;
        const std::string name = LinkName(ifa->ifa_name);
        const unsigned index = if_nametoindex(name.c_str());
        if (index == 0) continue;
        AdapterFacts& a = byIndex[index];
        a.name = name;
        a.identifier = std::to_string(index);
        if (!ifa->ifa_addr) continue;
        switch (ifa->ifa_addr->sa_family) {
        case AF_PACKET: {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            a.type = IfTypeFromArphrd(ll->sll_hatype);
            const std::size_t n = std::min<std::size_t>(ll->sll_halen, 6);
            std::memcpy(a.mac, ll->sll_addr, n);
            break;
        }
        case AF_INET: {
            Ipv4Entry e;
            e.address = Dotted(&reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr);
            if (ifa->ifa_netmask) e.mask = Dotted(&reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr);
            a.ipv4.push_back(e);
            break;
        }
        case AF_INET6: {
            std::string entry = IpAddress::V6(reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr)->sin6_addr).Text();
            if (ifa->ifa_netmask)
                entry += "/" + std::to_string(PrefixLength(reinterpret_cast<const sockaddr_in6*>(ifa->ifa_netmask)->sin6_addr));
            a.ipv6.push_back(entry);
            break;
        }
        default:
            break;
        }
    }
    freeifaddrs(list);

    const std::string routes = ReadFile("/proc/net/route");
    for (auto& [index, a] : byIndex) {
        a.gateway = DefaultGatewayFromRouteTable(routes, a.name);
        a.dhcpServer = FindDhcpServer(a, static_cast<int>(index), leases);
        a.dhcpEnabled = !a.dhcpServer.empty();
        out.push_back(std::move(a));
    }
    return true;
}

}  // namespace netadapters
