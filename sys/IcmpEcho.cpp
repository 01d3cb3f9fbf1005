#include "sys/IcmpEcho.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "sys/Icmp6Socket.h"
#include "sys/IcmpSocket.h"
#include "sys/InternetChecksum.h"

namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kEchoRequest6 = 128;
constexpr uint8_t kEchoReply6 = 129;
constexpr uint8_t kUnreachable6 = 1;
constexpr uint8_t kTimeExceeded6 = 3;
constexpr std::size_t kIp6HeaderSize = 40;

// Identifier and sequence of the next request: unique within the process
// (threads share the counter), and apart from other processes through the
// process id.
std::atomic<uint32_t> nextProbe{0};

std::size_t IpHeaderLength(const uint8_t* ip, std::size_t length) {
    if (length < 20 || (ip[0] >> 4) != 4) return 0;
    const std::size_t header = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    return header >= 20 && header <= length ? header : 0;
}

// The next request's identifier and sequence, in the bytes as sent.
void NextProbeNumbers(uint8_t* at) {
    const uint32_t probe = nextProbe.fetch_add(1);
    const uint16_t identifier = static_cast<uint16_t>((getpid() * 2654435761u >> 16) + (probe >> 16));
    const uint16_t sequence = static_cast<uint16_t>(probe);
    at[0] = static_cast<uint8_t>(identifier >> 8);
    at[1] = static_cast<uint8_t>(identifier);
    at[2] = static_cast<uint8_t>(sequence >> 8);
    at[3] = static_cast<uint8_t>(sequence);
}

uint32_t ErrorOfErrno(int e) {
    if (e == ENETUNREACH) return kIcmpErrorNetUnreachable;
    if (e == EHOSTUNREACH) return kIcmpErrorHostUnreachable;
    return kIcmpErrorGeneral;
}

}  // namespace

IcmpMatch MatchIcmpAnswer(const uint8_t* datagram, std::size_t length, const uint8_t* sent, std::size_t sentLength,
                          uint32_t destination) {
    if (sentLength < 8) return IcmpMatch::None;
    const std::size_t header = IpHeaderLength(datagram, length);
    if (header == 0 || datagram[9] != 1 || length < header + 8) return IcmpMatch::None;
    const uint8_t* icmp = datagram + header;
    const std::size_t icmpLength = length - header;
    if (icmp[0] == kEchoReply && icmp[1] == 0) {
        if (icmpLength != sentLength || std::memcmp(icmp + 4, sent + 4, sentLength - 4) != 0) return IcmpMatch::None;
        return IcmpMatch::EchoReply;
    }
    if (icmp[0] != kUnreachable && icmp[0] != kTimeExceeded) return IcmpMatch::None;
    const uint8_t* quoted = icmp + 8;
    const std::size_t quotedHeader = IpHeaderLength(quoted, icmpLength - 8);
    if (quotedHeader == 0 || quoted[9] != 1 || icmpLength - 8 < quotedHeader + 8) return IcmpMatch::None;
    if (std::memcmp(quoted + 16, &destination, 4) != 0) return IcmpMatch::None;
    if (std::memcmp(quoted + quotedHeader, sent, 8) != 0) return IcmpMatch::None;
    return IcmpMatch::Error;
}

int IcmpSendEcho(uint32_t destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize, unsigned timeoutMs,
                 IcmpEchoAnswer* answer) {
    answer->error = 0;
    answer->timeMs = 0;
    answer->type = 0;
    IcmpSocket socket;
    if (!socket.Open()) {
        answer->error = kIcmpErrorNoSocket;
        return 0;
    }
    if (!socket.SetTtl(ttl)) {
        answer->error = kIcmpErrorGeneral;
        return 0;
    }

    std::vector<uint8_t> message(8 + dataSize);
    message[0] = kEchoRequest;
    NextProbeNumbers(message.data() + 4);
    if (dataSize) std::memcpy(message.data() + 8, data, dataSize);
    const uint16_t sum = InternetChecksum(message.data(), message.size());
    message[2] = static_cast<uint8_t>(sum >> 8);
    message[3] = static_cast<uint8_t>(sum);

    using Clock = std::chrono::steady_clock;
    const auto sentAt = Clock::now();
    const auto deadline = sentAt + std::chrono::milliseconds(timeoutMs);
    if (!socket.Send(message.data(), message.size(), destination)) {
        answer->error = ErrorOfErrno(errno);
        return 0;
    }
    std::vector<uint8_t> buffer(20 + 8 + 60 + 8 + message.size() + 64);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const IcmpSocket::WaitResult ready = socket.WaitReadable(static_cast<int>(left));
        if (ready == IcmpSocket::WaitResult::TimedOut) break;
        if (ready == IcmpSocket::WaitResult::Failed) {
            answer->error = kIcmpErrorGeneral;
            return 0;
        }
        uint32_t from = 0;
        const long n = socket.Receive(buffer.data(), buffer.size(), &from);
        if (n < 0) continue;
        const IcmpMatch match =
            MatchIcmpAnswer(buffer.data(), static_cast<std::size_t>(n), message.data(), message.size(), destination);
        if (match == IcmpMatch::None) continue;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count();
        answer->address = from;
        answer->timeMs = static_cast<uint32_t>(elapsed);
        answer->type = buffer[static_cast<std::size_t>(buffer[0] & 0x0F) * 4];
        return 1;
    }
    answer->error = kIcmpErrorTimedOut;
    return 0;
}

IcmpMatch MatchIcmp6Answer(const uint8_t* message, std::size_t length, const uint8_t* sent, std::size_t sentLength,
                           const in6_addr& destination) {
    if (sentLength < 8 || length < 8) return IcmpMatch::None;
    if (message[0] == kEchoReply6 && message[1] == 0) {
        if (length != sentLength || std::memcmp(message + 4, sent + 4, sentLength - 4) != 0) return IcmpMatch::None;
        return IcmpMatch::EchoReply;
    }
    if (message[0] != kUnreachable6 && message[0] != kTimeExceeded6) return IcmpMatch::None;
    if (length < 8 + kIp6HeaderSize + 8) return IcmpMatch::None;
    const uint8_t* quotedIp = message + 8;
    if ((quotedIp[0] >> 4) != 6 || quotedIp[6] != IPPROTO_ICMPV6) return IcmpMatch::None;
    if (std::memcmp(quotedIp + 24, &destination, 16) != 0) return IcmpMatch::None;
    const uint8_t* quote = quotedIp + kIp6HeaderSize;
    const std::size_t quoted = std::min(length - 8 - kIp6HeaderSize, sentLength);
    if (quote[0] != sent[0] || quote[1] != sent[1] || std::memcmp(quote + 4, sent + 4, quoted - 4) != 0)
        return IcmpMatch::None;
    return IcmpMatch::Error;
}

int IcmpSendEcho6(const in6_addr& destination, uint8_t hopLimit, const uint8_t* data, uint16_t dataSize,
                  unsigned timeoutMs, Icmp6EchoAnswer* answer) {
    answer->error = 0;
    answer->timeMs = 0;
    answer->type = 0;
    Icmp6Socket socket;
    if (!socket.Open()) {
        answer->error = kIcmpErrorNoSocket;
        return 0;
    }
    if (!socket.SetHopLimit(hopLimit)) {
        answer->error = kIcmpErrorGeneral;
        return 0;
    }
    std::vector<uint8_t> message(8 + dataSize);
    message[0] = kEchoRequest6;
    NextProbeNumbers(message.data() + 4);
    if (dataSize) std::memcpy(message.data() + 8, data, dataSize);

    using Clock = std::chrono::steady_clock;
    const auto sentAt = Clock::now();
    const auto deadline = sentAt + std::chrono::milliseconds(timeoutMs);
    if (!socket.Send(message.data(), message.size(), destination)) {
        answer->error = ErrorOfErrno(errno);
        return 0;
    }
    std::vector<uint8_t> buffer(8 + kIp6HeaderSize + message.size() + 64);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const Icmp6Socket::WaitResult ready = socket.WaitReadable(static_cast<int>(left));
        if (ready == Icmp6Socket::WaitResult::TimedOut) break;
        if (ready == Icmp6Socket::WaitResult::Failed) {
            answer->error = kIcmpErrorGeneral;
            return 0;
        }
        in6_addr from{};
        int hops = 0;
        const long n = socket.Receive(buffer.data(), buffer.size(), &from, &hops);
        if (n < 0) continue;
        if (MatchIcmp6Answer(buffer.data(), static_cast<std::size_t>(n), message.data(), message.size(), destination) ==
            IcmpMatch::None)
            continue;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count();
        answer->node = IpAddress::V6(from);
        answer->timeMs = static_cast<uint32_t>(elapsed);
        answer->type = buffer[0];
        return 1;
    }
    answer->error = kIcmpErrorTimedOut;
    return 0;
}
