// libFuzzer target: arbitrary datagrams, as an ICMP socket hands them over
// (an IPv4 header, then the ICMP message), read as the answer to a Pinger
// request and to a trace probe.
//
// Input: bytes 0 and 1 = the request's Data Size (little-endian, its low
// 10 bits: up to 1023, which keeps the runs fast; the length checks are
// the same for every size); the rest is the datagram. The request is the
// one the Pinger sends at tick 777000.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "icmp/EchoSocket.h"
#include "sys/IcmpEcho.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int dataSize = data[0] | (data[1] & 0x03) << 8;
    std::vector<uint8_t> request(EchoRequestSize(dataSize));
    BuildEchoRequest(request.data(), 777000, dataSize);
    const uint32_t destination = htonl(0x0A010203);

    // The datagram in a buffer of exactly its length, so that any read past
    // it is caught.
    const size_t length = size - 2;
    uint8_t* datagram = new uint8_t[length ? length : 1];
    if (length) std::memcpy(datagram, data + 2, length);

    EchoReplyFields fields;
    if (ReadEchoReply(datagram, length, request.data(), request.size(), destination, &fields)) {
        // What is read as the answer comes from this request.
        if (fields.echoedTick != 777000) __builtin_trap();
        if (fields.ttl != datagram[8]) __builtin_trap();
    }
    const IcmpMatch match = MatchIcmpAnswer(datagram, length, request.data(), request.size(), destination);
    // An echo reply counts only when it is as long as the request.
    if (match == IcmpMatch::EchoReply && length < 20 + request.size()) __builtin_trap();
    delete[] datagram;
    return 0;
}
