// The frames the Sniffer has listed, in capture order: element i belongs to
// row i of the frame list. It grows until it is cleared.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

#include "capture/FrameRecord.h"

class FrameStore {
public:
    // Appends under StoreLock; false (the record is dropped) when the lock
    // cannot be taken.
    bool Append(FrameRecord&& record);
    // Appends every record of `records` in order under one hold of
    // StoreLock (the records are moved out); false (all are dropped) when
    // the lock cannot be taken.
    bool AppendAll(std::vector<FrameRecord>& records);
    // Frees every record and its bytes. Takes StoreLock; when it cannot be
    // taken, clears anyway only while no capture runs.
    void Clear();
    // The record at index i, or null. The pointer stays valid until the next
    // Clear (appends do not move records).
    const FrameRecord* Lookup(std::size_t index);
    std::size_t Count();

private:
    std::deque<FrameRecord> records_;
};

// The process-wide store of the Sniffer.
FrameStore& TheFrameStore();

// True while no capture loop runs. A loop marks itself running for its whole
// life with a CaptureRun.
bool CaptureIdle();

class CaptureRun {
public:
    CaptureRun();
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;
};
