// The small, versioned protocol between the program and its privileged
// helper, tarvelo-privd. Pure: building and reading messages, no system
// calls, so both ends and the fuzz targets share it.
//
// Requests travel over a SOCK_SEQPACKET pair, one request per message:
//   "TVPD", version (1 byte), kind (1 byte), then the kind's fields, all
//   integers big-endian, nothing after them.
//   kind 1, ICMP socket:  family (1 byte: 4 or 6)
//   kind 2, capture:      snap length (4), kernel buffer bytes (4),
//                         device name length (1) and name (1..15 bytes, no
//                         NUL or '/'), filter length (2, instructions, at
//                         most kMaxFilterInstructions) and the classic BPF
//                         instructions (8 bytes each: code 2, jt 1, jf 1, k 4)
//   kind 3, cut TCP:      family (1 byte: 4 or 6), local address (16),
//                         remote address (16; an IPv4 address fills the
//                         first 4), local port (2), remote port (2),
//                         interface index (4), socket cookie (8, not 0)
// Every reply is one message: "TVPD", version, status (1 byte), errno (4);
// an ICMP socket or a capture stream travels with it as SCM_RIGHTS.
//
// A capture stream is a SOCK_STREAM socket the helper writes to: records of
// a 24-byte header (tag 4, captured length 4, wire length 4, microseconds
// 4, value 8; host byte order, both ends are one machine) followed, for a
// frame, by its captured bytes. Tag 1 is a frame (value: seconds of its
// timestamp), tag 2 the kernel's drop count since the start (value).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kPrivVersion = 1;
constexpr std::size_t kPrivMaxRequest = 1024;
constexpr std::size_t kPrivReplySize = 10;
constexpr std::size_t kMaxFilterInstructions = 64;
constexpr uint32_t kPrivMaxSnapLength = 262144;
constexpr uint32_t kPrivMaxBufferBytes = 64u << 20;
constexpr std::size_t kPrivMaxDeviceName = 15;

enum class PrivKind : uint8_t { IcmpSocket = 1, Capture = 2, CutTcp = 3 };

enum class PrivStatus : uint8_t {
    Ok = 0,
    Malformed = 1,    // not a request of this version
    Refused = 2,      // the system refused the helper (no capability)
    NotFound = 3,     // no such device, or no such connection
    Failed = 4,       // anything else
};

struct BpfInstruction {
    uint16_t code = 0;
    uint8_t jt = 0;
    uint8_t jf = 0;
    uint32_t k = 0;
};

struct PrivRequest {
    PrivKind kind = PrivKind::IcmpSocket;
    int family = 4;  // 4 or 6
    // Capture
    uint32_t snapLength = 0;
    uint32_t bufferBytes = 0;
    std::string device;
    std::vector<BpfInstruction> filter;
    // Cut
    std::array<uint8_t, 16> local{};
    std::array<uint8_t, 16> remote{};
    uint16_t localPort = 0;
    uint16_t remotePort = 0;
    uint32_t interfaceIndex = 0;
    uint64_t cookie = 0;
};

// Reads one request; false (and *out unspecified) when the bytes are not
// exactly one well-formed request of this version.
bool ParsePrivRequest(const uint8_t* data, std::size_t size, PrivRequest* out);
// The bytes of a request; empty when `request` could not be parsed back
// (a field out of its range).
std::vector<uint8_t> EncodePrivRequest(const PrivRequest& request);

std::array<uint8_t, kPrivReplySize> EncodePrivReply(PrivStatus status, int error);
// False when the bytes are no reply of this version.
bool ParsePrivReply(const uint8_t* data, std::size_t size, PrivStatus* status, int* error);

// Capture stream records.
constexpr std::size_t kStreamHeaderSize = 24;
constexpr uint32_t kStreamFrame = 1;
constexpr uint32_t kStreamDrops = 2;

struct StreamHeader {
    uint32_t tag = 0;
    uint32_t caplen = 0;
    uint32_t wireLength = 0;
    uint32_t micros = 0;
    int64_t value = 0;
};

void EncodeStreamHeader(const StreamHeader& header, uint8_t* out);

// Reads a capture stream as it arrives, in pieces of any size. Frames are
// checked before they are handed over: a known tag, a captured length of at
// most `snapLength` and not above the wire length, microseconds below a
// million. Anything else ends the stream as broken; nothing more is read.
class CaptureStreamReader {
public:
    explicit CaptureStreamReader(uint32_t snapLength) : snapLength_(snapLength) {}

    struct Frame {
        const uint8_t* data;
        uint32_t caplen;
        uint32_t wireLength;
        int64_t seconds;
        int32_t micros;
    };

    // Room for the next bytes read: at most `*room` bytes at the result.
    uint8_t* Space(std::size_t* room);
    // `count` bytes were written into the space.
    void Added(std::size_t count);
    // The next whole frame, if one is there (its bytes stay valid until the
    // next call of Space); drop records on the way are taken in. False when
    // none is whole yet or the stream is broken.
    bool NextFrame(Frame* frame);

    bool Broken() const { return broken_; }
    uint64_t Drops() const { return drops_; }

private:
    uint32_t snapLength_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 20);
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool broken_ = false;
    uint64_t drops_ = 0;
};
