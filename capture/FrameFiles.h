// Capture files and the frame store: frames read from a pcap or pcapng file
// go the way captured ones go (decoded, judged by the display filters,
// stored a batch at a time with their own times), except that the store
// indexes them where they lie in the file instead of copying them; stored
// frames are written out as pcap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/CaptureLoop.h"

struct PcapLoadResult {
    enum class Status { Loaded, CannotOpen, NotEthernet, Damaged, Stopped };
    Status status = Status::Loaded;
    std::size_t read = 0;    // frames read whole from the file
    std::size_t stored = 0;  // of those, the ones the filters let into the store
    std::string error;       // the reader's reason, or the link type's name
    // Frames of the file's interfaces that are not Ethernet, passed over.
    uint64_t skipped = 0;
};

// Frames a load hands to the store at once.
constexpr std::size_t kLoadBatch = 1024;

// Appends the file's frames to the store, telling the sink after each batch
// (Started once the file is open). `stop` is asked between frames: the
// frames read before it was raised are kept.
PcapLoadResult LoadPcapFile(const std::string& path, CaptureStores& stores, const StopToken& stop,
                            CaptureSink& sink);

// What the page says of a load that did not read the file whole and
// unstopped, or passed over frames of other link types (empty otherwise),
// `path` as shown to the user.
std::string PcapLoadMessage(const PcapLoadResult& result, const std::string& path);

struct PcapSaveResult {
    bool ok = false;
    std::size_t written = 0;
    std::string error;
};

// Writes the stored frames at `indices` (every stored frame when it is
// empty), in that order, with their capture times, copying them from the
// files the store reads. A worker's work: it reads and writes the disk. A
// frame cleared meanwhile is left out; a frame that can no longer be read
// fails the save.
PcapSaveResult SaveStoreAsPcap(FrameStore& store, const std::string& path, const std::vector<std::size_t>& indices);
