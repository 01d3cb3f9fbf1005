// Turns the bytes of one Ethernet frame into the texts of the Sniffer list,
// and formats a frame as a hex dump. Pure computation: no I/O, no locks, no
// allocation in the decoders.
//
// No field is ever read past the captured length: a column whose field lies
// beyond the captured bytes stays empty (a TCP/UDP address whose port is cut
// off keeps the address without the port).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/FrameRecord.h"

struct MessageName {
    unsigned char type;
    const char* name;
};

struct MessageNameTable {
    int count;
    const MessageName* rows;
};

extern const MessageNameTable IcmpMessageNames;
extern const MessageNameTable IgmpMessageNames;
extern const MessageNameTable Icmpv6MessageNames;
extern const char TcpFlagNames[8][10];

// Frame Type text of the Ethernet type at offset 12 ("Unknown" for any
// type not in the table); empty when the frame is shorter than 14 bytes.
const char* EtherTypeName(const uint8_t* frame, std::size_t length);

// Fills source, destination, information and protocol and returns true when
// the frame is ARP (type 0x0806); otherwise writes nothing and returns false.
bool DecodeArp(const uint8_t* frame, std::size_t length, FrameRecord& record);

// Fills source, destination, information and protocol, reading the frame as
// IPv4 after the 14-byte Ethernet header. A header that is not version 4,
// or shorter than 20 bytes, or longer than its total length, is not read:
// Information says it is malformed and the other columns stay empty. A
// fragment that does not begin its datagram shows its addresses and
// protocol, and its offset in Information, without ports or flags.
void DecodeIpv4(const uint8_t* frame, std::size_t length, FrameRecord& record);

// The same for IPv6: addresses in the compressed text form, with the port
// as "[address]:port" for TCP and UDP; the extension headers are followed
// to the upper-layer header; the protocol 58 is "ICMPv6", named by
// Icmpv6MessageNames.
void DecodeIpv6(const uint8_t* frame, std::size_t length, FrameRecord& record);

const char* IpProtocolName(int number);

// The name of a message type in a table, or null.
const char* FindMessageName(const MessageNameTable& table, unsigned char type);

// The decoders in the capture loop's order: Frame Type, then ARP, IPv4 or
// IPv6 by the Ethernet type. One or two VLAN tags are stepped over first:
// Frame Type then names the type inside them and Information begins with
// "VLAN id" ("VLAN outer/inner" for two tags). Frames of any other type
// show their Frame Type only. The record's texts must be zero-filled.
void DecodeFrame(const uint8_t* frame, std::size_t length, FrameRecord& record);

// Lines of 16 bytes: offset, bytes in hex, characters; 74 characters each
// with CR LF. None for an empty frame or a dump over 100000 characters.
constexpr std::size_t kHexDumpLimit = 100000;
std::optional<std::string> HexDump(const uint8_t* bytes, std::size_t length);
