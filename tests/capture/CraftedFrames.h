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

// An ARP packet of any sizes: hardware addresses of hlen bytes (0x11 each),
// protocol addresses of plen bytes (0xF6 each, so that a read at a fixed
// place shows them).
inline Bytes ArpSized(uint16_t op, uint16_t protocolType, uint8_t hlen, uint8_t plen) {
    Bytes a = {0, 1, uint8_t(protocolType >> 8), uint8_t(protocolType), hlen, plen, uint8_t(op >> 8), uint8_t(op)};
    for (int side = 0; side < 2; ++side) {
        a.insert(a.end(), hlen, 0x11);
        a.insert(a.end(), plen, 0xF6);
    }
    return Ethernet(0x0806, a);
}

// An IPv6 header (payload length filled in), then the payload, which may
// begin with extension headers made by Extension.
inline Bytes Ipv6(uint8_t next, const Bytes& src, const Bytes& dst, const Bytes& payload = {}) {
    Bytes h(40, 0);
    h[0] = 0x60;
    h[4] = uint8_t(payload.size() >> 8), h[5] = uint8_t(payload.size());
    h[6] = next;
    h[7] = 64;
    std::copy(src.begin(), src.end(), h.begin() + 8);
    std::copy(dst.begin(), dst.end(), h.begin() + 24);
    h.insert(h.end(), payload.begin(), payload.end());
    return Ethernet(0x86DD, h);
}

// A hop-by-hop, routing or destination options header of 8 * (units + 1)
// bytes, then the rest.
inline Bytes Extension(uint8_t next, uint8_t units, const Bytes& rest) {
    Bytes e(8u * (units + 1u), 0);
    e[0] = next;
    e[1] = units;
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

// An IPv6 fragment header: offset in bytes (a multiple of 8), more flag.
inline Bytes Fragment6(uint8_t next, uint16_t offset, bool more, const Bytes& rest) {
    const uint16_t field = uint16_t(offset | (more ? 1 : 0));
    Bytes e = {next, 0, uint8_t(field >> 8), uint8_t(field), 0, 0, 0x12, 0x34};
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

// Sets an IPv4 frame's fragment field: offset in bytes, more flag.
inline Bytes Fragment4(Bytes frame, uint16_t offset, bool more) {
    const uint16_t field = uint16_t(offset / 8 | (more ? 0x2000 : 0));
    frame[20] = uint8_t(field >> 8), frame[21] = uint8_t(field);
    return frame;
}

// The frame with a VLAN tag of the given type and id inserted before its
// type (the outermost tag when called last).
inline Bytes Tagged(Bytes frame, uint16_t id, uint16_t tagType = 0x8100) {
    const Bytes tag = {uint8_t(tagType >> 8), uint8_t(tagType), uint8_t(0x20 | (id >> 8)), uint8_t(id)};
    frame.insert(frame.begin() + 12, tag.begin(), tag.end());
    return frame;
}

inline Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

}  // namespace crafted
