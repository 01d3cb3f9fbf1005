// ICMP echo for both address families through one path: an endpoint (the
// raw socket where allowed, else the unprivileged datagram socket) of the
// destination's family, the request sent with a given TTL or hop limit, and
// its answer: the target's echo reply to this very request (identifier,
// sequence and data), or a router's time-exceeded or destination-unreachable
// message that quotes it. Every wait also wakes on the caller's stop
// descriptor, so a stop never waits for a time-out. Results are values; no
// error is kept anywhere else. Every probe has a socket of its own, so traces
// and pings that run at once never take each other's answers.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sys/Icmp6Socket.h"
#include "sys/IcmpSocket.h"
#include "sys/IpAddress.h"

// Failure codes of an echo (0 is an answer).
constexpr uint32_t kIcmpErrorNetUnreachable = 11002;   // no route, from this machine
constexpr uint32_t kIcmpErrorHostUnreachable = 11003;  // likewise
constexpr uint32_t kIcmpErrorTimedOut = 11010;         // the wait ran out
constexpr uint32_t kIcmpErrorGeneral = 11050;          // anything else
constexpr uint32_t kIcmpErrorNoSocket = 11051;         // no ICMP socket may be opened
constexpr uint32_t kIcmpErrorStopped = 11052;          // the caller's stop ended the wait

struct IcmpEchoResult {
    uint32_t error = 0;  // 0, or one of the codes above
    IpAddress node;      // the answering node (its family is the request's)
    uint32_t timeMs = 0; // round trip
    uint8_t type = 0;    // ICMP type of the answer: 0, 3, 11 (ICMPv6: 129, 1, 3)
    int ttl = 0;         // TTL or hop limit the answer arrived with
};

// What a received datagram (IPv4 header, then the ICMP message) is to the
// request `sent` (its whole ICMP message) made to `destination` (network
// order): the echo reply repeating it, a router's error quoting it (the
// quoted IPv4 header names the destination and the quoted ICMP header is
// the first 8 bytes of `sent`: type, code, checksum, identifier, sequence),
// or neither. Reads nothing past `length`.
enum class IcmpMatch { None, EchoReply, Error };
IcmpMatch MatchIcmpAnswer(const uint8_t* datagram, std::size_t length, const uint8_t* sent, std::size_t sentLength,
                          uint32_t destination);

// What a received ICMPv6 message (without IPv6 header, as a raw ICMPv6
// socket delivers it) is to the echo request `sent` made to `destination`:
// the echo reply repeating it from byte 4 on, a router's time-exceeded or
// destination-unreachable quoting it (the quoted IPv6 header names the
// destination, the quoted message is `sent` in type, code, identifier,
// sequence and as many data bytes as are quoted; its checksum is the
// kernel's), or neither. Reads nothing past `length`.
IcmpMatch MatchIcmp6Answer(const uint8_t* message, std::size_t length, const uint8_t* sent, std::size_t sentLength,
                           const in6_addr& destination);

// The identifier and sequence of the next request, in the bytes as sent:
// unique within the process (threads share the counter) and apart from
// other processes through the process id.
void NextIcmpProbeNumbers(uint8_t* at);

// An ICMP socket of either family and the one way to wait on it.
class IcmpEndpoint {
public:
    using Clock = std::chrono::steady_clock;
    enum class Take { Answer, Other, Empty, Failed };

    // Opens the socket of `family` (raw, else datagram). False when neither
    // may be opened.
    bool Open(int family);
    void Close();
    bool IsOpen() const { return Fd() >= 0; }
    int Family() const { return family_; }
    IcmpSocket::Kind Kind() const { return family_ == AF_INET6 ? v6_.GetKind() : v4_.GetKind(); }
    int Fd() const { return family_ == AF_INET6 ? v6_.Fd() : v4_.Fd(); }

    // The TTL (hop limit) of the requests sent from now on.
    bool SetTtl(int ttl);
    // Sends one ICMP message (its header included; for IPv4 with its
    // checksum, ICMPv6's the kernel fills in) to `destination`. On failure
    // the error code of errno.
    uint32_t Send(const uint8_t* message, std::size_t length, const IpAddress& destination);

    // Reads one queued datagram without blocking. Answer when it answers
    // `sent` (made to `destination`): node, type and TTL go to *result.
    // Other for any other datagram, Empty when nothing was queued, Failed
    // when the socket could not be read.
    Take TakeAnswer(const uint8_t* sent, std::size_t sentLength, const IpAddress& destination,
                    IcmpEchoResult* result);

    // Waits until the answer to `sent` arrives (error 0, the time from
    // `sentAt`), the deadline passes (kIcmpErrorTimedOut), `stopFd` (when
    // not -1) becomes readable (kIcmpErrorStopped) or the socket fails
    // (kIcmpErrorGeneral, with the time waited so far).
    IcmpEchoResult AwaitAnswer(const uint8_t* sent, std::size_t sentLength, const IpAddress& destination,
                               Clock::time_point sentAt, Clock::time_point deadline, int stopFd);

private:
    int family_ = AF_INET;
    IcmpSocket v4_;
    Icmp6Socket v6_;
    std::vector<uint8_t> buffer_;
};

// One echo request in flight on a socket of its own, for callers that keep
// many at once (a trace): start it, poll its descriptor, read what came.
class IcmpEchoProbe {
public:
    using Clock = IcmpEndpoint::Clock;

    // Opens the socket, builds the request (type 8 or 128, fresh identifier
    // and sequence, `data`) and sends it with `ttl`. False when it ended at
    // once (no socket, no route): Result() says why.
    bool Start(const IpAddress& destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize,
               unsigned timeoutMs);

    // -1 once the probe has ended.
    int Fd() const { return done_ ? -1 : endpoint_.Fd(); }
    bool Done() const { return done_; }
    Clock::time_point Deadline() const { return deadline_; }

    // Reads every queued datagram; true once the probe has ended.
    bool ReadQueued();
    // Ends the probe as timed out when its deadline has passed; true when
    // it has ended.
    bool CheckDeadline(Clock::time_point now);

    const IcmpEchoResult& Result() const { return result_; }

private:
    void End(uint32_t error);

    IcmpEndpoint endpoint_;
    IpAddress destination_;
    std::vector<uint8_t> message_;
    Clock::time_point sentAt_, deadline_;
    IcmpEchoResult result_;
    bool done_ = true;
};

// Sleeps until any of `fds` or `stopFd` is readable, at most until
// `deadline`. Descriptors below 0 are left out. False when the stop
// descriptor woke it.
bool WaitForAny(const std::vector<int>& fds, IcmpEndpoint::Clock::time_point deadline, int stopFd);

// One echo request and its answer: `data` to `destination` with the given
// TTL, waiting up to timeoutMs (and no longer than `stopFd` stays
// unreadable).
IcmpEchoResult IcmpEcho(const IpAddress& destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize,
                        unsigned timeoutMs, int stopFd = -1);
