#include "capture/CaptureLoop.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "capture/Filters.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameStore.h"
#include "sys/Clock.h"

bool AcceptCapturedFrame(const CapturedFrame& frame, FrameRecord& record) {
    record.ZeroFill();
    const std::time_t t = static_cast<std::time_t>(frame.seconds);
    localtime_r(&t, &record.time);
    record.seconds = frame.seconds;
    record.microseconds = frame.micros;
    record.wireLength = frame.wireLength;
    DecodeFrame(frame.data, frame.caplen, record);
    record.length = static_cast<int>(frame.caplen);
    // A rejected frame leaves no trace: nothing is allocated for it.
    if (!FrameVerdict(record)) return false;
    record.bytes.reset(new unsigned char[frame.caplen ? frame.caplen : 1]);
    if (frame.caplen) std::memcpy(record.bytes.get(), frame.data, frame.caplen);
    return true;
}

bool StoreCapturedFrame(const CapturedFrame& frame, FrameRecord& record) {
    return AcceptCapturedFrame(frame, record) && TheFrameStore().Append(std::move(record));
}

void RunCaptureLoop(PacketCapture& capture, const std::function<bool()>& ended, const std::function<void()>& stored,
                    std::atomic<uint64_t>& lost) {
    using Clock = std::chrono::steady_clock;
    FrameRecord record;
    std::vector<FrameRecord> batch;
    batch.reserve(PacketCapture::kBatch);
    auto nextStats = Clock::now();
    while (!ended()) {
        const int read = capture.Dispatch([&](const CapturedFrame& frame) {
            if (AcceptCapturedFrame(frame, record)) batch.push_back(std::move(record));
        });
        // A stop asked for during the read ends the loop before the frames
        // in hand are listed.
        if (ended()) break;
        if (!batch.empty()) {
            if (TheFrameStore().AppendAll(batch)) stored();
            batch.clear();
        }
        if (Clock::now() >= nextStats) {
            uint64_t dropped = 0;
            if (capture.Dropped(&dropped)) lost = dropped;
            nextStats = Clock::now() + std::chrono::milliseconds(kStatsMs);
        }
        if (read <= 0) SleepMs(1);  // nothing came or the read failed: pause, then read again
    }
    uint64_t dropped = 0;
    if (capture.Dropped(&dropped)) lost = dropped;
}
