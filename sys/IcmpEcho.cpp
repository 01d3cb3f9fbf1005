#include "sys/IcmpEcho.h"

#include <poll.h>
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

std::atomic<uint32_t> nextProbe{0};

std::size_t IpHeaderLength(const uint8_t* ip, std::size_t length) {
    if (length < 20 || (ip[0] >> 4) != 4) return 0;
    const std::size_t header = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    return header >= 20 && header <= length ? header : 0;
}

}  // namespace

void NextIcmpProbeNumbers(uint8_t* at) {
    const uint32_t probe = nextProbe.fetch_add(1);
    const uint16_t identifier = static_cast<uint16_t>((getpid() * 2654435761u >> 16) + (probe >> 16));
    const uint16_t sequence = static_cast<uint16_t>(probe);
    at[0] = static_cast<uint8_t>(identifier >> 8);
    at[1] = static_cast<uint8_t>(identifier);
    at[2] = static_cast<uint8_t>(sequence >> 8);
    at[3] = static_cast<uint8_t>(sequence);
}

namespace {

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


namespace {

constexpr int kTtlOffset = 8;

uint32_t ElapsedMs(IcmpEndpoint::Clock::time_point since) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(IcmpEndpoint::Clock::now() - since).count();
    return static_cast<uint32_t>(ms < 0 ? 0 : ms);
}

int MsUntil(IcmpEndpoint::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - IcmpEndpoint::Clock::now()).count();
    if (left <= 0) return 0;
    // Round up, so a wait never ends a millisecond before its deadline.
    return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

}  // namespace

bool IcmpEndpoint::Open(int family) {
    Close();
    family_ = family == AF_INET6 ? AF_INET6 : AF_INET;
    return family_ == AF_INET6 ? v6_.Open() : v4_.Open();
}

void IcmpEndpoint::Close() {
    v4_.Close();
    v6_.Close();
}

bool IcmpEndpoint::SetTtl(int ttl) { return family_ == AF_INET6 ? v6_.SetHopLimit(ttl) : v4_.SetTtl(ttl); }

uint32_t IcmpEndpoint::Send(const uint8_t* message, std::size_t length, const IpAddress& destination) {
    if (!IsOpen() || destination.IsV6() != (family_ == AF_INET6)) return kIcmpErrorGeneral;
    const bool sent = family_ == AF_INET6 ? v6_.Send(message, length, destination.V6Address())
                                          : v4_.Send(message, length, destination.V4NetworkOrder());
    if (sent) return 0;
    return ErrorOfErrno(errno);
}

IcmpEndpoint::Take IcmpEndpoint::TakeAnswer(const uint8_t* sent, std::size_t sentLength,
                                            const IpAddress& destination, IcmpEchoResult* result) {
    // Room for the longest IPv4 header, an error's header, a quoted header
    // with options and the request: a longer datagram is cut and so never
    // passes for the reply.
    buffer_.resize(60 + 8 + 60 + sentLength + 64);
    long n = -1;
    IpAddress from;
    int ttl = 0;
    if (family_ == AF_INET6) {
        in6_addr sender{};
        n = v6_.Receive(buffer_.data(), buffer_.size(), &sender, &ttl);
        from = IpAddress::V6(sender);
    } else {
        uint32_t sender = 0;
        n = v4_.Receive(buffer_.data(), buffer_.size(), &sender);
        from = IpAddress::V4(sender);
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Take::Empty : Take::Failed;
    const std::size_t length = static_cast<std::size_t>(n);
    const IcmpMatch match =
        family_ == AF_INET6
            ? MatchIcmp6Answer(buffer_.data(), length, sent, sentLength, destination.V6Address())
            : MatchIcmpAnswer(buffer_.data(), length, sent, sentLength, destination.V4NetworkOrder());
    if (match == IcmpMatch::None) return Take::Other;
    result->node = from;
    if (family_ == AF_INET6) {
        result->type = buffer_[0];
        result->ttl = ttl;
    } else {
        result->type = buffer_[IpHeaderLength(buffer_.data(), length)];
        result->ttl = buffer_[kTtlOffset];
    }
    return Take::Answer;
}

IcmpEchoResult IcmpEndpoint::AwaitAnswer(const uint8_t* sent, std::size_t sentLength, const IpAddress& destination,
                                         Clock::time_point sentAt, Clock::time_point deadline, int stopFd) {
    IcmpEchoResult result;
    for (;;) {
        for (;;) {
            const Take take = TakeAnswer(sent, sentLength, destination, &result);
            if (take == Take::Answer) {
                result.timeMs = ElapsedMs(sentAt);
                return result;
            }
            if (take == Take::Failed) {
                result.error = kIcmpErrorGeneral;
                result.timeMs = ElapsedMs(sentAt);
                return result;
            }
            if (take == Take::Empty) break;
        }
        if (Clock::now() >= deadline) {
            result.error = kIcmpErrorTimedOut;
            return result;
        }
        if (!WaitForAny({Fd()}, deadline, stopFd)) {
            result.error = kIcmpErrorStopped;
            return result;
        }
    }
}

bool WaitForAny(const std::vector<int>& fds, IcmpEndpoint::Clock::time_point deadline, int stopFd) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size() + 1);
    if (stopFd >= 0) polled.push_back(pollfd{stopFd, POLLIN, 0});
    for (int fd : fds)
        if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
    for (;;) {
        const int n = poll(polled.data(), polled.size(), MsUntil(deadline));
        if (n < 0 && errno == EINTR) continue;
        return !(stopFd >= 0 && n > 0 && polled[0].revents != 0);
    }
}

bool IcmpEchoProbe::Start(const IpAddress& destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize,
                          unsigned timeoutMs) {
    result_ = IcmpEchoResult{};
    result_.node = destination.IsV6() ? IpAddress::V6(in6addr_any) : IpAddress::V4(0);
    destination_ = destination;
    done_ = false;
    if (!endpoint_.Open(destination.family)) {
        End(kIcmpErrorNoSocket);
        return false;
    }
    if (!endpoint_.SetTtl(ttl)) {
        End(kIcmpErrorGeneral);
        return false;
    }
    message_.assign(8 + dataSize, 0);
    message_[0] = destination.IsV6() ? kEchoRequest6 : kEchoRequest;
    NextIcmpProbeNumbers(message_.data() + 4);
    if (dataSize) std::memcpy(message_.data() + 8, data, dataSize);
    if (!destination.IsV6()) {
        const uint16_t sum = InternetChecksum(message_.data(), message_.size());
        message_[2] = static_cast<uint8_t>(sum >> 8);
        message_[3] = static_cast<uint8_t>(sum);
    }
    sentAt_ = Clock::now();
    deadline_ = sentAt_ + std::chrono::milliseconds(timeoutMs);
    const uint32_t error = endpoint_.Send(message_.data(), message_.size(), destination);
    if (error != 0) {
        End(error);
        return false;
    }
    return true;
}

void IcmpEchoProbe::End(uint32_t error) {
    result_.error = error;
    done_ = true;
    endpoint_.Close();
}

bool IcmpEchoProbe::ReadQueued() {
    while (!done_) {
        IcmpEchoResult answer;
        const IcmpEndpoint::Take take = endpoint_.TakeAnswer(message_.data(), message_.size(), destination_, &answer);
        if (take == IcmpEndpoint::Take::Empty) break;
        if (take == IcmpEndpoint::Take::Other) continue;
        if (take == IcmpEndpoint::Take::Answer) {
            answer.timeMs = ElapsedMs(sentAt_);
            result_ = answer;
            End(0);
        } else {
            End(kIcmpErrorGeneral);
        }
    }
    return done_;
}

bool IcmpEchoProbe::CheckDeadline(Clock::time_point now) {
    if (!done_ && now >= deadline_) End(kIcmpErrorTimedOut);
    return done_;
}

IcmpEchoResult IcmpEcho(const IpAddress& destination, uint8_t ttl, const uint8_t* data, uint16_t dataSize,
                        unsigned timeoutMs, int stopFd) {
    IcmpEchoProbe probe;
    if (probe.Start(destination, ttl, data, dataSize, timeoutMs)) {
        while (!probe.ReadQueued() && !probe.CheckDeadline(IcmpEchoProbe::Clock::now())) {
            if (!WaitForAny({probe.Fd()}, probe.Deadline(), stopFd)) {
                IcmpEchoResult stopped = probe.Result();
                stopped.error = kIcmpErrorStopped;
                return stopped;
            }
        }
    }
    return probe.Result();
}
