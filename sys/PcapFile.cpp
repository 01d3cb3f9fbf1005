#include "sys/PcapFile.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys/RegularFile.h"

PcapFileWriter::~PcapFileWriter() {
    std::string ignored;
    Close(&ignored);
}

bool PcapFileWriter::Create(const std::string& path, std::string* error) {
    std::string ignored;
    Close(&ignored);
    pcap_ = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, 262144, PCAP_TSTAMP_PRECISION_MICRO);
    if (!pcap_) {
        *error = "out of memory";
        return false;
    }
    // Never onto a FIFO or a device: its open could wait for a reader.
    std::FILE* f = OpenRegularStream(path, FileAccess::Write, error);
    dumper_ = f ? pcap_dump_fopen(pcap_, f) : nullptr;
    if (!dumper_) {
        if (f) {
            *error = pcap_geterr(pcap_);
            std::fclose(f);
        }
        pcap_close(pcap_);
        pcap_ = nullptr;
        return false;
    }
    return true;
}

void PcapFileWriter::Write(const uint8_t* data, uint32_t caplen, uint32_t wireLength, int64_t seconds,
                           int32_t micros) {
    if (!dumper_) return;
    struct pcap_pkthdr header {};
    header.ts.tv_sec = static_cast<time_t>(seconds);
    header.ts.tv_usec = micros;
    header.caplen = caplen;
    header.len = wireLength < caplen ? caplen : wireLength;
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, data);
}

bool PcapFileWriter::Close(std::string* error) {
    bool ok = true;
    if (dumper_) {
        FILE* f = pcap_dump_file(dumper_);
        if (pcap_dump_flush(dumper_) != 0 || ferror(f)) {
            *error = "the file could not be written whole";
            ok = false;
        }
        pcap_dump_close(dumper_);
        dumper_ = nullptr;
    }
    if (pcap_) pcap_close(pcap_);
    pcap_ = nullptr;
    return ok;
}

namespace {

constexpr uint32_t kPcapMicro = 0xa1b2c3d4;
constexpr uint32_t kPcapNano = 0xa1b23c4d;
constexpr uint32_t kPcapModified = 0xa1b2cd34;
constexpr uint32_t kSectionBlock = 0x0A0D0D0A;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kInterfaceBlock = 1;
constexpr uint32_t kOldPacketBlock = 2;
constexpr uint32_t kSimplePacketBlock = 3;
constexpr uint32_t kEnhancedPacketBlock = 6;
constexpr uint32_t kEthernet = 1;
// A block of a kind we read whole may not be larger (frames are bounded by
// kMaxFrameBytes; options and names by far less).
constexpr uint32_t kMaxReadBlock = 16u << 20;
constexpr std::size_t kReadAhead = 1u << 20;
// More interfaces than any capture has: a file claiming them is damaged.
constexpr std::size_t kMaxInterfaces = 4096;

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint32_t Pad4(uint32_t n) { return (n + 3u) & ~3u; }

uint32_t Raw32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

std::string LinkTypeName(uint32_t linkType) {
    switch (linkType) {
        case 0: return "BSD loopback";
        case 1: return "Ethernet";
        case 101: return "Raw IP";
        case 105: return "IEEE 802.11 Wireless LAN";
        case 113: return "Linux cooked v1";
        case 127: return "IEEE 802.11 plus radiotap header";
        case 228: return "Raw IPv4";
        case 229: return "Raw IPv6";
        case 276: return "Linux cooked v2";
        default: return "link type " + std::to_string(linkType);
    }
}

uint32_t PcapFileReader::U32(const uint8_t* p) const {
    const uint32_t v = Raw32(p);
    return swapped_ ? Swap32(v) : v;
}

uint16_t PcapFileReader::U16(const uint8_t* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swapped_ ? static_cast<uint16_t>(__builtin_bswap16(v)) : v;
}

long long PcapFileReader::Fill(uint64_t offset, std::size_t n) {
    if (offset >= bufferStart_ && offset + n <= bufferStart_ + buffer_.size()) return static_cast<long long>(n);
    const std::size_t want = std::max(n, kReadAhead);
    buffer_.resize(want);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t r = pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            buffer_.clear();
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    buffer_.resize(got);
    bufferStart_ = offset;
    return static_cast<long long>(std::min(got, n));
}

PcapFileReader::OpenResult PcapFileReader::Open(const std::string& path, std::string* error) {
    Close();
    // Only a regular file: a FIFO's reads could wait for a writer forever.
    fd_ = OpenRegularFile(path, FileAccess::Read, error);
    if (fd_ < 0) return OpenResult::CannotOpen;
    OpenResult r = OpenResult::CannotOpen;
    const long long got = Fill(0, 24);
    if (got < 0) {
        *error = std::strerror(errno);
    } else if (got >= 4 && Raw32(Bytes(0)) == kSectionBlock) {
        r = OpenPcapng(error);
    } else if (got < 24) {
        bool known = false;
        for (const uint32_t m : {kPcapMicro, kPcapNano, kPcapModified})
            known = known || (got >= 4 && (Raw32(Bytes(0)) == m || Raw32(Bytes(0)) == Swap32(m)));
        *error = known ? "the file is too short to be a capture file" : "unknown file format";
    } else {
        r = OpenPcap(Bytes(0), error);
    }
    if (r != OpenResult::Opened) Close();
    return r;
}

void PcapFileReader::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    bufferStart_ = 0;
    interfaces_.clear();
    pos_ = 0;
    skipped_ = 0;
    swapped_ = nanoseconds_ = pcapng_ = false;
    recordHeader_ = 16;
}

PcapFileReader::OpenResult PcapFileReader::OpenPcap(const uint8_t* h, std::string* error) {
    const uint32_t magic = Raw32(h);
    for (const uint32_t m : {kPcapMicro, kPcapNano, kPcapModified}) {
        if (magic == m || magic == Swap32(m)) {
            swapped_ = magic != m;
            nanoseconds_ = m == kPcapNano;
            recordHeader_ = m == kPcapModified ? 24 : 16;
        }
    }
    if (magic != kPcapMicro && magic != Swap32(kPcapMicro) && magic != kPcapNano && magic != Swap32(kPcapNano) &&
        magic != kPcapModified && magic != Swap32(kPcapModified)) {
        *error = "unknown file format";
        return OpenResult::CannotOpen;
    }
    if (U16(h + 4) != 2) {
        *error = "pcap version " + std::to_string(U16(h + 4)) + " cannot be read";
        return OpenResult::CannotOpen;
    }
    // The link type is the low 16 bits; the bits above may say whether
    // frames carry their check sequence.
    const uint32_t link = U32(h + 20) & 0xFFFF;
    if (link != kEthernet) {
        *error = LinkTypeName(link);
        return OpenResult::NotEthernet;
    }
    pos_ = 24;
    return OpenResult::Opened;
}

PcapFileReader::ReadResult PcapFileReader::Cut(std::string* error) {
    *error = "the file ends inside a frame";
    return ReadResult::Damaged;
}

PcapFileReader::ReadResult PcapFileReader::NextPcap(std::string* error) {
    const long long got = Fill(pos_, recordHeader_);
    if (got < 0) {
        *error = std::strerror(errno);
        return ReadResult::Damaged;
    }
    if (got == 0) return ReadResult::End;
    if (got < static_cast<long long>(recordHeader_)) return Cut(error);
    const uint8_t* h = Bytes(pos_);
    const uint32_t sub = U32(h + 4);
    caplen_ = U32(h + 8);
    wireLength_ = U32(h + 12);
    if (caplen_ > kMaxFrameBytes) {
        *error = "a frame claims " + std::to_string(caplen_) + " bytes, more than a capture holds";
        return ReadResult::Damaged;
    }
    const uint32_t perSecond = nanoseconds_ ? 1000000000u : 1000000u;
    seconds_ = static_cast<int64_t>(U32(h)) + sub / perSecond;
    micros_ = static_cast<int32_t>(nanoseconds_ ? (sub % perSecond) / 1000 : sub % perSecond);
    const uint64_t at = pos_ + recordHeader_;
    const long long data = Fill(at, caplen_);
    if (data < 0) {
        *error = std::strerror(errno);
        return ReadResult::Damaged;
    }
    if (data < static_cast<long long>(caplen_)) return Cut(error);
    data_ = Bytes(at);
    dataOffset_ = at;
    pos_ = at + caplen_;
    return ReadResult::Frame;
}

bool PcapFileReader::ReadSection(std::string* error) {
    const long long got = Fill(pos_, 28);
    if (got < 28) {
        *error = got < 0 ? std::strerror(errno) : "the file ends inside a section header";
        return false;
    }
    const uint8_t* b = Bytes(pos_);
    const uint32_t magic = Raw32(b + 8);
    if (magic != kByteOrderMagic && magic != Swap32(kByteOrderMagic)) {
        *error = "a section header has no byte-order mark";
        return false;
    }
    swapped_ = magic != kByteOrderMagic;
    if (U16(b + 12) != 1) {
        *error = "pcapng version " + std::to_string(U16(b + 12)) + " cannot be read";
        return false;
    }
    const uint32_t length = U32(b + 4);
    if (length < 28 || length % 4 != 0) {
        *error = "a section header of " + std::to_string(length) + " bytes";
        return false;
    }
    interfaces_.clear();
    return true;
}

bool PcapFileReader::ReadInterface(const uint8_t* body, uint32_t bodyLength, std::string* error) {
    if (bodyLength < 8 || interfaces_.size() >= kMaxInterfaces) {
        *error = bodyLength < 8 ? "an interface block is too short" : "too many interfaces";
        return false;
    }
    Interface i{U16(body), U32(body + 4), 1000000, 0};
    // Options: code, length, value padded to 4 bytes, until code 0.
    for (uint32_t at = 8; at + 4 <= bodyLength;) {
        const uint16_t code = U16(body + at);
        const uint16_t length = U16(body + at + 2);
        if (code == 0) break;
        if (at + 4 + length > bodyLength) {
            *error = "an interface option runs past its block";
            return false;
        }
        const uint8_t* value = body + at + 4;
        if (code == 9 && length >= 1) {  // if_tsresol
            const unsigned exponent = value[0] & 0x7Fu;
            const bool binary = value[0] & 0x80u;
            uint64_t units = 1;
            if (binary) {
                units = exponent < 64 ? uint64_t{1} << exponent : 0;
            } else if (exponent <= 19) {
                for (unsigned k = 0; k < exponent; ++k) units *= 10;
            } else {
                units = 0;
            }
            i.unitsPerSecond = units;
        } else if (code == 14 && length >= 8) {  // if_tsoffset
            uint64_t v;
            std::memcpy(&v, value, 8);
            if (swapped_) v = __builtin_bswap64(v);
            i.offsetSeconds = static_cast<int64_t>(v);
        }
        at += 4 + Pad4(length);
    }
    interfaces_.push_back(i);
    return true;
}

void PcapFileReader::SetTime(uint64_t stamp, const Interface& i) {
    if (i.unitsPerSecond == 0) {
        seconds_ = i.offsetSeconds;
        micros_ = 0;
        return;
    }
    seconds_ = static_cast<int64_t>(stamp / i.unitsPerSecond) + i.offsetSeconds;
    const unsigned __int128 fraction = stamp % i.unitsPerSecond;
    micros_ = static_cast<int32_t>(fraction * 1000000u / i.unitsPerSecond);
}

PcapFileReader::OpenResult PcapFileReader::OpenPcapng(std::string* error) {
    pcapng_ = true;
    pos_ = 0;
    if (!ReadSection(error)) return OpenResult::CannotOpen;
    // Read the interfaces described before the first frame: a file none of
    // whose interfaces is Ethernet is refused at once.
    std::string ignored;
    pos_ = U32(Bytes(0) + 4);
    for (;;) {
        if (Fill(pos_, 8) < 8) break;
        const uint32_t type = U32(Bytes(pos_));
        if (type == kEnhancedPacketBlock || type == kSimplePacketBlock || type == kOldPacketBlock ||
            type == kSectionBlock)
            break;
        const uint32_t length = U32(Bytes(pos_) + 4);
        if (length < 12 || length % 4 != 0 || length > kMaxReadBlock ||
            Fill(pos_, length) < static_cast<long long>(length))
            break;
        if (type == kInterfaceBlock && !ReadInterface(Bytes(pos_) + 8, length - 12, &ignored)) break;
        pos_ += length;
    }
    bool ethernet = interfaces_.empty();
    for (const Interface& i : interfaces_) ethernet = ethernet || i.linkType == kEthernet;
    if (!ethernet) {
        *error = LinkTypeName(interfaces_.front().linkType);
        return OpenResult::NotEthernet;
    }
    // Next reads the file from its start again, section header and all.
    pos_ = 0;
    interfaces_.clear();
    return OpenResult::Opened;
}

PcapFileReader::ReadResult PcapFileReader::NextPcapng(std::string* error) {
    for (;;) {
        const long long got = Fill(pos_, 12);
        if (got < 0) {
            *error = std::strerror(errno);
            return ReadResult::Damaged;
        }
        if (got == 0) return ReadResult::End;
        if (got < 12) return Cut(error);
        if (Raw32(Bytes(pos_)) == kSectionBlock && !ReadSection(error)) return ReadResult::Damaged;
        const uint32_t type = U32(Bytes(pos_));
        const uint32_t length = U32(Bytes(pos_) + 4);
        if (length < 12 || length % 4 != 0) {
            *error = "a block of " + std::to_string(length) + " bytes";
            return ReadResult::Damaged;
        }
        const bool read = type == kSectionBlock || type == kInterfaceBlock || type == kEnhancedPacketBlock ||
                          type == kSimplePacketBlock || type == kOldPacketBlock;
        if (read && length > kMaxReadBlock) {
            *error = "a block claims " + std::to_string(length) + " bytes, more than a capture holds";
            return ReadResult::Damaged;
        }
        const uint64_t block = pos_;
        // Blocks we do not read are passed over; their trailer still has to
        // be in the file.
        const long long whole = read ? Fill(block, length) : Fill(block + length - 4, 4);
        if (whole < 0) {
            *error = std::strerror(errno);
            return ReadResult::Damaged;
        }
        if (whole < (read ? static_cast<long long>(length) : 4)) return Cut(error);
        if (U32(Bytes(block + length - 4)) != length) {
            *error = "a block's two lengths differ";
            return ReadResult::Damaged;
        }
        pos_ = block + length;
        const uint8_t* body = Bytes(block) + 8;
        const uint32_t bodyLength = length - 12;
        if (type == kInterfaceBlock) {
            if (!ReadInterface(body, bodyLength, error)) return ReadResult::Damaged;
            continue;
        }
        if (type != kEnhancedPacketBlock && type != kSimplePacketBlock && type != kOldPacketBlock) continue;
        uint32_t interface = 0;
        uint32_t header = 20;
        if (type == kSimplePacketBlock) {
            header = 4;
            if (bodyLength < 4) {
                *error = "a frame block is too short";
                return ReadResult::Damaged;
            }
            wireLength_ = U32(body);
            caplen_ = std::min(wireLength_, bodyLength - 4);
        } else {
            if (bodyLength < 20) {
                *error = "a frame block is too short";
                return ReadResult::Damaged;
            }
            interface = type == kOldPacketBlock ? U16(body) : U32(body);
            caplen_ = U32(body + 12);
            wireLength_ = U32(body + 16);
            if (caplen_ > bodyLength - 20) {
                *error = "a frame runs past its block";
                return ReadResult::Damaged;
            }
        }
        if (interface >= interfaces_.size()) {
            *error = "a frame names interface " + std::to_string(interface) + ", which the file does not describe";
            return ReadResult::Damaged;
        }
        const Interface& i = interfaces_[interface];
        if (type == kSimplePacketBlock && i.snapLength != 0) caplen_ = std::min(caplen_, i.snapLength);
        if (caplen_ > kMaxFrameBytes) {
            *error = "a frame claims " + std::to_string(caplen_) + " bytes, more than a capture holds";
            return ReadResult::Damaged;
        }
        if (i.linkType != kEthernet) {
            ++skipped_;
            continue;
        }
        if (type == kSimplePacketBlock) {
            seconds_ = 0;
            micros_ = 0;
        } else {
            SetTime((uint64_t{U32(body + 4)} << 32) | U32(body + 8), i);
        }
        dataOffset_ = block + 8 + header;
        data_ = Bytes(dataOffset_);
        return ReadResult::Frame;
    }
}

PcapFileReader::ReadResult PcapFileReader::Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength,
                                                int64_t* seconds, int32_t* micros, std::string* error) {
    if (fd_ < 0) return ReadResult::End;
    const ReadResult r = pcapng_ ? NextPcapng(error) : NextPcap(error);
    if (r != ReadResult::Frame) return r;
    *data = data_;
    *caplen = caplen_;
    *wireLength = wireLength_;
    *seconds = seconds_;
    *micros = micros_;
    return r;
}
