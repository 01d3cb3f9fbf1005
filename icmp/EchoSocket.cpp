#include "icmp/EchoSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sys/Clock.h"
#include "sys/IcmpEcho.h"
#include "sys/InternetChecksum.h"
#include "sys/Resolver.h"

namespace {

constexpr uint8_t kTypeEchoRequest = 8;
constexpr uint8_t kTypeEchoRequest6 = 128;

void PutLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

std::size_t EchoRequestSize(int dataSize) {
    return kEchoDataOffset + static_cast<std::size_t>(std::clamp(dataSize, kEchoDataAreaSize, kEchoMaxDataSize));
}

void BuildEchoRequest(uint8_t* request, uint32_t sendTick, int dataSize, uint16_t identifier, uint16_t sequence) {
    const std::size_t size = EchoRequestSize(dataSize);
    std::memset(request, 0, size);
    request[0] = kTypeEchoRequest;
    request[1] = 0;
    request[4] = static_cast<uint8_t>(identifier);
    request[5] = static_cast<uint8_t>(identifier >> 8);
    request[6] = static_cast<uint8_t>(sequence);
    request[7] = static_cast<uint8_t>(sequence >> 8);
    const int fill = std::clamp(dataSize, 0, kEchoMaxDataSize);
    uint8_t* data = request + kEchoDataOffset;
    for (int i = 0; i < fill; ++i) data[i] = static_cast<uint8_t>(0x20 + i);
    PutLittleEndian32(request + kEchoSendTimeOffset, sendTick);
    const uint16_t sum = InternetChecksum(request, size);
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);
}

int ReplyTimeMs(uint32_t nowTick, uint32_t echoedTick) {
    const int32_t difference = static_cast<int32_t>(nowTick - echoedTick);
    return difference < 0 ? 1 : difference;
}

bool ReadEchoReply(const uint8_t* image, std::size_t length, const uint8_t* request, std::size_t requestLength,
                   uint32_t destination, EchoReplyFields* fields) {
    if (requestLength < kEchoRequestSize) return false;
    if (MatchIcmpAnswer(image, length, request, requestLength, destination) == IcmpMatch::None) return false;
    // A reply repeats the send time; an error quotes the request it is about.
    fields->ttl = image[8];
    fields->echoedTick = GetLittleEndian32(request + kEchoSendTimeOffset);
    return true;
}

bool ReadEchoReply6(const uint8_t* message, std::size_t length, int hopLimit, const uint8_t* request,
                    std::size_t requestLength, const in6_addr& destination, EchoReplyFields* fields) {
    if (requestLength < kEchoRequestSize) return false;
    if (MatchIcmp6Answer(message, length, request, requestLength, destination) == IcmpMatch::None) return false;
    fields->ttl = static_cast<uint8_t>(hopLimit);
    fields->echoedTick = GetLittleEndian32(request + kEchoSendTimeOffset);
    return true;
}

EchoSocket::OpenResult EchoSocket::Open(const std::string& target, int dataSize) {
    Close();
    std::optional<IpAddress> address = ParseIpLiteral(target);
    if (!address || !address->IsV6()) {
        // IPv4: the socket first, then the name.
        if (!endpoint_.Open(AF_INET)) return OpenResult::NoSocket;
        address = ResolveForConnect(target);
        if (!address) {
            Close();
            return OpenResult::NoHost;
        }
    }
    v6_ = address->IsV6();
    if (v6_ && !endpoint_.Open(AF_INET6)) return OpenResult::NoSocket;
    destination_ = v6_ ? 0 : address->V4NetworkOrder();
    target_ = *address;
    sender_ = *address;
    dataSize_ = dataSize;
    request_.assign(EchoRequestSize(dataSize), 0);
    // A run of its own: its identifier apart from every other run's.
    uint8_t numbers[4];
    NextIcmpProbeNumbers(numbers);
    identifier_ = static_cast<uint16_t>((numbers[0] << 8 | numbers[1]) ^ (numbers[2] << 8 | numbers[3]));
    sequence_ = 0;
    minTime_ = minTtl_ = kEchoUntouchedMinimum;
    maxTime_ = maxTtl_ = 0;
    lastTime_ = 0;
    lastTtl_ = 0;
    return OpenResult::Opened;
}

void EchoSocket::Close() { endpoint_.Close(); }

void EchoSocket::SendRequest() {
    BuildEchoRequest(request_.data(), TickCount(), dataSize_, identifier_, ++sequence_);
    if (v6_) {
        // The same request as ICMPv6; the kernel writes its checksum.
        request_[0] = kTypeEchoRequest6;
        request_[2] = request_[3] = 0;
    }
    // A send that fails is noticed as a probe whose reply never comes.
    endpoint_.Send(request_.data(), request_.size(), target_);
}

EchoSocket::Wait EchoSocket::WaitForReply(int stopFd) {
    using Clock = IcmpEndpoint::Clock;
    const auto now = Clock::now();
    const IcmpEchoResult result = endpoint_.AwaitAnswer(request_.data(), request_.size(), target_, now,
                                                        now + std::chrono::milliseconds(kEchoWaitMs), stopFd);
    if (result.error == kIcmpErrorStopped) return Wait::Stopped;
    if (result.error == kIcmpErrorTimedOut) return Wait::Lost;
    lastTime_ = ReplyTimeMs(TickCount(), GetLittleEndian32(request_.data() + kEchoSendTimeOffset));
    // Reported readable, yet nothing could be read: the probe ends here as
    // received, with the time waited so far; TTL and sender stay those of
    // the last reply.
    if (result.error != 0) return Wait::Reply;
    lastTtl_ = static_cast<uint8_t>(result.ttl);
    sender_ = result.node;
    return Wait::Reply;
}

EchoReply EchoSocket::TakeReply() {
    minTtl_ = std::min<int>(minTtl_, lastTtl_);
    maxTtl_ = std::max<int>(maxTtl_, lastTtl_);
    minTime_ = std::min(minTime_, lastTime_);
    maxTime_ = std::max(maxTime_, lastTime_);
    return EchoReply{sender_.Text(), lastTime_, lastTtl_};
}

EchoStatistics EchoSocket::Statistics() const {
    EchoStatistics s;
    s.minTime = minTime_ == kEchoUntouchedMinimum ? 0 : minTime_;
    s.minTtl = minTtl_ == kEchoUntouchedMinimum ? 0 : minTtl_;
    s.maxTime = maxTime_;
    s.maxTtl = maxTtl_;
    return s;
}
