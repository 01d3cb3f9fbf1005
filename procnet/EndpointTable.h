// The machine's TCP and UDP endpoints with their owning processes, as the
// Active Ports page lists them, and the cutting of a connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "procnet/ProcessTable.h"
#include "sys/SocketTable.h"

// The seven fields in their order, then what an IPv6 endpoint and the
// kernel add.
struct EndpointRecord {
    static constexpr uint32_t kTcp = 0;
    static constexpr uint32_t kUdp = 1;
    static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

    uint32_t protocol = kTcp;
    uint32_t localAddr = 0;   // IPv4, network byte order (0 for IPv6)
    uint32_t localPort = 0;   // host byte order
    uint32_t remoteAddr = 0;  // IPv4, network byte order; 0 for UDP and IPv6
    uint32_t remotePort = 0;  // host byte order; 0 for UDP
    uint32_t state = 0;       // the numbers of TcpStateName; 0 for UDP
    uint32_t pid = kNoOwner;  // owning process, kNoOwner when none is found

    bool ipv6 = false;
    std::array<uint8_t, 16> local6{};   // IPv6 addresses, network byte order
    std::array<uint8_t, 16> remote6{};  // zero for UDP
    uint32_t interfaceIndex = 0;
    uint64_t cookie = 0;  // the kernel's identity of the socket
};

// A row's identity: every field of the record, the addresses whole, and
// the kernel's cookie of the socket. Endpoints that ss lists apart never
// share a key (whatever their owner, and with the two ends of a connection
// told apart), and a change of any field (a new state, a new owner) makes a
// new key.
struct EndpointKey {
    uint32_t protocol = 0;
    bool ipv6 = false;
    std::array<uint8_t, 16> local{};  // an IPv4 address fills the first 4
    std::array<uint8_t, 16> remote{};
    uint32_t localPort = 0;
    uint32_t remotePort = 0;
    uint32_t state = 0;
    uint32_t pid = 0;
    uint32_t interfaceIndex = 0;
    uint64_t cookie = 0;

    bool operator==(const EndpointKey& o) const;
    bool operator!=(const EndpointKey& o) const { return !(*this == o); }
};
struct EndpointKeyHash {
    size_t operator()(const EndpointKey& k) const;
};
EndpointKey KeyOf(const EndpointRecord& r);

// The number the page shows for a kernel TCP state, 0 for an unknown one.
uint32_t MapTcpState(int linuxState);
// "Closed" ... "Delete TCB" for 1 ... 12, "-" otherwise.
const char* TcpStateName(uint32_t state);

// "a.b.c.d:port" or "[v6]:port".
std::string FormatLocalEnd(const EndpointRecord& r);
// The remote end the same way, or "-" when its address or port is zero.
std::string FormatRemoteEnd(const EndpointRecord& r);
// The address Get Hostname hands over: the remote one unless it is zero
// or the broadcast address, then the local one under the same rule; empty
// when neither will do.
std::string HostnameAddress(const EndpointRecord& r);

// One process of the snapshot taken with the endpoints.
struct ProcessName {
    uint32_t pid = 0;
    std::string name;
    std::string path;
    uint64_t startTime = 0;
};

class EndpointTable {
public:
    EndpointTable() = default;
    // A table of the given endpoints and processes, as a refresh would
    // leave it.
    EndpointTable(std::vector<EndpointRecord> records, std::vector<ProcessName> processes);

    // Reads TCP then UDP endpoints over IPv4, then the same over IPv6, and
    // their owners. A table the kernel will not give counts as empty.
    void Refresh();
    // The same, taking the paths of processes still running the same
    // program from `earlier` (only read: it may be shared with other
    // threads).
    void RefreshAfter(const EndpointTable& earlier);

    const std::vector<EndpointRecord>& Records() const { return records_; }
    const EndpointRecord* FindByKey(const EndpointKey& key) const;

    // The process snapshot taken with this refresh.
    const std::vector<ProcessName>& Processes() const { return processes_; }
    const ProcessName* FindProcess(uint32_t pid) const;

private:
    void Fill(const EndpointTable& earlier);
    void Index();

    std::vector<EndpointRecord> records_;
    std::unordered_map<EndpointKey, size_t, EndpointKeyHash> byKey_;
    std::vector<ProcessName> processes_;
    std::unordered_map<uint32_t, size_t> byPid_;
    ProcessTable snapshot_;
};

// Builds a record from a kernel socket and its owner.
EndpointRecord MakeEndpointRecord(const SocketEntry& socket, uint32_t owner);

// Cuts the endpoint's socket with the kernel's socket destroy request: a
// TCP connection is reset, a listener or UDP socket closed. UDP requests
// name the local end with a zero remote end.
CutOutcome CutConnection(const EndpointRecord& r);
