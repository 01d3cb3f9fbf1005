// An IPv4 ICMP socket: the raw socket where the process may open one (root,
// or the binary granted cap_net_raw), otherwise the unprivileged ICMP
// datagram socket (allowed where net.ipv4.ping_group_range holds one of the
// user's groups).
//
// Either way, what Receive hands back looks the same: an IPv4 header
// followed by the ICMP message, as a raw socket delivers it. For the
// datagram socket the header is built here: 20 bytes, the real TTL of the
// datagram (IP_RECVTTL) at offset 8, sender and own address in place.
// A router's error about a datagram this socket sent (time exceeded,
// unreachable) arrives on the datagram socket through its error queue
// (IP_RECVERR); Receive hands it over as the ICMP error message a raw socket
// would have seen: the router as sender, the error's type and code, and the
// quoted datagram with the ICMP header as this socket sent it.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why Open fails, in the user's words: what Linux asks for each kind.
std::string IcmpSocketRefusedReason();

// The one place a raw ICMP socket of `family` (AF_INET or AF_INET6) is
// made: its descriptor (close-on-exec), or -errno when it is refused. A
// process without cap_net_raw gets it from the helper tarvelo-privd when
// that may run. Both socket classes open their raw socket here.
int OpenRawIcmpSocket(int family);

class IcmpSocket {
public:
    enum class Kind { None, Raw, Datagram };

    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    // Opens the raw socket, or the datagram socket when a raw one is
    // refused. False when neither may be opened.
    bool Open();
    void Close();

    Kind GetKind() const { return kind_; }
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor to poll for a datagram or a queued router error.
    int Fd() const { return fd_; }

    // The TTL of the datagrams sent from now on.
    bool SetTtl(int ttl);

    // Sends one ICMP message (its 8-byte header included) to an IPv4
    // address in network order. On the datagram socket the kernel writes its
    // own identifier into echo requests and fills in the checksum; replies
    // come back here with the identifier that was sent.
    bool Send(const uint8_t* message, std::size_t length, uint32_t address);


    // Reads one datagram without blocking, as an IPv4 image (see above),
    // into buffer. Returns the number of image bytes stored (never more than
    // capacity; a longer datagram is cut there), or -1 when nothing could be
    // read (also when capacity cannot hold an IPv4 header). The sender's
    // address, in network order, goes to *sender.
    long Receive(uint8_t* buffer, std::size_t capacity, uint32_t* sender);

private:
    long ReceiveError(uint8_t* buffer, std::size_t capacity, uint32_t* sender);

    int fd_ = -1;
    Kind kind_ = Kind::None;
    // Identifier of the last echo request sent, in the bytes as sent.
    uint8_t sentIdentifier_[2] = {0, 0};
    // The last message sent, to recognise its quote in a router's error.
    std::vector<uint8_t> sent_;
};

// The most bytes of one datagram's ICMP message (or of an error's quote)
// the datagram socket reads.
constexpr std::size_t kIcmpQuoteCapacity = 1500;

// The image Receive hands over for one entry of the datagram socket's error
// queue (see above): `entry` as recvmsg(MSG_ERRQUEUE) filled it (its name
// the original destination, its control messages the TTL and the extended
// error with the offender), `quote` the quoted datagram read with it, and
// `sent` the last message sent. Returns
// the number of image bytes stored (never more than capacity), or -1 when
// the entry is no router's ICMP message. Pure: reads only the entry's own
// control bytes and the first min(quoteLength, kIcmpQuoteCapacity) quote bytes.
long IcmpErrorQueueImage(const msghdr& entry, const uint8_t* quote, std::size_t quoteLength, const uint8_t* sent,
                         std::size_t sentLength, uint8_t* buffer, std::size_t capacity, uint32_t* sender);
