// Capture files: pcap written with libpcap's dump writer; pcap and pcapng
// read by a reader of our own, which says where in the file each frame's
// bytes lie (so the frames can be read again in place) and reads pcapng
// files whose interfaces differ in link type or snapshot length, passing
// over (and counting) the frames of interfaces that are not Ethernet.
// GUI-free; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PcapFileWriter {
public:
    PcapFileWriter() = default;
    ~PcapFileWriter();
    PcapFileWriter(const PcapFileWriter&) = delete;
    PcapFileWriter& operator=(const PcapFileWriter&) = delete;

    // Creates (or replaces) an Ethernet pcap file with microsecond times.
    // False, with libpcap's reason in *error, when it cannot be created.
    bool Create(const std::string& path, std::string* error);
    void Write(const uint8_t* data, uint32_t caplen, uint32_t wireLength, int64_t seconds, int32_t micros);
    // Flushes and closes; false when the file could not be written whole.
    bool Close(std::string* error);

private:
    struct pcap* pcap_ = nullptr;
    struct pcap_dumper* dumper_ = nullptr;
};

// Reads pcap (either byte order, microsecond or nanosecond times) and
// pcapng (sections of either byte order, any number of interfaces, each
// with its own link type, snapshot length and time resolution). Never reads
// past what the file holds; a frame claims at most kMaxFrameBytes.
class PcapFileReader {
public:
    enum class OpenResult { Opened, CannotOpen, NotEthernet };
    enum class ReadResult { Frame, End, Damaged };

    static constexpr uint32_t kMaxFrameBytes = 262144;

    PcapFileReader() = default;
    ~PcapFileReader() { Close(); }
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    // Opens a pcap or pcapng file (a regular file only: never waits on a
    // FIFO or a device). NotEthernet: none of its frames can be Ethernet
    // (the link type's name goes to *error); CannotOpen: not a capture file
    // at all, or unreadable (the reason in *error).
    OpenResult Open(const std::string& path, std::string* error);
    void Close();

    // The next Ethernet frame (its bytes valid until the next call); End at
    // a clean end of the file; Damaged when the rest cannot be read (the
    // reason in *error).
    ReadResult Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength, int64_t* seconds,
                    int32_t* micros, std::string* error);

    // Where the bytes of the frame Next gave last begin in the file.
    uint64_t DataOffset() const { return dataOffset_; }
    // Frames passed over because their interface's link type is not Ethernet.
    uint64_t Skipped() const { return skipped_; }
    // The open file (-1 when closed); it stays the reader's.
    int Fd() const { return fd_; }

private:
    struct Interface {
        uint32_t linkType;
        uint32_t snapLength;
        uint64_t unitsPerSecond;  // 0: a resolution no clock can count
        int64_t offsetSeconds;
    };

    // Makes bytes [offset, offset + n) of the file readable at Bytes(offset);
    // the count of them the file holds (less than n at its end), -1 on a
    // read error.
    long long Fill(uint64_t offset, std::size_t n);
    const uint8_t* Bytes(uint64_t offset) const { return buffer_.data() + (offset - bufferStart_); }
    uint32_t U32(const uint8_t* p) const;
    uint16_t U16(const uint8_t* p) const;

    OpenResult OpenPcap(const uint8_t* header, std::string* error);
    OpenResult OpenPcapng(std::string* error);
    ReadResult NextPcap(std::string* error);
    ReadResult NextPcapng(std::string* error);
    // Reads the section header block at pos_ (its byte order first).
    bool ReadSection(std::string* error);
    bool ReadInterface(const uint8_t* body, uint32_t bodyLength, std::string* error);
    void SetTime(uint64_t stamp, const Interface& i);
    ReadResult Cut(std::string* error);

    int fd_ = -1;
    bool pcapng_ = false;
    bool swapped_ = false;
    bool nanoseconds_ = false;
    uint32_t recordHeader_ = 16;  // pcap: 24 in the modified format
    uint64_t pos_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;
    std::vector<Interface> interfaces_;
    uint64_t skipped_ = 0;
    uint64_t dataOffset_ = 0;
    // The frame handed out last.
    const uint8_t* data_ = nullptr;
    uint32_t caplen_ = 0, wireLength_ = 0;
    int64_t seconds_ = 0;
    int32_t micros_ = 0;
};

// The name of a capture file's link type ("link type N" for one not known).
std::string LinkTypeName(uint32_t linkType);
