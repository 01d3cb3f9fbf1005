// The frames a Sniffer has listed, in capture order: element i belongs to
// row i of the frame list. It grows until it is cleared.
//
// A stored frame costs its bytes and a compact entry (where the bytes are,
// the lengths, the timestamp): the bytes are packed one after the other in
// chunks of a megabyte, and the column texts are decoded again from the
// bytes when they are asked for (Record). Appends take the store's lock once
// for a whole batch; records never move, so the bytes of a frame stay where
// they are until the store is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "capture/FrameRecord.h"
#include "sys/PacketCapture.h"

// A stored frame: its bytes (valid until the store is cleared) and what a
// capture file keeps of it.
struct StoredFrame {
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;  // captured length
    uint32_t wireLength = 0;
    int64_t seconds = 0;
    int32_t micros = 0;
};

class FrameStore {
public:
    // Accepted frames gathered off the lock, to be appended together. Copies
    // the bytes of each frame it is given.
    class Batch {
    public:
        void Add(const CapturedFrame& frame);
        std::size_t Size() const { return frames_.size(); }
        bool Empty() const { return frames_.empty(); }
        void Clear();

    private:
        friend class FrameStore;
        struct Pending {
            std::size_t offset;  // of its bytes in bytes_, which may move as the batch grows
            uint32_t caplen;
            uint32_t wireLength;
            int64_t seconds;
            int32_t micros;
        };
        std::vector<unsigned char> bytes_;
        std::vector<Pending> frames_;
    };

    explicit FrameStore(StoreLock& lock) : lock_(lock) {}

    // Appends the batch's frames in order under one hold of the lock and
    // empties the batch; false (none is stored, the batch stays) when the
    // lock cannot be taken.
    bool AppendAll(Batch& batch);
    // One frame: a batch of one.
    bool Append(const CapturedFrame& frame);
    // Frees every frame and its bytes; nothing happens when the lock cannot
    // be taken.
    void Clear();
    // Frame i, or false when there is none (or the lock cannot be taken).
    bool Frame(std::size_t index, StoredFrame* out);
    // Frame i decoded: its columns, its local time, its lengths and its
    // timestamp, `bytes` pointing at the stored bytes. False when there is
    // no frame i.
    bool Record(std::size_t index, FrameRecord& out);
    std::size_t Count();

    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

private:
    struct Entry {
        const unsigned char* bytes;
        int64_t seconds;
        uint32_t length;
        uint32_t wireLength;
        int32_t micros;
    };
    // Room for n bytes in the chunks (a frame above the chunk size gets a
    // chunk of its own). Under the lock.
    unsigned char* Place(std::size_t n);

    StoreLock& lock_;
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    unsigned char* free_ = nullptr;  // the rest of the current chunk
    std::size_t left_ = 0;
    std::deque<Entry> entries_;
};
