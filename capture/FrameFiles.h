// Capture files and the frame store: frames read from a pcap or pcapng file
// go the way captured ones go (decoded, judged by the display filters,
// stored with their own times); stored frames are written out as pcap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/FrameRecord.h"

// Fills `record` from one frame: local time of the timestamp, the decoded
// columns, the lengths. When the display filters accept it, its bytes are
// copied into the record and true is returned.
bool TakeFrame(const uint8_t* data, uint32_t caplen, uint32_t wireLength, int64_t seconds, int32_t micros,
               FrameRecord& record);

struct PcapLoadResult {
    // OtherInterface: a pcapng file whose later interface libpcap cannot read
    // (another link type or snapshot length than the first); the frames
    // before it were read.
    enum class Status { Loaded, CannotOpen, NotEthernet, Damaged, OtherInterface, Stopped };
    Status status = Status::Loaded;
    std::size_t read = 0;    // frames read whole from the file
    std::size_t stored = 0;  // of those, the ones the filters let into the store
    std::string error;       // libpcap's reason, or the link type's name
};

// Appends the file's frames to the frame store. `shouldStop` is asked
// between frames; `onStored` runs after every frame that entered the store.
PcapLoadResult LoadPcapIntoStore(const std::string& path, const std::function<bool()>& shouldStop,
                                 const std::function<void()>& onStored);

struct PcapSaveResult {
    bool ok = false;
    std::size_t written = 0;
    std::string error;
};

// Writes the stored frames at `indices` (every stored frame when it is
// empty), in that order, with their capture times. GUI thread (the store is
// not cleared meanwhile).
PcapSaveResult SaveStoreAsPcap(const std::string& path, const std::vector<std::size_t>& indices);
