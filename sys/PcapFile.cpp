#include "sys/PcapFile.h"

#include <pcap/pcap.h>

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

PcapFileReader::OpenResult PcapFileReader::Open(const std::string& path, std::string* error) {
    Close();
    char err[PCAP_ERRBUF_SIZE] = "";
    // Only a regular file: a FIFO's reads could wait for a writer forever.
    std::FILE* f = OpenRegularStream(path, FileAccess::Read, error);
    if (!f) return OpenResult::CannotOpen;
    pcap_t* p = pcap_fopen_offline_with_tstamp_precision(f, PCAP_TSTAMP_PRECISION_MICRO, err);
    if (!p) {
        std::fclose(f);  // pcap closes it only once opened
        *error = err;
        return OpenResult::CannotOpen;
    }
    const int link = pcap_datalink(p);
    if (link != DLT_EN10MB) {
        const char* name = pcap_datalink_val_to_description(link);
        *error = name ? name : "link type " + std::to_string(link);
        pcap_close(p);
        return OpenResult::NotEthernet;
    }
    pcap_ = p;
    return OpenResult::Opened;
}

void PcapFileReader::Close() {
    if (pcap_) pcap_close(pcap_);
    pcap_ = nullptr;
}

PcapFileReader::ReadResult PcapFileReader::Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength,
                                                int64_t* seconds, int32_t* micros, std::string* error) {
    if (!pcap_) return ReadResult::End;
    struct pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int r = pcap_next_ex(pcap_, &header, &bytes);
    if (r == PCAP_ERROR_BREAK) return ReadResult::End;
    if (r != 1) {
        *error = pcap_geterr(pcap_);
        // libpcap 1.10 takes a pcapng file's later interfaces only when
        // they match the first in link type and snapshot length; otherwise
        // it ends the file with "an interface has a ... different from the
        // ... of the first interface".
        if (error->find("of the first interface") != std::string::npos) return ReadResult::OtherInterface;
        return ReadResult::Damaged;
    }
    *data = bytes;
    *caplen = header->caplen;
    *wireLength = header->len;
    *seconds = header->ts.tv_sec;
    *micros = static_cast<int32_t>(header->ts.tv_usec);
    return ReadResult::Frame;
}
