// An ICMPv6 socket: the raw socket where the process may open one (root, or
// the binary granted cap_net_raw), otherwise the unprivileged ICMPv6
// datagram socket (allowed, as for IPv4, where net.ipv4.ping_group_range
// holds one of the user's groups).
//
// Either way, what Receive hands back is what a raw ICMPv6 socket delivers:
// the ICMPv6 message alone (no IPv6 header), with its sender and the hop
// limit it arrived with (IPV6_RECVHOPLIMIT). On the datagram socket the
// kernel writes its own identifier into echo requests; replies come back
// here with the identifier that was sent. A router's error about a datagram
// the datagram socket sent arrives through its error queue (IPV6_RECVERR);
// Receive hands it over as the error message a raw socket would have seen:
// the router as sender, the error's type and code, the quoted IPv6 header
// naming the original destination, and the quoted message with its header
// as this socket sent it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sys/IcmpSocket.h"

class Icmp6Socket {
public:
    using Kind = IcmpSocket::Kind;

    Icmp6Socket() = default;
    ~Icmp6Socket();
    Icmp6Socket(const Icmp6Socket&) = delete;
    Icmp6Socket& operator=(const Icmp6Socket&) = delete;

    // Opens the raw socket, or the datagram socket when a raw one is
    // refused. False when neither may be opened.
    bool Open();
    void Close();

    Kind GetKind() const { return kind_; }
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor to poll for a datagram or a queued router error.
    int Fd() const { return fd_; }

    // The hop limit of the datagrams sent from now on.
    bool SetHopLimit(int hops);

    // Sends one ICMPv6 message (its 8-byte header included; the kernel fills
    // in the checksum) to `address`.
    bool Send(const uint8_t* message, std::size_t length, const in6_addr& address);


    // Reads one message without blocking into buffer (see above). Returns
    // the number of bytes stored (never more than capacity; a longer
    // message is cut there), or -1 when nothing could be read. The sender
    // goes to *sender, the hop limit (0 when unknown) to *hopLimit.
    long Receive(uint8_t* buffer, std::size_t capacity, in6_addr* sender, int* hopLimit);

private:
    long ReceiveError(uint8_t* buffer, std::size_t capacity, in6_addr* sender, int* hopLimit);

    int fd_ = -1;
    Kind kind_ = Kind::None;
    // The last message sent: its identifier for the replies, and its bytes
    // to recognise its quote in a router's error.
    std::vector<uint8_t> sent_;
};

// The message Receive hands over for one entry of the datagram socket's
// error queue: `entry` as recvmsg(MSG_ERRQUEUE) filled it (its name the
// original destination, its control messages the hop limit and the
// extended error with the offender), `quote` the quoted message read with
// it, `sent` the last message sent. Returns the number of bytes stored
// (never more than capacity), or -1 when the entry is no router's ICMPv6
// message. Pure: reads only the entry's own control bytes and the first
// min(quoteLength, kIcmpQuoteCapacity) quote bytes.
long Icmp6ErrorQueueMessage(const msghdr& entry, const uint8_t* quote, std::size_t quoteLength, const uint8_t* sent,
                            std::size_t sentLength, uint8_t* buffer, std::size_t capacity, in6_addr* sender,
                            int* hopLimit);
