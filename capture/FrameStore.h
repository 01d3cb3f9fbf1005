// The frames a Sniffer has listed, in capture order: element i belongs to
// row i of the frame list. It grows until it is cleared.
//
// Frames live on disk, not in memory. Captured frames are written, a batch
// at a time, to the program's own capture file (sys/CaptureSpool.h); the
// frames of an opened capture file stay where they are in that file. The
// store keeps a compact index entry a frame (which file, where its bytes
// begin, the lengths, the timestamp: 32 bytes) and a small cache of frames
// read lately; the bytes of a frame are read back with pread when they are
// asked for, and the column texts decoded again from them (Record). Clear
// removes the program's file; so does letting the store go.
//
// Appends take the store's lock once for a whole batch, and never while
// they write to the disk. A frame whose bytes can no longer be read (its
// file was cut short since) is told as Unreadable, never read past.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capture/FrameRecord.h"
#include "sys/CaptureSpool.h"
#include "sys/PacketCapture.h"

// A stored frame as read back: its bytes (held by `keep` for as long as any
// copy of it lives) and what a capture file keeps of it.
struct StoredFrame {
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;  // captured length
    uint32_t wireLength = 0;
    int64_t seconds = 0;
    int32_t micros = 0;
    std::shared_ptr<const std::vector<unsigned char>> keep;
};

// A frame of an opened capture file, indexed where it lies.
struct PlacedFrame {
    uint64_t offset;  // of its bytes in the file
    uint32_t length;
    uint32_t wireLength;
    int64_t seconds;
    int32_t micros;
};

// A file the store reads frames from: the program's own, or one the user
// opened (never written, never removed).
struct FrameSource {
    FrameSource(int fd, std::string path) : fd(fd), path(std::move(path)) {}
    explicit FrameSource(std::unique_ptr<CaptureSpool> spool);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    const int fd;
    const std::string path;
    const std::unique_ptr<CaptureSpool> spool;  // set for the program's own file
};

class FrameStore {
public:
    enum class Read { Ok, None, Unreadable };

    // Accepted frames gathered off the lock, to be appended together: each
    // is laid out at once as the block the capture file will hold.
    class Batch {
    public:
        void Add(const CapturedFrame& frame);
        std::size_t Size() const { return frames_.size(); }
        bool Empty() const { return frames_.empty(); }
        void Clear();

    private:
        friend class FrameStore;
        std::vector<unsigned char> blocks_;
        std::vector<PlacedFrame> frames_;  // offsets within blocks_
    };

    // The program's files go to `folder` (CaptureCacheFolder() when empty).
    explicit FrameStore(StoreLock& lock, std::string folder = std::string());
    ~FrameStore();

    // Writes the batch to the program's file and appends its frames in
    // order under one hold of the lock; empties the batch. False (none is
    // stored) when the lock cannot be taken, the store is closed, or the
    // disk refused the frames: then Halted() says why, and every later
    // append is refused too until Clear.
    bool AppendAll(Batch& batch);
    // One frame: a batch of one.
    bool Append(const CapturedFrame& frame);
    // Frames of `source` (an opened capture file), indexed where they lie.
    bool AppendPlaced(const std::shared_ptr<FrameSource>& source, const std::vector<PlacedFrame>& frames);

    // Forgets every frame and removes the program's file; nothing happens
    // when the lock cannot be taken.
    void Clear();
    // Clear, for good: appends are refused from now on (the page is going).
    void Close();

    // Frame i read back, or None when there is none (or the lock cannot be
    // taken), Unreadable when its file no longer holds it.
    Read ReadFrame(std::size_t index, StoredFrame* out);
    bool Frame(std::size_t index, StoredFrame* out) { return ReadFrame(index, out) == Read::Ok; }
    // Frame i decoded: its columns, its local time, its lengths and its
    // timestamp, `bytes` pointing at its bytes (valid until this thread's
    // next Record). False when there is no frame i or it cannot be read.
    bool Record(std::size_t index, FrameRecord& out);
    std::size_t Count();

    // Why appends are refused (the disk is full or failed), empty while
    // they are not.
    std::string Halted();
    // Bytes of the program's current file (0 when there is none).
    uint64_t BytesOnDisk();
    // The program's current file, empty when there is none.
    std::string SpoolPath();
    // A read found a file cut short since the last call: its path.
    bool TakeReadFailure(std::string* path);

    static constexpr std::size_t kCacheSlots = 256;
    static constexpr uint32_t kCachedFrameBytes = 16384;

private:
    struct Entry {
        uint64_t where;  // source << kSourceShift | offset
        int64_t seconds;
        uint32_t length;
        uint32_t wireLength;
        int32_t micros;
    };
    static constexpr int kSourceShift = 48;
    struct Slot {
        std::size_t index = static_cast<std::size_t>(-1);
        std::shared_ptr<const std::vector<unsigned char>> bytes;
    };
    // The index of `source` among the sources, added when new. Under the lock.
    uint64_t SourceIndex(const std::shared_ptr<FrameSource>& source);
    void Forget();

    StoreLock& lock_;
    const std::string folder_;
    std::vector<std::shared_ptr<FrameSource>> sources_;
    std::shared_ptr<FrameSource> spool_;
    std::deque<Entry> entries_;
    std::vector<Slot> cache_;
    unsigned generation_ = 0;  // counts clears
    std::string halted_;
    bool closed_ = false;
    std::string readFailure_;
};
