#include "capture/CaptureLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// The batches between the receiving thread and the intake: full ones in the
// order they were received, and those given back to be filled again. At
// most `limit` batches exist, so memory stays bounded: when every one is
// full and waiting, the receiver waits too, and the frames that keep coming
// wait in the kernel's buffer (and are counted there when it overflows).
class BatchQueue {
public:
    BatchQueue(std::size_t limit, std::size_t largestFrame) : limit_(limit), largestFrame_(largestFrame) {}

    // A batch to fill: one given back, a new one while fewer than the limit
    // exist, otherwise the first given back from now on. Null once closed.
    std::unique_ptr<CaptureBatch> Empty() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (closed_) return nullptr;
            if (!free_.empty()) {
                std::unique_ptr<CaptureBatch> batch = std::move(free_.back());
                free_.pop_back();
                return batch;
            }
            if (made_ < limit_) {
                ++made_;
                hold.unlock();
                try {
                    return std::make_unique<CaptureBatch>(largestFrame_);
                } catch (const std::bad_alloc&) {
                    hold.lock();
                    --made_;
                    // Without a single batch nothing can be received.
                    if (made_ == 0) throw;
                    limit_ = made_;
                    continue;
                }
            }
            changed_.wait(hold);
        }
    }
    // A filled batch, for the intake.
    void Push(std::unique_ptr<CaptureBatch> batch) {
        std::lock_guard<std::mutex> hold(mutex_);
        full_.push_back(std::move(batch));
        changed_.notify_all();
    }
    // The oldest filled batch into *batch, waiting up to `wait` for one
    // (*batch stays null when none came). False once closed and empty.
    bool Pop(std::unique_ptr<CaptureBatch>* batch, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait_for(hold, wait, [&] { return closed_ || !full_.empty(); });
        if (full_.empty()) return !closed_;
        *batch = std::move(full_.front());
        full_.pop_front();
        return true;
    }
    // A batch read: it is filled again, or, beyond the few kept for a
    // steady flow, freed, so that a backlog's memory goes with it.
    void GiveBack(std::unique_ptr<CaptureBatch> batch) {
        batch->Clear();
        std::lock_guard<std::mutex> hold(mutex_);
        if (free_.size() < kKeptFree) {
            free_.push_back(std::move(batch));
        } else {
            --made_;  // freed on return, after the lock
        }
        changed_.notify_all();
    }
    bool Closed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return closed_;
    }
    // No batch is handed out or waited for any more.
    void Close() {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    static constexpr std::size_t kKeptFree = 4;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<CaptureBatch>> full_;
    std::vector<std::unique_ptr<CaptureBatch>> free_;
    std::size_t made_ = 0;
    std::size_t limit_;
    const std::size_t largestFrame_;
    bool closed_ = false;
};

// The receiving thread: reads the capture into batches and queues them,
// nothing else, until a stop or until the queue is closed; asks the kernel
// for its drop count every kStatsMs. Closes the queue when it ends.
void Receive(PacketCapture& capture, BatchQueue& queue, const StopToken& stop, std::atomic<uint64_t>& kernelLost,
             std::atomic<bool>& outOfMemory) {
    using Clock = std::chrono::steady_clock;
    auto nextStats = Clock::now();
    try {
        std::unique_ptr<CaptureBatch> batch;
        while (!stop.StopRequested() && !queue.Closed()) {
            if (!batch && !(batch = queue.Empty())) break;
            const int read = capture.Receive(*batch, stop.Fd());
            if (!batch->Empty()) queue.Push(std::move(batch));
            if (Clock::now() >= nextStats) {
                uint64_t dropped = 0;
                if (capture.Dropped(&dropped)) kernelLost = dropped;
                nextStats = Clock::now() + std::chrono::milliseconds(kStatsMs);
            }
            // Nothing came or the read failed: pause, then read again.
            if (read <= 0) stop.SleepFor(std::chrono::milliseconds(1));
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    queue.Close();
}

// The most batches waiting between the receiver and the intake: a backlog
// of 128 MiB of frames (about 85,000 full-size ones, 1.3 s of a gigabit
// link) on top of the kernel's buffer, taken only while the intake falls
// behind and given back as it catches up.
constexpr std::size_t kQueuedBatches = 64;

}  // namespace

void RunCaptureLoop(PacketCapture& capture, CaptureStores& stores, const StopToken& stop, CaptureSink& sink) {
    FrameIntake intake(stores, sink);
    BatchQueue queue(kQueuedBatches, capture.SnapLength());
    std::atomic<uint64_t> kernelLost{0};
    std::atomic<bool> receiverOutOfMemory{false};
    uint64_t lost = 0;
    const auto tellLost = [&](uint64_t now) {
        if (now != lost) sink.Lost(lost = now);
    };
    std::thread receiver;
    try {
        receiver = std::thread(Receive, std::ref(capture), std::ref(queue), std::cref(stop), std::ref(kernelLost),
                               std::ref(receiverOutOfMemory));
    } catch (const std::system_error&) {
        return;  // no thread to receive with: the run ends as if the device failed
    }
    bool outOfMemory = false;
    try {
        for (std::unique_ptr<CaptureBatch> batch;
             queue.Pop(&batch, std::chrono::milliseconds(kStatsMs)); tellLost(kernelLost.load())) {
            // A stop ends the loop before the frames in hand are listed.
            if (stop.StopRequested()) break;
            if (!batch) continue;
            for (std::size_t i = 0; i < batch->Size(); ++i) intake.Take((*batch)[i]);
            queue.GiveBack(std::move(batch));
            intake.Flush();
            // The disk took no more: the capture ends, keeping what it has.
            if (intake.Halted()) break;
        }
    } catch (const std::bad_alloc&) {
        // The batch in hand goes (it may be what could not grow); the
        // stored frames stay.
        intake.ShrinkBatch();
        outOfMemory = true;
    }
    queue.Close();
    receiver.join();
    if (outOfMemory || receiverOutOfMemory) sink.OutOfMemory();
    // The receiver has ended: the capture is this thread's to ask.
    uint64_t dropped = 0;
    if (capture.Dropped(&dropped)) kernelLost = dropped;
    tellLost(kernelLost.load());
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
