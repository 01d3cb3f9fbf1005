#include "capture/FrameFiles.h"

#include "sys/PcapFile.h"

namespace {

PcapLoadResult::Status ReadFrames(PcapFileReader& reader, FrameIntake& intake, const StopToken& stop,
                                  PcapLoadResult& result) {
    CapturedFrame frame{};
    for (;;) {
        if (stop.StopRequested()) return PcapLoadResult::Status::Stopped;
        switch (reader.Next(&frame.data, &frame.caplen, &frame.wireLength, &frame.seconds, &frame.micros,
                            &result.error)) {
            case PcapFileReader::ReadResult::End:
                return PcapLoadResult::Status::Loaded;
            case PcapFileReader::ReadResult::Damaged:
                return PcapLoadResult::Status::Damaged;
            case PcapFileReader::ReadResult::OtherInterface:
                return PcapLoadResult::Status::OtherInterface;
            case PcapFileReader::ReadResult::Frame:
                break;
        }
        ++result.read;
        intake.Take(frame);
        if (intake.Waiting() >= kLoadBatch) result.stored += intake.Flush();
    }
}

std::string Frames(std::size_t n, const std::string& path) {
    return std::to_string(n) + (n == 1 ? " frame of " : " frames of ") + path;
}

}  // namespace

PcapLoadResult LoadPcapFile(const std::string& path, CaptureStores& stores, const StopToken& stop,
                            CaptureSink& sink) {
    PcapLoadResult result;
    PcapFileReader reader;
    switch (reader.Open(path, &result.error)) {
        case PcapFileReader::OpenResult::CannotOpen:
            result.status = PcapLoadResult::Status::CannotOpen;
            return result;
        case PcapFileReader::OpenResult::NotEthernet:
            result.status = PcapLoadResult::Status::NotEthernet;
            return result;
        case PcapFileReader::OpenResult::Opened:
            break;
    }
    sink.Started();
    FrameIntake intake(stores, sink);
    result.status = ReadFrames(reader, intake, stop, result);
    result.stored += intake.Flush();
    return result;
}

std::string PcapLoadMessage(const PcapLoadResult& r, const std::string& path) {
    switch (r.status) {
        case PcapLoadResult::Status::Loaded:
        case PcapLoadResult::Status::Stopped:
            return std::string();
        case PcapLoadResult::Status::CannotOpen:
            return "Cannot open " + path + " as a pcap or pcapng capture file: " + r.error + ".";
        case PcapLoadResult::Status::NotEthernet:
            return "Cannot open " + path + ": its frames are of the link type \"" + r.error +
                   "\", and the Sniffer decodes Ethernet frames only.";
        case PcapLoadResult::Status::Damaged:
            return Frames(r.read, path) + " were read; the rest of the file is damaged (" + r.error + ").";
        case PcapLoadResult::Status::OtherInterface:
            return Frames(r.read, path) +
                   " were read; the file goes on with frames of another capture interface, which the capture "
                   "library cannot read (" +
                   r.error + ").";
    }
    return std::string();
}

PcapSaveResult SaveStoreAsPcap(FrameStore& store, const std::string& path, const std::vector<std::size_t>& indices) {
    PcapSaveResult result;
    PcapFileWriter writer;
    if (!writer.Create(path, &result.error)) return result;
    auto write = [&](std::size_t i) {
        StoredFrame f;
        if (!store.Frame(i, &f)) return;
        writer.Write(f.bytes, f.length, f.wireLength, f.seconds, f.micros);
        ++result.written;
    };
    if (indices.empty()) {
        const std::size_t count = store.Count();
        for (std::size_t i = 0; i < count; ++i) write(i);
    } else {
        for (std::size_t i : indices) write(i);
    }
    result.ok = writer.Close(&result.error);
    return result;
}
