#include "capture/FrameStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/FrameDecoder.h"
#include "sys/CaptureSpool.h"
#include "sys/Worker.h"

namespace {

// Where an empty frame's bytes "are": never null, never read.
const unsigned char kNoBytes[1] = {0};

// The bytes the latest Record of this thread pointed its record at.
thread_local std::shared_ptr<const std::vector<unsigned char>> recordBytes;

bool ReadWhole(int fd, unsigned char* out, std::size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = pread(fd, out, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= static_cast<std::size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

}  // namespace

FrameSource::FrameSource(std::unique_ptr<CaptureSpool> s) : fd(s->Fd()), path(s->Path()), spool(std::move(s)) {}

FrameSource::~FrameSource() {
    // The program's file closes (and goes) with its spool.
    if (!spool && fd >= 0) close(fd);
}

void FrameStore::Batch::Add(const CapturedFrame& frame) {
    const std::size_t at = blocks_.size();
    blocks_.resize(at + CaptureSpool::BlockBytes(frame.caplen));
    CaptureSpool::WriteBlock(blocks_.data() + at, frame.data, frame.caplen, frame.wireLength, frame.seconds,
                             frame.micros);
    frames_.push_back(
        PlacedFrame{at + CaptureSpool::kBlockHeader, frame.caplen, frame.wireLength, frame.seconds, frame.micros});
}

void FrameStore::Batch::Clear() {
    blocks_.clear();
    frames_.clear();
}

FrameStore::FrameStore(StoreLock& lock, std::string folder)
    : lock_(lock), folder_(folder.empty() ? CaptureCacheFolder() : std::move(folder)), cache_(kCacheSlots) {}

FrameStore::~FrameStore() = default;

uint64_t FrameStore::SourceIndex(const std::shared_ptr<FrameSource>& source) {
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i] == source) return i;
    sources_.push_back(source);
    return sources_.size() - 1;
}

bool FrameStore::AppendAll(Batch& batch) {
    if (batch.Empty()) return true;
    std::shared_ptr<FrameSource> spool;
    unsigned generation;
    {
        StoreLockHold hold(lock_);
        if (!hold.Held()) return false;
        if (closed_ || !halted_.empty()) {
            batch.Clear();
            return false;
        }
        spool = spool_;
        generation = generation_;
    }
    // The disk is written off the lock: readers of the store never wait
    // for it.
    std::string error;
    if (!spool) {
        std::unique_ptr<CaptureSpool> made = CaptureSpool::Create(folder_, &error);
        if (made) spool = std::make_shared<FrameSource>(std::move(made));
    }
    uint64_t at = 0;
    const bool written = spool && spool->spool->Append(batch.blocks_.data(), batch.blocks_.size(), &at, &error);
    StoreLockHold hold(lock_);
    if (!hold.Held()) return false;
    const bool current = generation == generation_ && !closed_ && (!spool_ || spool_ == spool);
    if (!written || !current || sources_.size() >= (std::size_t{1} << (64 - kSourceShift)) - 1) {
        // Frames written to a file cleared meanwhile go with it.
        if (!written && current) halted_ = error;
        batch.Clear();
        return false;
    }
    spool_ = spool;
    const uint64_t source = SourceIndex(spool) << kSourceShift;
    for (const PlacedFrame& f : batch.frames_)
        entries_.push_back(Entry{source | (at + f.offset), f.seconds, f.length, f.wireLength, f.micros});
    batch.Clear();
    return true;
}

bool FrameStore::Append(const CapturedFrame& frame) {
    Batch one;
    one.Add(frame);
    return AppendAll(one);
}

bool FrameStore::AppendPlaced(const std::shared_ptr<FrameSource>& source, const std::vector<PlacedFrame>& frames) {
    StoreLockHold hold(lock_);
    if (!hold.Held() || closed_ || sources_.size() >= (std::size_t{1} << (64 - kSourceShift)) - 1) return false;
    const uint64_t index = SourceIndex(source) << kSourceShift;
    for (const PlacedFrame& f : frames)
        entries_.push_back(Entry{index | f.offset, f.seconds, f.length, f.wireLength, f.micros});
    return true;
}

void FrameStore::Forget() {
    for (Slot& s : cache_) s = Slot();
    ++generation_;
    halted_.clear();
    readFailure_.clear();
}

void FrameStore::Clear() {
    std::vector<std::shared_ptr<FrameSource>> sources;
    std::deque<Entry> entries;
    std::vector<Slot> cache(kCacheSlots);
    {
        StoreLockHold hold(lock_);
        if (!hold.Held()) return;
        // The program's file goes at once, even while a write to it ends.
        if (spool_) spool_->spool->Remove();
        spool_.reset();
        sources.swap(sources_);
        entries.swap(entries_);
        cache.swap(cache_);
        Forget();
    }
    // Freed once the lock is released; the last close of a large file of
    // the program's frees its blocks, which can take a while: a worker
    // does it (or this thread, when none can start).
    if (!sources.empty()) StartWorker([sources = std::move(sources)](const StopToken&) mutable { sources.clear(); });
}

void FrameStore::Close() {
    StoreLockHold hold(lock_);
    Clear();
    if (hold.Held()) closed_ = true;
}

FrameStore::Read FrameStore::ReadFrame(std::size_t index, StoredFrame* out) {
    Entry e;
    std::shared_ptr<FrameSource> source;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    unsigned generation;
    {
        StoreLockHold hold(lock_);
        if (!hold.Held() || index >= entries_.size()) return Read::None;
        e = entries_[index];
        const Slot& slot = cache_[index % kCacheSlots];
        if (slot.index == index) bytes = slot.bytes;
        source = sources_[e.where >> kSourceShift];
        generation = generation_;
    }
    if (!bytes) {
        auto read = std::make_shared<std::vector<unsigned char>>(e.length);
        const uint64_t offset = e.where & ((uint64_t{1} << kSourceShift) - 1);
        if (!ReadWhole(source->fd, read->data(), e.length, offset)) {
            StoreLockHold hold(lock_);
            if (hold.Held() && generation == generation_) readFailure_ = source->path;
            return Read::Unreadable;
        }
        bytes = std::move(read);
        if (e.length <= kCachedFrameBytes) {
            StoreLockHold hold(lock_);
            if (hold.Held() && generation == generation_) cache_[index % kCacheSlots] = Slot{index, bytes};
        }
    }
    *out = StoredFrame{e.length ? bytes->data() : kNoBytes, e.length, e.wireLength, e.seconds, e.micros,
                       std::move(bytes)};
    return Read::Ok;
}

bool FrameStore::Record(std::size_t index, FrameRecord& out) {
    StoredFrame f;
    if (ReadFrame(index, &f) != Read::Ok) return false;
    out.ZeroFill();
    const std::time_t t = static_cast<std::time_t>(f.seconds);
    localtime_r(&t, &out.time);
    DecodeFrame(f.bytes, f.length, out);
    recordBytes = f.keep;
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

std::string FrameStore::Halted() {
    StoreLockHold hold(lock_);
    return hold.Held() ? halted_ : std::string();
}

uint64_t FrameStore::BytesOnDisk() {
    StoreLockHold hold(lock_);
    return hold.Held() && spool_ ? spool_->spool->Size() : 0;
}

std::string FrameStore::SpoolPath() {
    StoreLockHold hold(lock_);
    return hold.Held() && spool_ ? spool_->path : std::string();
}

bool FrameStore::TakeReadFailure(std::string* path) {
    StoreLockHold hold(lock_);
    if (!hold.Held() || readFailure_.empty()) return false;
    *path = readFailure_;
    readFailure_.clear();
    return true;
}
