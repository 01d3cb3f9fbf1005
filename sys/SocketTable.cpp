#include "sys/SocketTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// NLMSG_OK, without comparing the header's unsigned length with a signed
// count: the count stays signed so that NLMSG_NEXT can take it below zero.
bool MessageFits(const nlmsghdr* h, int remaining) {
    return remaining >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(remaining);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A sock_diag socket that gives up on a silent kernel after a second.
int OpenDiagSocket() {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

bool SendToKernel(int fd, DiagRequest& request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        ssize_t n = sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        if (n == static_cast<ssize_t>(sizeof request)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Receives one datagram from the kernel (others are dropped); its length,
// 0 on a time-out or error.
size_t ReceiveFromKernel(int fd, char* buf, size_t size) {
    for (int attempts = 0; attempts < 64; ++attempts) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(fd, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        if (from.nl_pid != 0) continue;  // only the kernel answers
        return static_cast<size_t>(n);
    }
    return 0;
}

void FillAddress(std::array<uint8_t, 16>& out, const __be32 in[4], int family) {
    out.fill(0);
    std::memcpy(out.data(), in, family == AF_INET ? 4 : 16);
}

}  // namespace

bool ListSockets(int family, int protocol, std::vector<SocketEntry>* out) {
    Fd fd(OpenDiagSocket());
    if (fd.fd < 0) return false;

    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = static_cast<uint8_t>(family);
    request.body.sdiag_protocol = static_cast<uint8_t>(protocol);
    request.body.idiag_states = ~0u;
    if (!SendToKernel(fd.fd, request)) return false;

    std::vector<SocketEntry> found;
    // Big enough for the kernel's dump datagrams (it fills up to 32 KiB).
    static thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
        size_t n = ReceiveFromKernel(fd.fd, buffer.data(), buffer.size());
        if (n == 0) return false;
        int remaining = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); MessageFits(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_seq != request.header.nlmsg_seq) continue;
            if (h->nlmsg_type == NLMSG_DONE) {
                out->insert(out->end(), found.begin(), found.end());
                return true;
            }
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (m->idiag_family != AF_INET && m->idiag_family != AF_INET6) continue;
            SocketEntry e;
            e.family = m->idiag_family;
            e.protocol = protocol;
            e.state = m->idiag_state;
            FillAddress(e.local, m->id.idiag_src, e.family);
            FillAddress(e.remote, m->id.idiag_dst, e.family);
            e.localPort = ntohs(m->id.idiag_sport);
            e.remotePort = ntohs(m->id.idiag_dport);
            e.interfaceIndex = m->id.idiag_if;
            e.cookie = m->id.idiag_cookie[0] | (static_cast<uint64_t>(m->id.idiag_cookie[1]) << 32);
            e.uid = m->idiag_uid;
            e.inode = m->idiag_inode;
            found.push_back(e);
        }
    }
}

std::unordered_map<uint32_t, uint32_t> MapSocketOwners() {
    std::unordered_map<uint32_t, uint32_t> owners;
    DIR* proc = opendir("/proc");
    if (!proc) return owners;
    const int procFd = dirfd(proc);
    static constexpr char kPrefix[] = "socket:[";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    while (dirent* d = readdir(proc)) {
        const char* name = d->d_name;
        if (*name < '1' || *name > '9') continue;
        char* end = nullptr;
        unsigned long pid = std::strtoul(name, &end, 10);
        if (*end || end - name > 10) continue;
        char path[32];
        std::snprintf(path, sizeof path, "%.10s/fd", name);
        int fdDir = openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) continue;  // ended, or another user's
        DIR* fds = fdopendir(fdDir);
        if (!fds) {
            close(fdDir);
            continue;
        }
        while (dirent* f = readdir(fds)) {
            if (f->d_name[0] < '0' || f->d_name[0] > '9') continue;
            char target[64];
            ssize_t n = readlinkat(fdDir, f->d_name, target, sizeof target - 1);
            if (n <= static_cast<ssize_t>(kPrefixLength) || std::memcmp(target, kPrefix, kPrefixLength) != 0)
                continue;
            target[n] = '\0';
            unsigned long inode = std::strtoul(target + kPrefixLength, &end, 10);
            if (*end != ']') continue;
            owners.emplace(static_cast<uint32_t>(inode), static_cast<uint32_t>(pid));
        }
        closedir(fds);
    }
    closedir(proc);
    return owners;
}

CutOutcome DestroySocket(const SocketEntry& s) {
    if ((s.family != AF_INET && s.family != AF_INET6) || (s.protocol != IPPROTO_TCP && s.protocol != IPPROTO_UDP))
        return CutOutcome::Failed;
    Fd fd(OpenDiagSocket());
    if (fd.fd < 0) return CutOutcome::Unsupported;

    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DESTROY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = static_cast<uint8_t>(s.family);
    request.body.sdiag_protocol = static_cast<uint8_t>(s.protocol);
    request.body.idiag_states = ~0u;
    inet_diag_sockid& id = request.body.id;
    id.idiag_sport = htons(s.localPort);
    id.idiag_dport = htons(s.remotePort);
    const size_t length = s.family == AF_INET ? 4 : 16;
    std::memcpy(id.idiag_src, s.local.data(), length);
    std::memcpy(id.idiag_dst, s.remote.data(), length);
    id.idiag_if = s.interfaceIndex;
    if (s.cookie) {
        id.idiag_cookie[0] = static_cast<uint32_t>(s.cookie);
        id.idiag_cookie[1] = static_cast<uint32_t>(s.cookie >> 32);
    } else {
        id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    }
    if (!SendToKernel(fd.fd, request)) return CutOutcome::Failed;

    char buf[4096];
    for (int datagrams = 0; datagrams < 8; ++datagrams) {
        size_t n = ReceiveFromKernel(fd.fd, buf, sizeof buf);
        if (n == 0) return CutOutcome::Failed;
        int remaining = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); MessageFits(h, remaining); h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_seq != request.header.nlmsg_seq || h->nlmsg_type != NLMSG_ERROR) continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return CutOutcome::Failed;
            int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
            switch (error) {
                case 0: return CutOutcome::Cut;
                case EPERM:
                case EACCES: return CutOutcome::NotPermitted;
                case ENOENT:
                case ESTALE: return CutOutcome::NotFound;
                case EOPNOTSUPP:
                case EINVAL: return CutOutcome::Unsupported;
                default: return CutOutcome::Failed;
            }
        }
    }
    return CutOutcome::Failed;
}
