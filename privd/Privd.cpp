#include "privd/Privd.h"

#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sys/PacketCapture.h"
#include "sys/PrivHelper.h"
#include "sys/SocketTable.h"

namespace privd {

namespace {

constexpr uint32_t kStreamBufferBytes = 16u << 20;
constexpr uint32_t kKept = (1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN);

bool GetCaps(__user_cap_data_struct data[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(uint32_t permitted, uint32_t effective) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].permitted = permitted;
    data[0].effective = effective;
    return syscall(SYS_capset, &header, data) == 0;
}

uint32_t Permitted() {
    __user_cap_data_struct data[2]{};
    return GetCaps(data) ? data[0].permitted & kKept : 0;
}

PrivStatus OpenIcmp(const PrivRequest& r, int* error, int* fd) {
    const int family = r.family == 6 ? AF_INET6 : AF_INET;
    Effective(CAP_NET_RAW);
    *fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
    *error = *fd < 0 ? errno : 0;
    Effective(-1);
    if (*fd >= 0) return PrivStatus::Ok;
    return *error == EPERM || *error == EACCES ? PrivStatus::Refused : PrivStatus::Failed;
}

// Sends everything in `bytes`; false once the program's end is gone.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void AppendRecord(std::vector<uint8_t>& out, const StreamHeader& h, const uint8_t* data) {
    uint8_t header[kStreamHeaderSize];
    EncodeStreamHeader(h, header);
    out.insert(out.end(), header, header + kStreamHeaderSize);
    if (h.caplen) out.insert(out.end(), data, data + h.caplen);
}

// The streaming process: copies frames from the capture to the stream,
// unread, until the program closes its end.
[[noreturn]] void Stream(PacketCapture& capture, int stream, uint32_t snapLength) {
    DropAll();
    std::vector<uint8_t> out;
    out.reserve(1 << 20);
    uint64_t dropped = 0;
    auto nextStats = std::chrono::steady_clock::now();
    for (;;) {
        pollfd gone{stream, 0, 0};
        if (poll(&gone, 1, 0) > 0 && (gone.revents & (POLLHUP | POLLERR))) _exit(0);
        const int n = capture.Dispatch([&](const CapturedFrame& f) {
            StreamHeader h;
            h.tag = kStreamFrame;
            h.caplen = f.caplen < snapLength ? f.caplen : snapLength;
            h.wireLength = f.wireLength < h.caplen ? h.caplen : f.wireLength;
            h.micros = static_cast<uint32_t>(f.micros) % 1000000u;
            h.value = f.seconds;
            AppendRecord(out, h, f.data);
        });
        if (n < 0) _exit(1);
        if (std::chrono::steady_clock::now() >= nextStats) {
            uint64_t now = 0;
            if (capture.Dropped(&now) && now != dropped) {
                dropped = now;
                StreamHeader h;
                h.tag = kStreamDrops;
                h.value = static_cast<int64_t>(now & 0x7fffffffffffffffull);
                AppendRecord(out, h, nullptr);
            }
            nextStats = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
        if (!out.empty() && !SendAll(stream, out)) _exit(0);
        out.clear();
    }
}

// The streaming process opens the capture itself, so that nothing of it is
// left in (or closed by) the serving process; it says how the open went
// through `status` (a status byte and the errno) before it streams.
[[noreturn]] void OpenAndStream(const PrivRequest& r, int status, int stream) {
    PacketCapture capture;
    Effective(CAP_NET_RAW);
    const bool opened = capture.OpenDirect(r.device, static_cast<int>(r.bufferBytes),
                                           static_cast<int>(r.snapLength), r.filter);
    const int error = opened ? 0 : errno;
    DropAll();
    uint8_t report[5];
    report[0] = static_cast<uint8_t>(opened                ? PrivStatus::Ok
                                     : capture.Refused() ? PrivStatus::Refused
                                                         : PrivStatus::Failed);
    std::memcpy(report + 1, &error, 4);
    if (write(status, report, sizeof report) != static_cast<ssize_t>(sizeof report) || !opened) _exit(0);
    close(status);
    Stream(capture, stream, r.snapLength);
}

PrivStatus OpenCapture(const PrivRequest& r, int control, int* error, int* fd) {
    if (if_nametoindex(r.device.c_str()) == 0) {
        *error = ENODEV;
        return PrivStatus::NotFound;
    }
    int pair[2];
    int status[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = errno;
        return PrivStatus::Failed;
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
        *error = errno;
        close(pair[0]);
        close(pair[1]);
        return PrivStatus::Failed;
    }
    // The stream's buffer holds frames while the program is busy: as much
    // as the kernel's capture buffer. The system's limit on socket buffers
    // (net.core.wmem_max, 208 KiB by default) is passed over with
    // cap_net_admin, for this socket only.
    const int buffer = static_cast<int>(std::min<uint32_t>(r.bufferBytes, kStreamBufferBytes));
    Effective(CAP_NET_ADMIN);
    if (setsockopt(pair[0], SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    Effective(-1);
    const pid_t child = fork();
    if (child == 0) {
        close(control);
        close(pair[1]);
        close(status[0]);
        OpenAndStream(r, status[1], pair[0]);
    }
    close(pair[0]);
    close(status[1]);
    uint8_t report[5] = {static_cast<uint8_t>(PrivStatus::Failed), 0, 0, 0, 0};
    pollfd ready{status[0], POLLIN, 0};
    const bool told = child > 0 && poll(&ready, 1, kPrivReplyMs / 2) == 1 &&
                      read(status[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(status[0]);
    std::memcpy(error, report + 1, 4);
    if (!told || report[0] != static_cast<uint8_t>(PrivStatus::Ok)) {
        // A streaming process that is still opening ends when it sees its
        // stream closed.
        close(pair[1]);
        if (!told && *error == 0) *error = child < 0 ? errno : ETIMEDOUT;
        return told ? static_cast<PrivStatus>(report[0]) : PrivStatus::Failed;
    }
    *fd = pair[1];
    return PrivStatus::Ok;
}

bool SameConnection(const SocketEntry& e, const PrivRequest& r) {
    return e.cookie == r.cookie && e.localPort == r.localPort && e.remotePort == r.remotePort &&
           e.local == r.local && e.remote == r.remote;
}

PrivStatus Cut(const PrivRequest& r, int* error) {
    const int family = r.family == 6 ? AF_INET6 : AF_INET;
    std::vector<SocketEntry> sockets;
    if (!ListSockets(family, IPPROTO_TCP, &sockets)) {
        *error = EIO;
        return PrivStatus::Failed;
    }
    for (const SocketEntry& e : sockets) {
        if (!SameConnection(e, r)) continue;
        Effective(CAP_NET_ADMIN);
        const CutOutcome outcome = DestroySocket(e);
        Effective(-1);
        switch (outcome) {
            case CutOutcome::Cut: return PrivStatus::Ok;
            case CutOutcome::NotPermitted: return PrivStatus::Refused;
            case CutOutcome::NotFound: return PrivStatus::NotFound;
            case CutOutcome::Unsupported:
            case CutOutcome::Failed: return PrivStatus::Failed;
        }
    }
    *error = ENOENT;
    return PrivStatus::NotFound;
}

}  // namespace

bool Confine() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // Ambient capabilities need a kernel of 4.3 or later; none is kept.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    signal(SIGPIPE, SIG_IGN);
    // Streaming processes are reaped by the kernel.
    struct sigaction reap {};
    reap.sa_handler = SIG_IGN;
    reap.sa_flags = SA_NOCLDWAIT;
    sigaction(SIGCHLD, &reap, nullptr);
    return SetCaps(Permitted(), 0);
}

bool Effective(int capability) {
    const uint32_t permitted = Permitted();
    const uint32_t wanted = capability < 0 ? 0 : (1u << capability) & permitted;
    return SetCaps(permitted, wanted) && (capability < 0 || wanted != 0);
}

void DropAll() { SetCaps(0, 0); }

PrivStatus Handle(const uint8_t* bytes, std::size_t size, int control, int* error, int* fd) {
    *error = 0;
    *fd = -1;
    PrivRequest r;
    if (!ParsePrivRequest(bytes, size, &r)) {
        *error = EINVAL;
        return PrivStatus::Malformed;
    }
    switch (r.kind) {
        case PrivKind::IcmpSocket: return OpenIcmp(r, error, fd);
        case PrivKind::Capture: return OpenCapture(r, control, error, fd);
        case PrivKind::CutTcp: return Cut(r, error);
    }
    return PrivStatus::Malformed;
}

int Serve(int control) {
    uint8_t request[kPrivMaxRequest + 1];
    for (;;) {
        const ssize_t n = recv(control, request, sizeof request, MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // the program closed the pair
        int error = 0;
        int fd = -1;
        // A message longer than the buffer reports its full length: refused.
        const std::size_t size = static_cast<std::size_t>(n) > kPrivMaxRequest ? sizeof request
                                                                             : static_cast<std::size_t>(n);
        const PrivStatus status = Handle(request, size, control, &error, &fd);
        const auto reply = EncodePrivReply(status, error);
        iovec io{const_cast<uint8_t*>(reply.data()), reply.size()};
        alignas(cmsghdr) uint8_t space[CMSG_SPACE(sizeof(int))]{};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        if (fd >= 0) {
            msg.msg_control = space;
            msg.msg_controllen = sizeof space;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        const ssize_t sent = sendmsg(control, &msg, MSG_NOSIGNAL);
        if (fd >= 0) close(fd);
        if (sent < 0 && errno != EINTR) return 0;
    }
}

}  // namespace privd
