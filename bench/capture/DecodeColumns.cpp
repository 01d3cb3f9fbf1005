// Prints the Sniffer's columns for every frame of capture files, read the way
// the page opens a file, for bench/capture/tshark_agreement.py:
//   decode_columns [--write-all OUT.pcap] FILE...
// With --write-all, every frame read is also written to one Ethernet pcap
// file, so that tshark can dissect them all in one run.
// One line per file, "#<TAB>path<TAB>status<TAB>frames read<TAB>reason"
// (status: end, damaged, cannot-open, not-ethernet), after its frames, each
// "frame type<TAB>protocol<TAB>source<TAB>destination<TAB>information".
#include <cstdio>
#include <string>

#include "capture/FrameDecoder.h"
#include "sys/PcapFile.h"

int main(int argc, char** argv) {
    int first = 1;
    PcapFileWriter all;
    bool writing = false;
    if (argc > 2 && std::string(argv[1]) == "--write-all") {
        std::string error;
        if (!all.Create(argv[2], &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 1;
        }
        writing = true;
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        PcapFileReader reader;
        std::string error;
        const char* status = "end";
        std::size_t read = 0;
        switch (reader.Open(argv[i], &error)) {
            case PcapFileReader::OpenResult::CannotOpen: status = "cannot-open"; break;
            case PcapFileReader::OpenResult::NotEthernet: status = "not-ethernet"; break;
            case PcapFileReader::OpenResult::Opened:
                for (;;) {
                    const uint8_t* data = nullptr;
                    uint32_t caplen = 0, wire = 0;
                    int64_t seconds = 0;
                    int32_t micros = 0;
                    const auto r = reader.Next(&data, &caplen, &wire, &seconds, &micros, &error);
                    if (r == PcapFileReader::ReadResult::End) break;
                    if (r != PcapFileReader::ReadResult::Frame) {
                        status = "damaged";
                        break;
                    }
                    ++read;
                    if (writing) all.Write(data, caplen, wire, seconds, micros);
                    FrameRecord record;
                    DecodeFrame(data, caplen, record);
                    std::printf("%s\t%s\t%s\t%s\t%s\n", record.frameType, record.protocol, record.source,
                                record.destination, record.information);
                }
                break;
        }
        std::printf("#\t%s\t%s\t%zu\t%s\n", argv[i], status, read, error.c_str());
    }
    std::string error;
    if (writing && !all.Close(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
