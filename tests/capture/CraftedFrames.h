// Builds Ethernet frames byte by byte for the decoder tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace crafted {

using Bytes = std::vector<uint8_t>;

// Ethernet header (destination, source, type), then the payload.
inline Bytes Ethernet(uint16_t type, const Bytes& payload = {}) {
    Bytes f = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, uint8_t(type >> 8), uint8_t(type)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// An IPv4 header of ihl 32-bit words (options zero), then the payload.
inline Bytes Ipv4(uint8_t protocol, std::initializer_list<uint8_t> src, std::initializer_list<uint8_t> dst,
                  const Bytes& payload = {}, int ihl = 5) {
    Bytes h(static_cast<size_t>(ihl) * 4, 0);
    h[0] = uint8_t(0x40 | ihl);
    h[8] = 64;
    h[9] = protocol;
    std::copy(src.begin(), src.end(), h.begin() + 12);
    std::copy(dst.begin(), dst.end(), h.begin() + 16);
    h.insert(h.end(), payload.begin(), payload.end());
    return Ethernet(0x0800, h);
}

inline Bytes Tcp(uint16_t sport, uint16_t dport, uint8_t flags) {
    Bytes t(20, 0);
    t[0] = uint8_t(sport >> 8), t[1] = uint8_t(sport);
    t[2] = uint8_t(dport >> 8), t[3] = uint8_t(dport);
    t[12] = 0x50;
    t[13] = flags;
    return t;
}

inline Bytes Udp(uint16_t sport, uint16_t dport) {
    Bytes u(8, 0);
    u[0] = uint8_t(sport >> 8), u[1] = uint8_t(sport);
    u[2] = uint8_t(dport >> 8), u[3] = uint8_t(dport);
    return u;
}

inline Bytes Arp(uint16_t op, std::initializer_list<uint8_t> sender, std::initializer_list<uint8_t> target) {
    Bytes a = {0, 1, 8, 0, 6, 4, uint8_t(op >> 8), uint8_t(op), 2, 0, 0, 0, 0, 2};
    a.insert(a.end(), sender.begin(), sender.end());
    Bytes tmac(6, 0);
    a.insert(a.end(), tmac.begin(), tmac.end());
    a.insert(a.end(), target.begin(), target.end());
    return Ethernet(0x0806, a);
}

inline Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

}  // namespace crafted
