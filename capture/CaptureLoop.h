// The capture loop of the Sniffer, without its page: frames are read from
// the device in batches, each decoded, judged by the display filters and,
// when accepted, stored with a copy of its bytes. The loop pauses only when
// a read brought nothing or failed (it never spins on errors), and keeps
// the count of frames the kernel dropped because the loop fell behind.
// Runs on the capture thread; touches no control.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "capture/FrameRecord.h"
#include "sys/PacketCapture.h"

// Decodes one frame into `record` (zero-filled first) and asks the display
// filters; when they accept it, gives the record a copy of the frame's
// bytes and returns true.
bool AcceptCapturedFrame(const CapturedFrame& frame, FrameRecord& record);

// The same, then appends an accepted record to the frame store. True when
// it was stored; `record` is then empty.
bool StoreCapturedFrame(const CapturedFrame& frame, FrameRecord& record);

// Reads `capture` until `ended()` says so; the frames of a read during
// which it came to say so are not stored. The accepted frames of each read
// enter the store together, under one hold of StoreLock, so the GUI
// thread's reads of the store wait at most for one such append; `stored()`
// is called once after each batch that stored frames (the page then brings
// its list up to the store). `lost` follows the kernel's count of dropped frames, asked at
// most every kStatsMs.
void RunCaptureLoop(PacketCapture& capture, const std::function<bool()>& ended, const std::function<void()>& stored,
                    std::atomic<uint64_t>& lost);

constexpr int kStatsMs = 200;
