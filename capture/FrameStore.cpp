#include "capture/FrameStore.h"

#include <cstring>

#include "capture/FrameDecoder.h"

void FrameStore::Batch::Add(const CapturedFrame& frame) {
    frames_.push_back(Pending{bytes_.size(), frame.caplen, frame.wireLength, frame.seconds, frame.micros});
    bytes_.insert(bytes_.end(), frame.data, frame.data + frame.caplen);
}

void FrameStore::Batch::Clear() {
    bytes_.clear();
    frames_.clear();
}

unsigned char* FrameStore::Place(std::size_t n) {
    if (n > kChunkBytes) {
        chunks_.emplace_back(new unsigned char[n]);
        return chunks_.back().get();
    }
    if (n > left_ || !free_) {  // (an empty frame, too, points into a chunk)
        chunks_.emplace_back(new unsigned char[kChunkBytes]);
        free_ = chunks_.back().get();
        left_ = kChunkBytes;
    }
    unsigned char* p = free_;
    free_ += n;
    left_ -= n;
    return p;
}

bool FrameStore::AppendAll(Batch& batch) {
    StoreLockHold hold(lock_);
    if (!hold.Held()) return false;
    for (const Batch::Pending& f : batch.frames_) {
        unsigned char* bytes = Place(f.caplen);
        if (f.caplen) std::memcpy(bytes, batch.bytes_.data() + f.offset, f.caplen);
        entries_.push_back(Entry{bytes, f.seconds, f.caplen, f.wireLength, f.micros});
    }
    batch.Clear();
    return true;
}

bool FrameStore::Append(const CapturedFrame& frame) {
    Batch one;
    one.Add(frame);
    return AppendAll(one);
}

void FrameStore::Clear() {
    std::vector<std::unique_ptr<unsigned char[]>> chunks;
    std::deque<Entry> entries;
    {
        StoreLockHold hold(lock_);
        if (!hold.Held()) return;
        chunks.swap(chunks_);
        entries.swap(entries_);
        free_ = nullptr;
        left_ = 0;
    }
    // Freed once the lock is released.
}

bool FrameStore::Frame(std::size_t index, StoredFrame* out) {
    StoreLockHold hold(lock_);
    if (!hold.Held() || index >= entries_.size()) return false;
    const Entry& e = entries_[index];
    *out = StoredFrame{e.bytes, e.length, e.wireLength, e.seconds, e.micros};
    return true;
}

bool FrameStore::Record(std::size_t index, FrameRecord& out) {
    StoredFrame f;
    if (!Frame(index, &f)) return false;
    out.ZeroFill();
    const std::time_t t = static_cast<std::time_t>(f.seconds);
    localtime_r(&t, &out.time);
    DecodeFrame(f.bytes, f.length, out);
    out.bytes = f.bytes;
    out.length = static_cast<int>(f.length);
    out.seconds = f.seconds;
    out.microseconds = f.micros;
    out.wireLength = f.wireLength;
    return true;
}

std::size_t FrameStore::Count() {
    StoreLockHold hold(lock_);
    return hold.Held() ? entries_.size() : 0;
}
