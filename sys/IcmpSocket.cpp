#include "sys/IcmpSocket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sys/InternetChecksum.h"
#include "sys/PrivHelper.h"

namespace {

constexpr std::size_t kIpHeaderSize = 20;
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

void PutBigEndian16(uint8_t* at, unsigned value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

}  // namespace

std::string IcmpSocketRefusedReason() {
    return "neither a raw socket (it needs the capability cap_net_raw, which only the helper tarvelo-privd may "
           "hold) nor the unprivileged ICMP socket (the system setting net.ipv4.ping_group_range does not hold "
           "any of this user's groups) may be opened";
}

int OpenRawIcmpSocket(int family) {
    // Opened here when this process may; otherwise the helper opens it.
    const int fd = ObtainRawIcmpSocket(family);
    return fd >= 0 ? fd : -errno;
}

IcmpSocket::~IcmpSocket() { Close(); }

bool IcmpSocket::Open() {
    Close();
    const int raw = OpenRawIcmpSocket(AF_INET);
    if (raw >= 0) {
        fd_ = raw;
        kind_ = Kind::Raw;
        return true;
    }
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) return false;
    int on = 1;
    if (setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
        Close();
        return false;
    }
    kind_ = Kind::Datagram;
    return true;
}

void IcmpSocket::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

bool IcmpSocket::SetTtl(int ttl) {
    return fd_ >= 0 && setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

bool IcmpSocket::Send(const uint8_t* message, std::size_t length, uint32_t address) {
    if (fd_ < 0) return false;
    if (length >= 6 && message[0] == kEchoRequest) std::memcpy(sentIdentifier_, message + 4, 2);
    sent_.assign(message, message + length);
    if (kind_ == Kind::Datagram) {
        // A router's error about an earlier datagram leaves a pending error
        // on the socket that the next send would return instead of sending.
        int pending = 0;
        socklen_t length = sizeof pending;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = 0;
    to.sin_addr.s_addr = address;
    ssize_t sent = sendto(fd_, message, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(length);
}

long IcmpSocket::Receive(uint8_t* buffer, std::size_t capacity, uint32_t* sender) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in from{};
    if (kind_ == Kind::Raw) {
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return -1;
        if (sender) *sender = from.sin_addr.s_addr;
        return static_cast<long>(static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity);
    }

    if (capacity < kIpHeaderSize) {
        errno = EINVAL;
        return -1;
    }
    const long error = ReceiveError(buffer, capacity, sender);
    if (error >= 0) return error;

    // Datagram socket: the kernel hands over the ICMP message alone. Read it
    // behind room for the IPv4 header, then build that header.
    iovec io{buffer + kIpHeaderSize, capacity - kIpHeaderSize};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0) return -1;
    const std::size_t messageLength = static_cast<std::size_t>(n);

    int ttl = 0;
    uint32_t own = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP) continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        } else if (c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            own = info.ipi_addr.s_addr;
        }
    }

    uint8_t* icmp = buffer + kIpHeaderSize;
    // The kernel matched the reply to this socket by the identifier it put
    // in itself; give back the one that was sent.
    if (messageLength >= 8 && icmp[0] == kEchoReply && !(msg.msg_flags & MSG_TRUNC)) {
        std::memcpy(icmp + 4, sentIdentifier_, 2);
        icmp[2] = icmp[3] = 0;
        PutBigEndian16(icmp + 2, InternetChecksum(icmp, messageLength));
    }

    uint8_t* ip = buffer;
    std::memset(ip, 0, kIpHeaderSize);
    ip[0] = 0x45;  // version 4, 5 words of header
    PutBigEndian16(ip + 2, static_cast<unsigned>(kIpHeaderSize + messageLength));
    ip[8] = static_cast<uint8_t>(ttl);
    ip[9] = IPPROTO_ICMP;
    std::memcpy(ip + 12, &from.sin_addr.s_addr, 4);
    std::memcpy(ip + 16, &own, 4);
    PutBigEndian16(ip + 10, InternetChecksum(ip, kIpHeaderSize));
    if (sender) *sender = from.sin_addr.s_addr;
    return static_cast<long>(kIpHeaderSize + messageLength);
}

long IcmpSocket::ReceiveError(uint8_t* buffer, std::size_t capacity, uint32_t* sender) {
    uint8_t quote[kIcmpQuoteCapacity];
    sockaddr_in original{};
    iovec io{quote, sizeof quote};
    alignas(cmsghdr) uint8_t control[512];
    msghdr msg{};
    msg.msg_name = &original;
    msg.msg_namelen = sizeof original;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return -1;
    const long total = IcmpErrorQueueImage(msg, quote, static_cast<std::size_t>(n), sent_.data(), sent_.size(), buffer,
                                           capacity, sender);
    if (total < 0) errno = EAGAIN;
    return total;
}

long IcmpErrorQueueImage(const msghdr& entry, const uint8_t* quoteIn, std::size_t quoteLength, const uint8_t* sent,
                         std::size_t sentLength, uint8_t* buffer, std::size_t capacity, uint32_t* sender) {
    // Room for: IPv4 header, ICMP error header, quoted IPv4 header, quote.
    constexpr std::size_t kQuoteAt = kIpHeaderSize + 8 + kIpHeaderSize;
    uint8_t image[kQuoteAt + kIcmpQuoteCapacity];
    if (quoteLength > kIcmpQuoteCapacity) quoteLength = kIcmpQuoteCapacity;
    std::memcpy(image + kQuoteAt, quoteIn, quoteLength);
    sockaddr_in original{};
    if (entry.msg_name && entry.msg_namelen >= sizeof original) std::memcpy(&original, entry.msg_name, sizeof original);

    msghdr msg = entry;
    int ttl = 0;
    const sock_extended_err* error = nullptr;
    sockaddr_in offender{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP) continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        } else if (c->cmsg_type == IP_RECVERR && c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
            error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            const std::size_t offenderAt = CMSG_LEN(sizeof(sock_extended_err));
            if (c->cmsg_len >= offenderAt + sizeof(sockaddr_in))
                std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
        }
    }
    // Only a router's ICMP message is handed over; a local error (a send
    // that failed) is no answer. Such an entry is read and dropped.
    if (!error || error->ee_origin != SO_EE_ORIGIN_ICMP || offender.sin_family != AF_INET) return -1;

    // The quote starts with the ICMP header as the kernel sent it, carrying
    // its own identifier and checksum. When it is the last message sent from
    // here (same type and sequence, and the checksum the kernel computed
    // over it with its identifier), give back the header as it was sent.
    uint8_t* quote = image + kQuoteAt;
    if (quoteLength >= 8 && sentLength >= 8 && quote[0] == sent[0] && std::memcmp(quote + 6, sent + 6, 2) == 0) {
        std::vector<uint8_t> asKernelSent(sent, sent + sentLength);
        std::memcpy(&asKernelSent[4], quote + 4, 2);
        asKernelSent[2] = asKernelSent[3] = 0;
        const uint16_t sum = InternetChecksum(asKernelSent.data(), asKernelSent.size());
        if (quote[2] == static_cast<uint8_t>(sum >> 8) && quote[3] == static_cast<uint8_t>(sum))
            std::memcpy(quote, sent, 8);
    }

    // The quoted IPv4 header: ours, to the original destination.
    uint8_t* quotedIp = image + kIpHeaderSize + 8;
    std::memset(quotedIp, 0, kIpHeaderSize);
    quotedIp[0] = 0x45;
    PutBigEndian16(quotedIp + 2, static_cast<unsigned>(kIpHeaderSize + quoteLength));
    quotedIp[8] = 1;
    quotedIp[9] = IPPROTO_ICMP;
    std::memcpy(quotedIp + 16, &original.sin_addr.s_addr, 4);

    uint8_t* icmp = image + kIpHeaderSize;
    const std::size_t messageLength = 8 + kIpHeaderSize + quoteLength;
    std::memset(icmp, 0, 8);
    icmp[0] = error->ee_type;
    icmp[1] = error->ee_code;
    PutBigEndian16(icmp + 2, InternetChecksum(icmp, messageLength));

    std::memset(image, 0, kIpHeaderSize);
    image[0] = 0x45;
    PutBigEndian16(image + 2, static_cast<unsigned>(kIpHeaderSize + messageLength));
    image[8] = static_cast<uint8_t>(ttl);
    image[9] = IPPROTO_ICMP;
    std::memcpy(image + 12, &offender.sin_addr.s_addr, 4);
    PutBigEndian16(image + 10, InternetChecksum(image, kIpHeaderSize));

    std::size_t total = kIpHeaderSize + messageLength;
    if (total > capacity) total = capacity;
    std::memcpy(buffer, image, total);
    if (sender) *sender = offender.sin_addr.s_addr;
    return static_cast<long>(total);
}
