// The machine's network interfaces as the Adapters page reports them, read
// from the kernel (getifaddrs over rtnetlink, the main routing table) and
// from the lease of a running DHCP client.
#pragma once

#include <string>
#include <vector>

namespace netadapters {

struct Ipv4Entry {
    std::string address;  // dotted
    std::string mask;     // dotted
};

struct AdapterFacts {
    std::string name;        // the interface name, shown as the description
    std::string identifier;  // the kernel's interface index, as decimal text
    unsigned type = 0;       // IANA ifType number
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};  // first six bytes of the hardware address
    std::vector<Ipv4Entry> ipv4;                // in the kernel's order
    std::vector<std::string> ipv6;              // "address/prefix"
    std::string gateway;                        // default gateway through it, empty when none
    bool dhcpEnabled = false;                   // a current DHCP lease was found
    std::string dhcpServer;                     // the server of that lease
};

// Where the DHCP clients keep their leases (a different root in tests).
struct LeasePlaces {
    std::string root;  // prefix of every path below; empty for the system
};

// Every interface in index order. False (and *error set) when the kernel
// cannot be asked.
bool ReadAdapters(std::vector<AdapterFacts>& out, std::string* error = nullptr, const LeasePlaces& leases = {});

// The IANA ifType number of a Linux ARPHRD link type (1, "Other", for a type
// with no counterpart).
unsigned IfTypeFromArphrd(unsigned short arphrd);

// The default gateway of interface `name` in the text of /proc/net/route
// (the route of lowest metric), or empty.
std::string DefaultGatewayFromRouteTable(const std::string& table, const std::string& name);

// The DHCP server of the newest lease of `name` in dhclient's lease-file
// text whose address is one of `addresses`; empty when none.
std::string DhcpServerFromDhclientLeases(const std::string& text, const std::string& name,
                                         const std::vector<std::string>& addresses);

// The DHCP server in a key=value lease (systemd-networkd, NetworkManager's
// internal client) whose ADDRESS is one of `addresses`; empty when none.
std::string DhcpServerFromKeyValueLease(const std::string& text, const std::vector<std::string>& addresses);

}  // namespace netadapters
