#include "capture/FrameFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "sys/PcapFile.h"

namespace {

PcapLoadResult::Status ReadFrames(PcapFileReader& reader, const std::shared_ptr<FrameSource>& source,
                                  CaptureStores& stores, FrameIntake& intake, CaptureSink& sink,
                                  const StopToken& stop, PcapLoadResult& result) {
    CapturedFrame frame{};
    std::vector<PlacedFrame> placed;
    placed.reserve(kLoadBatch);
    const auto flush = [&] {
        if (placed.empty()) return;
        if (stores.frames.AppendPlaced(source, placed)) {
            result.stored += placed.size();
            sink.Stored(stores.frames.Count());
        }
        placed.clear();
    };
    for (;;) {
        if (stop.StopRequested()) {
            flush();
            return PcapLoadResult::Status::Stopped;
        }
        PcapFileReader::ReadResult r = reader.Next(&frame.data, &frame.caplen, &frame.wireLength, &frame.seconds,
                                                   &frame.micros, &result.error);
        if (r != PcapFileReader::ReadResult::Frame) {
            flush();
            return r == PcapFileReader::ReadResult::End ? PcapLoadResult::Status::Loaded
                                                        : PcapLoadResult::Status::Damaged;
        }
        ++result.read;
        if (intake.Accepts(frame))
            placed.push_back(
                PlacedFrame{reader.DataOffset(), frame.caplen, frame.wireLength, frame.seconds, frame.micros});
        if (placed.size() >= kLoadBatch) flush();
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
    // The store reads the frames from the file itself, through a
    // descriptor of its own.
    const int fd = fcntl(reader.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        result.status = PcapLoadResult::Status::CannotOpen;
        result.error = std::strerror(errno);
        return result;
    }
    const auto source = std::make_shared<FrameSource>(fd, path);
    sink.Started();
    FrameIntake intake(stores, sink);
    result.status = ReadFrames(reader, source, stores, intake, sink, stop, result);
    result.skipped = reader.Skipped();
    return result;
}

namespace {

std::string Skipped(const PcapLoadResult& r) {
    if (r.skipped == 0) return std::string();
    return " " + std::to_string(r.skipped) + (r.skipped == 1 ? " frame" : " frames") +
           " of interfaces that are not Ethernet " + (r.skipped == 1 ? "was" : "were") + " skipped.";
}

std::string LoadProblem(const PcapLoadResult& r, const std::string& path) {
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
    }
    return std::string();
}

}  // namespace

std::string PcapLoadMessage(const PcapLoadResult& r, const std::string& path) {
    const std::string problem = LoadProblem(r, path);
    const std::string skipped = Skipped(r);
    if (problem.empty()) return skipped.empty() ? std::string() : Frames(r.read, path) + " were read." + skipped;
    return problem + skipped;
}

PcapSaveResult SaveStoreAsPcap(FrameStore& store, const std::string& path, const std::vector<std::size_t>& indices) {
    PcapSaveResult result;
    PcapFileWriter writer;
    if (!writer.Create(path, &result.error)) return result;
    bool whole = true;
    auto write = [&](std::size_t i) {
        StoredFrame f;
        const FrameStore::Read r = store.ReadFrame(i, &f);
        if (r == FrameStore::Read::Unreadable) {
            result.error = "frame " + std::to_string(i) + " can no longer be read from its capture file";
            whole = false;
        }
        if (r != FrameStore::Read::Ok) return;
        writer.Write(f.bytes, f.length, f.wireLength, f.seconds, f.micros);
        ++result.written;
    };
    if (indices.empty()) {
        const std::size_t count = store.Count();
        for (std::size_t i = 0; i < count && whole; ++i) write(i);
    } else {
        for (std::size_t k = 0; k < indices.size() && whole; ++k) write(indices[k]);
    }
    std::string closing;
    result.ok = writer.Close(&closing) && whole;
    if (whole && !result.ok) result.error = closing;
    return result;
}
