#include "sys/InternetChecksum.h"

uint16_t InternetChecksum(const uint8_t* data, std::size_t length) {
    uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) sum += static_cast<uint64_t>(data[i] << 8 | data[i + 1]);
    if (i < length) sum += static_cast<uint64_t>(data[i] << 8);
    // End-around carry: fold until the sum fits in 16 bits (twice for any
    // message that fits in an IP datagram).
    while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>(~sum);
}
