// One ICMP echo request with a TTL, a time-out and data, and its answer:
// the target's echo reply to this very request, or a router's time-exceeded
// or destination-unreachable message that quotes it. Every request opens
// its own socket (raw where allowed, else the unprivileged datagram socket),
// so traces and pings that run at once never take each other's answers.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "sys/IpAddress.h"

// Failure codes of an echo (0 is an answer).
constexpr uint32_t kIcmpErrorNetUnreachable = 11002;   // no route, from this machine
constexpr uint32_t kIcmpErrorHostUnreachable = 11003;  // likewise
constexpr uint32_t kIcmpErrorTimedOut = 11010;         // the wait ran out
constexpr uint32_t kIcmpErrorGeneral = 11050;          // anything else
constexpr uint32_t kIcmpErrorNoSocket = 11051;         // no ICMP socket may be opened

struct IcmpEchoAnswer {
    uint32_t error = 0;    // 0, or one of the codes above
    uint32_t address = 0;  // the answering node, network order
    uint32_t timeMs = 0;   // round trip
    uint8_t type = 0;      // ICMP type of the answer: 0, 3 or 11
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

// Sends one echo request carrying `data` to `destination` (network order)
// with the given TTL and waits up to timeoutMs for its answer. Returns the
// number of answers: 1, or 0 with answer->error set (kIcmpErrorNoSocket
// when no ICMP socket could be opened at all).
int IcmpSendEcho(uint32_t destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize, unsigned timeoutMs,
                 IcmpEchoAnswer* answer);

// What a received ICMPv6 message (without IPv6 header, as a raw ICMPv6
// socket delivers it) is to the echo request `sent` made to `destination`:
// the echo reply repeating it from byte 4 on, a router's time-exceeded or
// destination-unreachable quoting it (the quoted IPv6 header names the
// destination, the quoted message is `sent` in type, code, identifier,
// sequence and as many data bytes as are quoted; its checksum is the
// kernel's), or neither. Reads nothing past `length`.
IcmpMatch MatchIcmp6Answer(const uint8_t* message, std::size_t length, const uint8_t* sent, std::size_t sentLength,
                           const in6_addr& destination);

struct Icmp6EchoAnswer {
    uint32_t error = 0;  // 0, or one of the codes above
    IpAddress node;      // the answering node (IPv6)
    uint32_t timeMs = 0;
    uint8_t type = 0;    // ICMPv6 type of the answer: 129, 1 or 3
};

// IcmpSendEcho for IPv6: one ICMPv6 echo request with the given hop limit.
int IcmpSendEcho6(const in6_addr& destination, uint8_t hopLimit, const uint8_t* data, uint16_t dataSize,
                  unsigned timeoutMs, Icmp6EchoAnswer* answer);
