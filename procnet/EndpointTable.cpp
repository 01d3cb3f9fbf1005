#include "procnet/EndpointTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "sys/IpAddress.h"
#include "sys/PrivHelper.h"

namespace {

bool IsZero(const std::array<uint8_t, 16>& a) {
    for (uint8_t b : a)
        if (b) return false;
    return true;
}

std::string Dotted(uint32_t networkOrder) { return IpAddress::V4(networkOrder).Text(); }

std::string Ipv6Text(const std::array<uint8_t, 16>& a) { return IpAddress::FromBytes(a.data(), a.size())->Text(); }

std::string End(bool ipv6, uint32_t v4, const std::array<uint8_t, 16>& v6, uint32_t port) {
    const std::string tail = ":" + std::to_string(port);
    return ipv6 ? "[" + Ipv6Text(v6) + "]" + tail : Dotted(v4) + tail;
}

}  // namespace

bool EndpointKey::operator==(const EndpointKey& o) const {
    return protocol == o.protocol && ipv6 == o.ipv6 && local == o.local && remote == o.remote &&
           localPort == o.localPort && remotePort == o.remotePort && state == o.state && pid == o.pid &&
           interfaceIndex == o.interfaceIndex && cookie == o.cookie;
}

size_t EndpointKeyHash::operator()(const EndpointKey& k) const {
    // FNV-1a over the fields in their order.
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= p[i];
            hash *= 1099511628211ull;
        }
    };
    const uint8_t family = k.ipv6 ? 6 : 4;
    mix(&k.protocol, 4);
    mix(&family, 1);
    mix(k.local.data(), 16);
    mix(&k.localPort, 4);
    mix(k.remote.data(), 16);
    mix(&k.remotePort, 4);
    mix(&k.state, 4);
    mix(&k.pid, 4);
    mix(&k.interfaceIndex, 4);
    mix(&k.cookie, 8);
    return static_cast<size_t>(hash);
}

EndpointKey KeyOf(const EndpointRecord& r) {
    EndpointKey k;
    k.protocol = r.protocol;
    k.ipv6 = r.ipv6;
    if (r.ipv6) {
        k.local = r.local6;
        k.remote = r.remote6;
    } else {
        std::memcpy(k.local.data(), &r.localAddr, 4);
        std::memcpy(k.remote.data(), &r.remoteAddr, 4);
    }
    k.localPort = r.localPort;
    k.remotePort = r.remotePort;
    k.state = r.state;
    k.pid = r.pid;
    k.interfaceIndex = r.interfaceIndex;
    k.cookie = r.cookie;
    return k;
}

uint32_t MapTcpState(int linuxState) {
    // Kernel numbering: ESTABLISHED 1, SYN_SENT, SYN_RECV, FIN_WAIT1,
    // FIN_WAIT2, TIME_WAIT, CLOSE, CLOSE_WAIT, LAST_ACK, LISTEN, CLOSING 11,
    // NEW_SYN_RECV 12 (a connection request: shown as received).
    static constexpr uint32_t kShown[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
    if (linuxState < 0 || linuxState >= static_cast<int>(sizeof kShown / sizeof kShown[0])) return 0;
    return kShown[linuxState];
}

const char* TcpStateName(uint32_t state) {
    static const char* const kNames[] = {"Closed",   "Listen", "Sent",     "Received", "Established", "Wait (1)",
                                         "Wait (2)", "Close Wait", "Closing", "Ack",  "Time Wait",   "Delete TCB"};
    if (state < 1 || state > 12) return "-";
    return kNames[state - 1];
}

std::string FormatLocalEnd(const EndpointRecord& r) { return End(r.ipv6, r.localAddr, r.local6, r.localPort); }

std::string FormatRemoteEnd(const EndpointRecord& r) {
    bool addressSet = r.ipv6 ? !IsZero(r.remote6) : r.remoteAddr != 0;
    if (!addressSet || r.remotePort == 0) return "-";
    return End(r.ipv6, r.remoteAddr, r.remote6, r.remotePort);
}

std::string HostnameAddress(const EndpointRecord& r) {
    if (r.ipv6) {
        if (!IsZero(r.remote6)) return Ipv6Text(r.remote6);
        if (!IsZero(r.local6)) return Ipv6Text(r.local6);
        return {};
    }
    auto usable = [](uint32_t a) { return a != 0 && a != 0xFFFFFFFFu; };
    if (usable(r.remoteAddr)) return Dotted(r.remoteAddr);
    if (usable(r.localAddr)) return Dotted(r.localAddr);
    return {};
}

EndpointRecord MakeEndpointRecord(const SocketEntry& s, uint32_t owner) {
    EndpointRecord r;
    const bool udp = s.protocol == IPPROTO_UDP;
    r.protocol = udp ? EndpointRecord::kUdp : EndpointRecord::kTcp;
    r.ipv6 = s.family == AF_INET6;
    if (r.ipv6) {
        r.local6 = s.local;
        if (!udp) r.remote6 = s.remote;
    } else {
        std::memcpy(&r.localAddr, s.local.data(), 4);
        if (!udp) std::memcpy(&r.remoteAddr, s.remote.data(), 4);
    }
    r.localPort = s.localPort;
    r.remotePort = udp ? 0 : s.remotePort;
    r.state = udp ? 0 : MapTcpState(s.state);
    r.pid = owner;
    r.interfaceIndex = s.interfaceIndex;
    r.cookie = s.cookie;
    return r;
}

EndpointTable::EndpointTable(std::vector<EndpointRecord> records, std::vector<ProcessName> processes)
    : records_(std::move(records)), processes_(std::move(processes)) {
    Index();
}

void EndpointTable::Refresh() { Fill(*this); }

void EndpointTable::RefreshAfter(const EndpointTable& earlier) { Fill(earlier); }

void EndpointTable::Fill(const EndpointTable& earlier) {
    std::vector<SocketEntry> sockets;
    for (int family : {AF_INET, AF_INET6})
        for (int protocol : {IPPROTO_TCP, IPPROTO_UDP}) ListSockets(family, protocol, &sockets);

    // Names and paths are all it shows.
    snapshot_.RefreshAfter(earlier.snapshot_, false);
    processes_.clear();
    processes_.reserve(snapshot_.Records().size());
    for (const ProcessRecord& p : snapshot_.Records()) processes_.push_back({p.pid, p.exeName, p.path, p.startTime});

    // Every refresh walks every process's descriptors: an owner found once
    // may close its descriptor while another process (a forked child) keeps
    // the socket, so no earlier answer is reused.
    const std::unordered_map<uint32_t, uint32_t> owners = MapSocketOwners();

    records_.clear();
    records_.reserve(sockets.size());
    for (const SocketEntry& s : sockets) {
        uint32_t owner = EndpointRecord::kNoOwner;
        if (s.inode) {
            auto it = owners.find(s.inode);
            if (it != owners.end()) owner = it->second;
        }
        records_.push_back(MakeEndpointRecord(s, owner));
    }
    Index();
}

void EndpointTable::Index() {
    byKey_.clear();
    byKey_.reserve(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) byKey_.emplace(KeyOf(records_[i]), i);
    byPid_.clear();
    byPid_.reserve(processes_.size());
    for (size_t i = 0; i < processes_.size(); ++i) byPid_.emplace(processes_[i].pid, i);
}

const EndpointRecord* EndpointTable::FindByKey(const EndpointKey& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : &records_[it->second];
}

const ProcessName* EndpointTable::FindProcess(uint32_t pid) const {
    auto it = byPid_.find(pid);
    return it == byPid_.end() ? nullptr : &processes_[it->second];
}

CutOutcome CutConnection(const EndpointRecord& r) {
    SocketEntry s;
    s.family = r.ipv6 ? AF_INET6 : AF_INET;
    s.protocol = r.protocol == EndpointRecord::kUdp ? IPPROTO_UDP : IPPROTO_TCP;
    if (r.ipv6) {
        s.local = r.local6;
        s.remote = r.remote6;
    } else {
        std::memcpy(s.local.data(), &r.localAddr, 4);
        std::memcpy(s.remote.data(), &r.remoteAddr, 4);
    }
    s.localPort = static_cast<uint16_t>(r.localPort);
    s.remotePort = static_cast<uint16_t>(r.remotePort);
    s.interfaceIndex = r.interfaceIndex;
    s.cookie = r.cookie;
    const CutOutcome outcome = DestroySocket(s);
    // This process holds no capability; the privileged helper may cut it.
    if (outcome == CutOutcome::NotPermitted && s.protocol == IPPROTO_TCP && s.cookie != 0) return CutThroughHelper(s);
    return outcome;
}
