#include "sys/Icmp6Socket.h"

#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sys/IcmpSocket.h"

namespace {

constexpr std::size_t kIp6HeaderSize = 40;
constexpr uint8_t kEchoReply6 = 129;

bool SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// A control message whose data holds `need` bytes inside the control buffer.
bool Holds(const msghdr& msg, const cmsghdr* c, std::size_t need) {
    const auto* begin = static_cast<const uint8_t*>(msg.msg_control);
    const auto* data = reinterpret_cast<const uint8_t*>(CMSG_DATA(c));
    return c->cmsg_len >= CMSG_LEN(need) && data + need <= begin + msg.msg_controllen;
}

// The hop limit among a message's control data, 0 when absent.
int HopLimitOf(msghdr& msg) {
    int hops = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT && Holds(msg, c, sizeof(int)))
            std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
    }
    return hops;
}

}  // namespace

Icmp6Socket::~Icmp6Socket() { Close(); }

bool Icmp6Socket::Open() {
    Close();
    const int raw = OpenRawIcmpSocket(AF_INET6);
    if (raw >= 0) {
        fd_ = raw;
        // Only what can answer an echo request reaches the socket.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        if (setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
            !SetOption(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1)) {
            Close();
            return false;
        }
        kind_ = Kind::Raw;
        return true;
    }
    fd_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd_ < 0) return false;
    if (!SetOption(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1) || !SetOption(fd_, IPPROTO_IPV6, IPV6_RECVERR, 1)) {
        Close();
        return false;
    }
    kind_ = Kind::Datagram;
    return true;
}

void Icmp6Socket::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

bool Icmp6Socket::SetHopLimit(int hops) { return fd_ >= 0 && SetOption(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, hops); }

bool Icmp6Socket::Send(const uint8_t* message, std::size_t length, const in6_addr& address) {
    if (fd_ < 0) return false;
    sent_.assign(message, message + length);
    if (kind_ == Kind::Datagram) {
        // A router's error about an earlier datagram leaves a pending error
        // on the socket that the next send would return instead of sending.
        int pending = 0;
        socklen_t size = sizeof pending;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size);
    }
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = address;
    const ssize_t n = sendto(fd_, message, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(length);
}

long Icmp6Socket::Receive(uint8_t* buffer, std::size_t capacity, in6_addr* sender, int* hopLimit) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (kind_ == Kind::Datagram) {
        const long error = ReceiveError(buffer, capacity, sender, hopLimit);
        if (error >= 0) return error;
    }
    sockaddr_in6 from{};
    iovec io{buffer, capacity};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int)) * 2];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0) return -1;
    const std::size_t length = std::min(static_cast<std::size_t>(n), capacity);
    // The kernel matched the reply to this socket by the identifier it put
    // in itself; give back the one that was sent.
    if (kind_ == Kind::Datagram && length >= 8 && buffer[0] == kEchoReply6 && sent_.size() >= 8)
        std::memcpy(buffer + 4, sent_.data() + 4, 2);
    if (sender) *sender = from.sin6_addr;
    if (hopLimit) *hopLimit = HopLimitOf(msg);
    return static_cast<long>(length);
}

long Icmp6Socket::ReceiveError(uint8_t* buffer, std::size_t capacity, in6_addr* sender, int* hopLimit) {
    uint8_t quote[kIcmpQuoteCapacity];
    sockaddr_in6 original{};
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
    const long total = Icmp6ErrorQueueMessage(msg, quote, static_cast<std::size_t>(n), sent_.data(), sent_.size(),
                                              buffer, capacity, sender, hopLimit);
    if (total < 0) errno = EAGAIN;
    return total;
}

long Icmp6ErrorQueueMessage(const msghdr& entry, const uint8_t* quoteIn, std::size_t quoteLength, const uint8_t* sent,
                            std::size_t sentLength, uint8_t* buffer, std::size_t capacity, in6_addr* sender,
                            int* hopLimit) {
    // Room for: the error's header, the quoted IPv6 header, the quote.
    constexpr std::size_t kQuoteAt = 8 + kIp6HeaderSize;
    uint8_t image[kQuoteAt + kIcmpQuoteCapacity];
    quoteLength = std::min(quoteLength, kIcmpQuoteCapacity);
    std::memcpy(image + kQuoteAt, quoteIn, quoteLength);
    sockaddr_in6 original{};
    if (entry.msg_name && entry.msg_namelen >= sizeof original) std::memcpy(&original, entry.msg_name, sizeof original);

    msghdr msg = entry;
    int hops = 0;
    sock_extended_err error{};
    bool haveError = false;
    sockaddr_in6 offender{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IPV6) continue;
        if (c->cmsg_type == IPV6_HOPLIMIT && Holds(msg, c, sizeof(int))) {
            std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        } else if (c->cmsg_type == IPV6_RECVERR && Holds(msg, c, sizeof(sock_extended_err))) {
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            haveError = true;
            if (Holds(msg, c, sizeof(sock_extended_err) + sizeof(sockaddr_in6)))
                std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
        }
    }
    // Only a router's ICMPv6 message is handed over; a local error (a send
    // that failed) is no answer. Such an entry is read and dropped.
    if (!haveError || error.ee_origin != SO_EE_ORIGIN_ICMP6 || offender.sin6_family != AF_INET6) return -1;

    // The quote carries the kernel's identifier. When it is the last
    // message sent from here in every other byte but the checksum, give back
    // the identifier as it was sent.
    uint8_t* quote = image + kQuoteAt;
    if (quoteLength >= 8 && sentLength >= 8 && quoteLength <= sentLength && quote[0] == sent[0] &&
        quote[1] == sent[1] && std::memcmp(quote + 6, sent + 6, quoteLength - 6) == 0)
        std::memcpy(quote + 4, sent + 4, 2);

    // The quoted IPv6 header: ours, to the original destination.
    uint8_t* quotedIp = image + 8;
    std::memset(quotedIp, 0, kIp6HeaderSize);
    quotedIp[0] = 0x60;
    quotedIp[4] = static_cast<uint8_t>(quoteLength >> 8);
    quotedIp[5] = static_cast<uint8_t>(quoteLength);
    quotedIp[6] = IPPROTO_ICMPV6;
    quotedIp[7] = 1;
    std::memcpy(quotedIp + 24, &original.sin6_addr, 16);

    std::memset(image, 0, 8);
    image[0] = error.ee_type;
    image[1] = error.ee_code;

    const std::size_t total = std::min(kQuoteAt + quoteLength, capacity);
    std::memcpy(buffer, image, total);
    if (sender) *sender = offender.sin6_addr;
    if (hopLimit) *hopLimit = hops;
    return static_cast<long>(total);
}
