// The capture runs of the Sniffer, without its page: frames are read from a
// device in batches, each decoded, judged by the display filters and, when
// accepted, stored with a copy of its bytes. The loop pauses only when a
// read brought nothing or failed (it never spins on errors), and reports the
// count of frames the kernel dropped because the loop fell behind.
// Runs on the capture's worker; reports to a sink and touches no control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/Filters.h"
#include "capture/FrameRecord.h"
#include "capture/FrameStore.h"
#include "sys/PacketCapture.h"
#include "sys/Worker.h"

// The stores of one Sniffer under their one lock: its frames and its
// display filters. Shared by the page and its runs (a run may outlive the
// page by a read).
struct CaptureStores {
    CaptureStores() = default;
    // Captured frames go to files in `folder` (the user's cache folder by
    // default).
    explicit CaptureStores(std::string folder) : frames{lock, std::move(folder)} {}
    StoreLock lock;
    FrameStore frames{lock};
    FilterStore filters{lock};
};

// Where a capture run (or a capture file's load) reports. Calls come from
// the run's thread, in order.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // The device is open: frames from now on are read.
    virtual void Started() {}
    // Frames entered the store, `count` in all now. Once per batch.
    virtual void Stored(std::size_t count) = 0;
    // The kernel has dropped `frames` since the start (told when it changes).
    virtual void Lost(uint64_t frames) { (void)frames; }
    // The system refused this user the capture on `device`.
    virtual void Refused(const std::string& device) { (void)device; }
    // Memory ran out (an allocation failed): the run has ended, keeping the
    // frames stored before.
    virtual void OutOfMemory() {}
    // The disk took no more frames (its file system fell below the reserve
    // the capture leaves, or a write failed): the run has ended, keeping
    // the frames stored before. `why` says which, in the user's words.
    virtual void DiskStopped(const std::string& why) { (void)why; }
};

// Decodes each frame it is given and asks the display filters; the
// accepted ones wait in a batch until Flush hands them to the frame store
// together and tells the sink. A rejected frame leaves no trace.
class FrameIntake {
public:
    FrameIntake(CaptureStores& stores, CaptureSink& sink) : stores_(stores), sink_(sink) {}

    // True when the filters accepted the frame (it waits in the batch).
    bool Take(const CapturedFrame& frame);
    // Decodes the frame and asks the filters only: true when accepted.
    bool Accepts(const CapturedFrame& frame);
    // Stores the batch; the count stored (0 when the lock could not be
    // taken, or the disk took no more: the batch is then dropped).
    std::size_t Flush();
    // The disk took no more frames (told to the sink once): the run ends.
    bool Halted() const { return halted_; }
    // Forgets the batch.
    void Drop() { batch_.Clear(); }
    // Forgets the batch and gives back its memory.
    void ShrinkBatch() { batch_ = FrameStore::Batch(); }
    std::size_t Waiting() const { return batch_.Size(); }

private:
    CaptureStores& stores_;
    CaptureSink& sink_;
    FrameRecord record_;
    FrameStore::Batch batch_;
    bool halted_ = false;
};

// Reads `capture` until `stop` is raised, or until memory runs out or the
// disk takes no more (told to the sink; the frames stored before are kept); the frames of a read during
// which it was raised are not stored. A receiving thread of its own only
// copies the frames into batches, so that the kernel's buffer is emptied as
// fast as frames come; the calling thread decodes, filters and stores them,
// a batch at a time and in order. Between the two wait at most a bounded
// number of batches: when the intake falls that far behind, the frames wait
// in the kernel's buffer, and what overflows it is the kernel's drop count.
// The accepted frames of each batch enter the store together, under one
// hold of its lock, so the GUI thread's reads of the store wait at most for
// one such append. The kernel's count of dropped frames is asked at most
// every kStatsMs, and once more at the end.
void RunCaptureLoop(PacketCapture& capture, CaptureStores& stores, const StopToken& stop, CaptureSink& sink);

// Opens `device` (with a kernel buffer of `bufferBytes`) and runs the loop
// on it. An empty name or a device that cannot be opened ends the run at
// once; a refusal by the system is told to the sink first.
void RunCapture(const std::string& device, int bufferBytes, CaptureStores& stores, const StopToken& stop,
                CaptureSink& sink);

constexpr int kStatsMs = 200;

// "1 frame lost by the kernel", "N frames lost by the kernel".
std::string FramesLostText(uint64_t frames);
