#include "capture/CaptureLoop.h"

#include <chrono>
#include <ctime>
#include <new>

#include "capture/FrameDecoder.h"

bool FrameIntake::Accepts(const CapturedFrame& frame) {
    FrameRecord& r = record_;
    r.ZeroFill();
    DecodeFrame(frame.data, frame.caplen, r);
    r.length = static_cast<int>(frame.caplen);
    // The filters read the columns only: the time is made when a row is shown.
    return stores_.filters.Verdict(r);
}

bool FrameIntake::Take(const CapturedFrame& frame) {
    if (!Accepts(frame)) return false;
    batch_.Add(frame);
    return true;
}

std::size_t FrameIntake::Flush() {
    const std::size_t n = batch_.Size();
    if (n == 0) return 0;
    if (halted_ || !stores_.frames.AppendAll(batch_)) {
        batch_.Clear();
        const std::string why = halted_ ? std::string() : stores_.frames.Halted();
        if (!why.empty()) {
            halted_ = true;
            sink_.DiskStopped(why);
        }
        return 0;
    }
    sink_.Stored(stores_.frames.Count());
    return n;
}

void RunCaptureLoop(PacketCapture& capture, CaptureStores& stores, const StopToken& stop, CaptureSink& sink) {
    using Clock = std::chrono::steady_clock;
    FrameIntake intake(stores, sink);
    uint64_t lost = 0;
    const auto askLost = [&] {
        uint64_t dropped = 0;
        if (capture.Dropped(&dropped) && dropped != lost) sink.Lost(lost = dropped);
    };
    auto nextStats = Clock::now();
    try {
        while (!stop.StopRequested()) {
            const int read = capture.Dispatch([&](const CapturedFrame& frame) { intake.Take(frame); }, stop.Fd());
            // A stop asked for during the read ends the loop before the
            // frames in hand are listed.
            if (stop.StopRequested()) break;
            intake.Flush();
            if (intake.Halted()) break;
            if (Clock::now() >= nextStats) {
                askLost();
                nextStats = Clock::now() + std::chrono::milliseconds(kStatsMs);
            }
            // Nothing came or the read failed: pause, then read again.
            if (read <= 0) stop.SleepFor(std::chrono::milliseconds(1));
        }
    } catch (const std::bad_alloc&) {
        // The batch in hand goes (it may be what could not grow); the
        // stored frames stay.
        intake.ShrinkBatch();
        sink.OutOfMemory();
    }
    askLost();
}

std::string FramesLostText(uint64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " lost by the kernel";
}

void RunCapture(const std::string& device, int bufferBytes, CaptureStores& stores, const StopToken& stop,
                CaptureSink& sink) {
    if (device.empty()) return;
    PacketCapture capture;
    if (!capture.Open(device, bufferBytes)) {
        if (capture.Refused()) sink.Refused(device);
        return;
    }
    sink.Started();
    RunCaptureLoop(capture, stores, stop, sink);
}
