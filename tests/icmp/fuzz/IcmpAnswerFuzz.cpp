// libFuzzer target: a received datagram (IPv4 header, then the ICMP
// message, as the raw socket delivers it) matched against a probe: the
// echo-answer matcher of single echoes and traces, and the Pinger's reply
// reader. Nothing may read past the datagram, and a true answer built from
// the probe must always be recognised.
//
// Input: byte 0 = length L of the sent message; bytes 1-4 = the
// destination (network order); then L bytes of the sent message; the rest
// is the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "icmp/EchoSocket.h"
#include "sys/IcmpEcho.h"

namespace {

std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, std::size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

// An IPv4 header of `words` 32-bit words (protocol ICMP) before `body`.
std::vector<uint8_t> Ipv4(unsigned words, const uint8_t* body, std::size_t length, uint32_t destination) {
    std::vector<uint8_t> p(words * 4, 0);
    p[0] = static_cast<uint8_t>(0x40 | words);
    p[8] = 64;
    p[9] = 1;
    std::memcpy(p.data() + 16, &destination, 4);
    p.insert(p.end(), body, body + length);
    return p;
}

void CheckTrueAnswers(const uint8_t* sent, std::size_t sentLength, uint32_t destination, unsigned words) {
    // The echo reply: type 0, the rest as sent.
    std::vector<uint8_t> reply(sent, sent + sentLength);
    reply[0] = 0;
    reply[1] = 0;
    std::vector<uint8_t> d = Ipv4(words, reply.data(), reply.size(), 0);
    if (MatchIcmpAnswer(d.data(), d.size(), sent, sentLength, destination) != IcmpMatch::EchoReply) __builtin_trap();
    // A router's time exceeded quoting the probe's IPv4 header and 8 bytes.
    std::vector<uint8_t> quoted = Ipv4(words, sent, 8, destination);
    std::vector<uint8_t> error = {11, 0, 0, 0, 0, 0, 0, 0};
    error.insert(error.end(), quoted.begin(), quoted.end());
    d = Ipv4(5, error.data(), error.size(), 0);
    if (MatchIcmpAnswer(d.data(), d.size(), sent, sentLength, destination) != IcmpMatch::Error) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    std::size_t sentLength = data[0];
    uint32_t destination;
    std::memcpy(&destination, data + 1, 4);
    std::size_t pos = 5;
    if (sentLength > size - pos) sentLength = size - pos;
    std::unique_ptr<uint8_t[]> sent = Exact(data + pos, sentLength);
    pos += sentLength;
    const std::size_t length = size - pos;
    std::unique_ptr<uint8_t[]> datagram = Exact(data + pos, length);

    const IcmpMatch match = MatchIcmpAnswer(datagram.get(), length, sent.get(), sentLength, destination);
    if (match != IcmpMatch::None) {
        if (sentLength < 8 || length < 28 || datagram[9] != 1) __builtin_trap();
        const std::size_t header = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
        const uint8_t type = datagram[header];
        if (match == IcmpMatch::EchoReply && (type != 0 || length - header != sentLength)) __builtin_trap();
        if (match == IcmpMatch::Error && type != 3 && type != 11) __builtin_trap();
    }
    if (sentLength >= kEchoRequestSize) {
        EchoReplyFields fields;
        fields.ttl = static_cast<uint8_t>(~(length >= 9 ? datagram[8] : 0));
        if (ReadEchoReply(datagram.get(), length, sent.get(), sentLength, destination, &fields) && fields.ttl != datagram[8])
            __builtin_trap();
    }
    if (sentLength >= 8) CheckTrueAnswers(sent.get(), sentLength, destination, 5 + (data[0] & 1) * 10);
    return 0;
}
