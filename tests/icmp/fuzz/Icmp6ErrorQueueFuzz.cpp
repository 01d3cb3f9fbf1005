// libFuzzer target: one entry of the unprivileged ICMPv6 socket's error
// queue (a router's error about a datagram this socket sent, as recvmsg
// with MSG_ERRQUEUE returns it) turned into the message a raw socket would
// have delivered, then matched against the probe. The kernel lays out the
// control messages; the router decides what is in them (type, code,
// offender, the quote). Nothing may read or write past a buffer, and a
// router's error quoting the probe must match it once rebuilt.
//
// Input: byte 0 = flags (bit 0 hop-limit message, bit 1 extended error, bit
// 2 its offender, bit 3 a foreign control message first, bit 4 the quote is
// the probe as the kernel sent it: its identifier and checksum its own, cut
// to the quote's length); byte 1 hop limit; byte 2 error origin; bytes 3-4
// ICMPv6 type and code; bytes 5-6 offender family; bytes 7-22 offender;
// bytes 23-38 original destination; bytes 39-40 kernel identifier; bytes
// 41-42 capacity; byte 43 sent length L; then L bytes of the sent message;
// the rest is the quote.
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <linux/errqueue.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sys/Icmp6Socket.h"
#include "sys/IcmpEcho.h"

namespace {

constexpr std::size_t kHead = 44;

// Appends one control message to `control`, laid out as the kernel does.
void AddControl(std::vector<uint8_t>& control, int level, int type, const void* data, std::size_t length) {
    const std::size_t at = control.size();
    control.resize(at + CMSG_SPACE(length), 0);
    cmsghdr header{};
    header.cmsg_len = CMSG_LEN(length);
    header.cmsg_level = level;
    header.cmsg_type = type;
    std::memcpy(control.data() + at, &header, sizeof header);
    std::memcpy(control.data() + at + CMSG_LEN(0), data, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return 0;
    const uint8_t flags = data[0];
    std::size_t sentLength = data[43];
    if (sentLength > size - kHead) sentLength = size - kHead;
    std::unique_ptr<uint8_t[]> sent(new uint8_t[sentLength ? sentLength : 1]);
    std::memcpy(sent.get(), data + kHead, sentLength);

    std::vector<uint8_t> quoteBytes(data + kHead + sentLength, data + size);
    if ((flags & 16) && sentLength >= 8) {
        // The probe as the kernel put it on the wire, cut where the router cut it.
        std::vector<uint8_t> wire(sent.get(), sent.get() + sentLength);
        std::memcpy(wire.data() + 4, data + 39, 2);
        wire[2] ^= 0xa5;
        const std::size_t cut = quoteBytes.size() < 8 ? 8 : quoteBytes.size();
        wire.resize(cut < wire.size() ? cut : wire.size());
        quoteBytes = wire;
    }
    const std::size_t quoteLength = quoteBytes.size();
    std::unique_ptr<uint8_t[]> quote(new uint8_t[quoteLength ? quoteLength : 1]);
    if (quoteLength) std::memcpy(quote.get(), quoteBytes.data(), quoteLength);

    std::vector<uint8_t> control;
    if (flags & 8) {
        const uint32_t other = 0x5a5a5a5a;
        AddControl(control, SOL_SOCKET, SO_TIMESTAMP, &other, sizeof other);
    }
    if (flags & 1) {
        const int hops = data[1];
        AddControl(control, IPPROTO_IPV6, IPV6_HOPLIMIT, &hops, sizeof hops);
    }
    sockaddr_in6 offender{};
    std::memcpy(&offender.sin6_family, data + 5, 2);
    std::memcpy(&offender.sin6_addr, data + 7, 16);
    if (flags & 2) {
        uint8_t error[sizeof(sock_extended_err) + sizeof(sockaddr_in6)] = {};
        sock_extended_err ee{};
        ee.ee_origin = data[2];
        ee.ee_type = data[3];
        ee.ee_code = data[4];
        std::memcpy(error, &ee, sizeof ee);
        std::memcpy(error + sizeof ee, &offender, sizeof offender);
        AddControl(control, IPPROTO_IPV6, IPV6_RECVERR, error, (flags & 4) ? sizeof error : sizeof ee);
    }
    std::unique_ptr<uint8_t[]> controlExact(new uint8_t[control.empty() ? 1 : control.size()]);
    if (!control.empty()) std::memcpy(controlExact.get(), control.data(), control.size());

    sockaddr_in6 original{};
    original.sin6_family = AF_INET6;
    std::memcpy(&original.sin6_addr, data + 23, 16);
    msghdr entry{};
    entry.msg_name = &original;
    entry.msg_namelen = sizeof original;
    entry.msg_control = control.empty() ? nullptr : controlExact.get();
    entry.msg_controllen = control.size();

    const std::size_t capacity = (static_cast<std::size_t>(data[41]) << 8 | data[42]) % 2048;
    std::unique_ptr<uint8_t[]> message(new uint8_t[capacity ? capacity : 1]);
    in6_addr sender{};
    int hopLimit = -1;
    const long n = Icmp6ErrorQueueMessage(entry, quote.get(), quoteLength, sent.get(), sentLength, message.get(),
                                          capacity, &sender, &hopLimit);
    const bool routerError =
        (flags & 2) && (flags & 4) && data[2] == SO_EE_ORIGIN_ICMP6 && offender.sin6_family == AF_INET6;
    if ((n >= 0) != routerError) __builtin_trap();
    if (n < 0) return 0;
    const std::size_t whole = 48 + (quoteLength < kIcmpQuoteCapacity ? quoteLength : kIcmpQuoteCapacity);
    if (static_cast<std::size_t>(n) != (whole < capacity ? whole : capacity)) __builtin_trap();
    if (std::memcmp(&sender, &offender.sin6_addr, 16) != 0) __builtin_trap();
    if (hopLimit != ((flags & 1) ? data[1] : 0)) __builtin_trap();
    if (static_cast<std::size_t>(n) < whole) return 0;
    if (message[0] != data[3] || message[1] != data[4]) __builtin_trap();
    // A router's error that quotes this probe, as sent or as the kernel
    // rewrote it, is the probe's answer.
    const bool quotesProbe = sentLength >= 8 && quoteLength >= 8 &&
                             ((flags & 16) || (std::memcmp(quote.get(), sent.get(), 2) == 0 &&
                                               quoteLength <= sentLength &&
                                               std::memcmp(quote.get() + 4, sent.get() + 4, quoteLength - 4) == 0));
    if (quotesProbe && (data[3] == 1 || data[3] == 3) &&
        MatchIcmp6Answer(message.get(), static_cast<std::size_t>(n), sent.get(), sentLength, original.sin6_addr) !=
            IcmpMatch::Error)
        __builtin_trap();
    return 0;
}
