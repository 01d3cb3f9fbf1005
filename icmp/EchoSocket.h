// ICMP echo: one socket for a run of probes to one target, with the running
// minimum and maximum of reply time and TTL.
//
// A probe sends an echo request (45 bytes, longer for a Data Size above 32)
// and waits up to 5 seconds for its reply, or until the run's stop. Every
// request of a run carries the run's identifier and a sequence number of
// its own, so only the echo reply to this probe counts (a late reply to an
// earlier probe is not this one's): an ICMP datagram that is anything else (the request itself
// seen on loopback, an error from a router, another program's echo traffic,
// a reply of another length or with other data, a short or malformed
// datagram) is skipped and the wait goes on until its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/IcmpEcho.h"
#include "sys/IpAddress.h"

// The request up to a Data Size of 32.
constexpr std::size_t kEchoRequestSize = 45;
// Offsets in the request: the send time sits at 9, the data area at 13.
constexpr std::size_t kEchoSendTimeOffset = 9;
constexpr std::size_t kEchoDataOffset = 13;
constexpr int kEchoDataAreaSize = 32;
// The largest Data Size: the request then fills one IPv4 datagram (65535
// bytes, 20 of them its header), on a raw and a datagram socket alike.
constexpr int kEchoMaxDataSize = 65535 - 20 - static_cast<int>(kEchoDataOffset);
// The receive buffer of a 45-byte request: an IPv4 header, the echoed
// request and 256 bytes beyond; as much longer as the request is.
constexpr std::size_t kEchoReplyBufferSize = 321;
constexpr int kEchoWaitMs = 5000;
// What the statistics start from before anything is received.
constexpr int kEchoUntouchedMinimum = 99999999;

// The length of the request for a Data Size: 45 bytes up to 32, else the
// 13 bytes before the data area and Data Size bytes of data (at most
// kEchoMaxDataSize).
std::size_t EchoRequestSize(int dataSize);

// Builds the request sent at tick sendTick into EchoRequestSize(dataSize)
// bytes: type 8, code 0, the identifier and sequence (each written
// little-endian, as 01 00 for 1), the
// send tick little-endian at offset 9, the pattern 0x20 + i (its low 8 bits)
// in data byte i for i below the Data Size, zeros in the rest of the 32-byte
// data area, then the checksum over the whole request at offset 2.
void BuildEchoRequest(uint8_t* request, uint32_t sendTick, int dataSize, uint16_t identifier = 1,
                      uint16_t sequence = 1);

// Reply time from two tick counts: their difference as a signed 32-bit
// number (a wrap of the tick count in between still gives the small true
// time); a negative difference gives 1.
int ReplyTimeMs(uint32_t nowTick, uint32_t echoedTick);

// What a received datagram (an IPv4 image: header, then the ICMP message)
// says when it is the echo reply to `request`.
struct EchoReplyFields {
    uint8_t ttl = 0;
    uint32_t echoedTick = 0;
};

// True when the `length` bytes at `image` hold an IPv4 packet whose ICMP
// message is an echo reply as long as `request` (requestLength bytes) and
// repeating it from byte 4 on, or a router's error quoting `request` sent
// to `destination` (network order); then the datagram's TTL and the echoed
// send time are stored in *fields. Reads nothing past `length`.
bool ReadEchoReply(const uint8_t* image, std::size_t length, const uint8_t* request, std::size_t requestLength,
                   uint32_t destination, EchoReplyFields* fields);

// The same for IPv6: `message` is an ICMPv6 message as a raw ICMPv6 socket
// delivers it (no IPv6 header), `hopLimit` the hop limit it arrived with,
// `request` the request as sent (type 128). True when it is the echo reply
// to the request or a router's error quoting it; then the hop limit and
// the echoed send time are stored in *fields.
bool ReadEchoReply6(const uint8_t* message, std::size_t length, int hopLimit, const uint8_t* request,
                    std::size_t requestLength, const in6_addr& destination, EchoReplyFields* fields);

struct EchoReply {
    std::string sender;  // dotted address, or the IPv6 address's standard text
    int timeMs = 0;
    int ttl = 0;
};

struct EchoStatistics {
    int minTime = 0, maxTime = 0;
    int minTtl = 0, maxTtl = 0;
};

class EchoSocket {
public:
    enum class OpenResult { Opened, NoSocket, NoHost };

    EchoSocket() = default;
    ~EchoSocket() { Close(); }
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;

    // Opens the socket, resolves the target once (a dotted address stands
    // for itself; of a name only the first address is used) and resets the
    // statistics. An IPv6 literal, or a name with IPv6 addresses and none
    // for IPv4, is pinged over ICMPv6 (its first IPv6 address).
    OpenResult Open(const std::string& target, int dataSize);
    void Close();

    // Builds and sends the next request, with the next sequence number.
    void SendRequest();

    // Sleeps until this probe's reply arrives, at most 5 seconds, and no
    // longer than `stopFd` (when not -1) stays unreadable.
    enum class Wait { Reply, Lost, Stopped };
    Wait WaitForReply(int stopFd = -1);

    // The reply WaitForReply found, counted into the statistics.
    EchoReply TakeReply();

    // The statistics so far, with minima that nothing touched given as 0.
    EchoStatistics Statistics() const;

    IcmpSocket::Kind SocketKind() const { return endpoint_.Kind(); }
    bool IsV6() const { return v6_; }
    uint32_t Destination() const { return destination_; }
    const uint8_t* LastRequest() const { return request_.data(); }
    std::size_t LastRequestSize() const { return request_.size(); }

private:
    IcmpEndpoint endpoint_;
    bool v6_ = false;
    uint32_t destination_ = 0;  // network order
    IpAddress target_;
    uint16_t identifier_ = 1;
    uint16_t sequence_ = 0;
    IpAddress sender_;          // sender of the last reply
    int dataSize_ = kEchoDataAreaSize;
    int minTtl_ = kEchoUntouchedMinimum, minTime_ = kEchoUntouchedMinimum;
    int maxTtl_ = 0, maxTime_ = 0;
    int lastTime_ = 0;
    uint8_t lastTtl_ = 0;
    std::vector<uint8_t> request_ = std::vector<uint8_t>(kEchoRequestSize);
};
