// The machine's TCP and UDP sockets from the kernel's sock_diag netlink
// interface (what `ss` reads), their owning processes from the socket
// inodes under /proc/PID/fd, and the cutting of a socket with SOCK_DESTROY
// (what `ss -K` does).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct SocketEntry {
    int family = 0;    // AF_INET or AF_INET6
    int protocol = 0;  // IPPROTO_TCP or IPPROTO_UDP
    // The kernel's TCP state (TCP_ESTABLISHED = 1 ... TCP_CLOSING = 11); UDP
    // sockets report TCP_CLOSE or TCP_ESTABLISHED (connected).
    int state = 0;
    // Addresses in network byte order; an IPv4 address fills the first 4.
    std::array<uint8_t, 16> local{};
    std::array<uint8_t, 16> remote{};
    uint16_t localPort = 0;   // host byte order
    uint16_t remotePort = 0;  // host byte order
    uint32_t interfaceIndex = 0;
    uint64_t cookie = 0;  // the kernel's identity of this socket
    uint32_t uid = 0;
    uint32_t inode = 0;  // 0 for sockets without one (time-wait, requests)
};

// Appends the sockets of one family and protocol in this network namespace
// to *out. False when the kernel cannot be asked (no sock_diag support);
// nothing is appended then.
bool ListSockets(int family, int protocol, std::vector<SocketEntry>* out);

// Socket inode -> pid of the first process (in /proc order) holding a
// descriptor of it. Processes whose descriptors cannot be read are left
// out.
std::unordered_map<uint32_t, uint32_t> MapSocketOwners();

enum class CutOutcome {
    Cut,           // the kernel destroyed the socket
    NotPermitted,  // no CAP_NET_ADMIN
    NotFound,      // no such socket (any more)
    Unsupported,   // the kernel cannot destroy sockets of this kind
    Failed,        // any other failure
};

// Destroys the socket with the given ends (and, unless it is 0, the given
// cookie) with SOCK_DESTROY; the peer of a TCP connection gets a reset.
CutOutcome DestroySocket(const SocketEntry& socket);
