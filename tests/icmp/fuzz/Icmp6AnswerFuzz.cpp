// libFuzzer target: a received ICMPv6 message (no IPv6 header, as a raw
// ICMPv6 socket delivers it) matched against a probe: the echo-answer
// matcher of single echoes and traces, and the Pinger's reply reader.
// Nothing may read past the message, and a true answer built from the probe
// must always be recognised.
//
// Input: byte 0 = length L of the sent message; byte 1 = hop limit; bytes
// 2-17 = the destination; then L bytes of the sent message; the rest is the
// received message.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "icmp/EchoSocket.h"
#include "sys/IcmpEcho.h"

namespace {

constexpr std::size_t kHead = 18;

std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, std::size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

void CheckTrueAnswers(const uint8_t* sent, std::size_t sentLength, const in6_addr& destination) {
    // The echo reply: type 129, the rest as sent.
    std::vector<uint8_t> reply(sent, sent + sentLength);
    reply[0] = 129;
    reply[1] = 0;
    if (MatchIcmp6Answer(reply.data(), reply.size(), sent, sentLength, destination) != IcmpMatch::EchoReply)
        __builtin_trap();
    // A router's time exceeded quoting the probe behind its IPv6 header,
    // with a checksum of the kernel's own.
    std::vector<uint8_t> error = {3, 0, 0, 0, 0, 0, 0, 0, 0x60};
    error.resize(8 + 40, 0);
    error[8 + 6] = IPPROTO_ICMPV6;
    std::memcpy(error.data() + 8 + 24, &destination, 16);
    error.insert(error.end(), sent, sent + sentLength);
    error[8 + 40 + 2] ^= 0x5a;
    if (MatchIcmp6Answer(error.data(), error.size(), sent, sentLength, destination) != IcmpMatch::Error)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return 0;
    std::size_t sentLength = data[0];
    const int hopLimit = data[1];
    in6_addr destination;
    std::memcpy(&destination, data + 2, 16);
    if (sentLength > size - kHead) sentLength = size - kHead;
    std::unique_ptr<uint8_t[]> sent = Exact(data + kHead, sentLength);
    const std::size_t length = size - kHead - sentLength;
    std::unique_ptr<uint8_t[]> message = Exact(data + kHead + sentLength, length);

    const IcmpMatch match = MatchIcmp6Answer(message.get(), length, sent.get(), sentLength, destination);
    if (match == IcmpMatch::EchoReply && (message[0] != 129 || length != sentLength)) __builtin_trap();
    if (match == IcmpMatch::Error && ((message[0] != 1 && message[0] != 3) || length < 56)) __builtin_trap();
    if (sentLength >= kEchoRequestSize) {
        EchoReplyFields fields;
        fields.ttl = static_cast<uint8_t>(~hopLimit);
        if (ReadEchoReply6(message.get(), length, hopLimit, sent.get(), sentLength, destination, &fields) &&
            fields.ttl != hopLimit)
            __builtin_trap();
    }
    if (sentLength >= 8) CheckTrueAnswers(sent.get(), sentLength, destination);
    return 0;
}
