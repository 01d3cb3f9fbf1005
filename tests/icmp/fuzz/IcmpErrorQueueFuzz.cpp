// libFuzzer target: one entry of the unprivileged ICMP socket's error queue
// (a router's error about a datagram this socket sent, as recvmsg with
// MSG_ERRQUEUE returns it) turned into the image a raw socket would have
// delivered, then matched against the probe. The kernel lays out the
// control messages; the router decides what is in them (type, code,
// offender, the quote). Nothing may read or write past a buffer, and a
// router's error quoting the probe must match it once rebuilt.
//
// Input: byte 0 = flags (bit 0 TTL message, bit 1 extended error, bit 2 its
// offender, bit 3 a foreign control message first, bit 4 the quote is the
// probe as the kernel sent it: its identifier and checksum its own); byte 1
// TTL; byte 2 error origin; bytes 3-4 ICMP type and code; bytes 5-6
// offender family; bytes 7-10 offender; bytes 11-14 original destination;
// bytes 15-16 kernel identifier; bytes 17-18 image capacity; byte 19 sent
// length L; then L bytes of the sent message; the rest is the quote.
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <linux/errqueue.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sys/IcmpEcho.h"
#include "sys/IcmpSocket.h"
#include "sys/InternetChecksum.h"

namespace {

constexpr std::size_t kHead = 20;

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
    std::size_t sentLength = data[19];
    if (sentLength > size - kHead) sentLength = size - kHead;
    std::unique_ptr<uint8_t[]> sent(new uint8_t[sentLength ? sentLength : 1]);
    std::memcpy(sent.get(), data + kHead, sentLength);

    std::vector<uint8_t> quoteBytes(data + kHead + sentLength, data + size);
    if ((flags & 16) && sentLength >= 8) {
        // The probe as the kernel put it on the wire, cut where the router cut it.
        std::vector<uint8_t> wire(sent.get(), sent.get() + sentLength);
        std::memcpy(wire.data() + 4, data + 15, 2);
        wire[2] = wire[3] = 0;
        const uint16_t sum = InternetChecksum(wire.data(), wire.size());
        wire[2] = static_cast<uint8_t>(sum >> 8);
        wire[3] = static_cast<uint8_t>(sum);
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
        const int ttl = data[1];
        AddControl(control, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    sockaddr_in offender{};
    std::memcpy(&offender.sin_family, data + 5, 2);
    std::memcpy(&offender.sin_addr.s_addr, data + 7, 4);
    if (flags & 2) {
        uint8_t error[sizeof(sock_extended_err) + sizeof(sockaddr_in)] = {};
        sock_extended_err ee{};
        ee.ee_origin = data[2];
        ee.ee_type = data[3];
        ee.ee_code = data[4];
        std::memcpy(error, &ee, sizeof ee);
        std::memcpy(error + sizeof ee, &offender, sizeof offender);
        AddControl(control, IPPROTO_IP, IP_RECVERR, error, (flags & 4) ? sizeof error : sizeof ee);
    }
    std::unique_ptr<uint8_t[]> controlExact(new uint8_t[control.empty() ? 1 : control.size()]);
    if (!control.empty()) std::memcpy(controlExact.get(), control.data(), control.size());

    sockaddr_in original{};
    original.sin_family = AF_INET;
    uint32_t destination;
    std::memcpy(&destination, data + 11, 4);
    original.sin_addr.s_addr = destination;
    msghdr entry{};
    entry.msg_name = &original;
    entry.msg_namelen = sizeof original;
    entry.msg_control = control.empty() ? nullptr : controlExact.get();
    entry.msg_controllen = control.size();

    const std::size_t capacity = (static_cast<std::size_t>(data[17]) << 8 | data[18]) % 2048;
    std::unique_ptr<uint8_t[]> image(new uint8_t[capacity ? capacity : 1]);
    uint32_t sender = 0;
    const long n = IcmpErrorQueueImage(entry, quote.get(), quoteLength, sent.get(), sentLength, image.get(), capacity,
                                       &sender);
    const bool routerError = (flags & 2) && (flags & 4) && data[2] == SO_EE_ORIGIN_ICMP && offender.sin_family == AF_INET;
    if ((n >= 0) != routerError) __builtin_trap();
    if (n < 0) return 0;
    const std::size_t whole = 48 + (quoteLength < kIcmpQuoteCapacity ? quoteLength : kIcmpQuoteCapacity);
    if (static_cast<std::size_t>(n) != (whole < capacity ? whole : capacity)) __builtin_trap();
    if (sender != offender.sin_addr.s_addr) __builtin_trap();
    if (static_cast<std::size_t>(n) < whole) return 0;
    if (image[20] != data[3] || image[21] != data[4]) __builtin_trap();
    // A router's error that quotes this probe, as sent or as the kernel
    // rewrote it, is the probe's answer.
    const bool quotesProbe = sentLength >= 8 && quoteLength >= 8 &&
                             ((flags & 16) || std::memcmp(quote.get(), sent.get(), 8) == 0);
    if (quotesProbe && (data[3] == 3 || data[3] == 11) &&
        MatchIcmpAnswer(image.get(), static_cast<std::size_t>(n), sent.get(), sentLength, destination) !=
            IcmpMatch::Error)
        __builtin_trap();
    return 0;
}
