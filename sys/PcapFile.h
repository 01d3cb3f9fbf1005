// Capture files through libpcap: pcap written with its dump writer; pcap and
// pcapng read with its offline reader.
#pragma once

#include <cstdint>
#include <string>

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

class PcapFileReader {
public:
    enum class OpenResult { Opened, CannotOpen, NotEthernet };
    enum class ReadResult { Frame, End, Damaged, OtherInterface };

    PcapFileReader() = default;
    ~PcapFileReader() { Close(); }
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    // Opens a pcap or pcapng file. NotEthernet: its link type is not
    // Ethernet (its name goes to *error); CannotOpen: not a capture file at
    // all, or unreadable (libpcap's reason in *error).
    OpenResult Open(const std::string& path, std::string* error);
    void Close();

    // The next frame (valid until the next call); End at a clean end of the
    // file; Damaged when the rest cannot be read (libpcap's reason in *error);
    // OtherInterface when a pcapng file goes on with an interface of another
    // link type or snapshot length than its first, which libpcap does not
    // read past (its reason in *error).
    ReadResult Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength, int64_t* seconds,
                    int32_t* micros, std::string* error);

private:
    struct pcap* pcap_ = nullptr;
};
