// The program's own capture files: while a capture runs, its frames are
// written as they come to a pcapng file in the user's cache folder
// ($XDG_CACHE_HOME/tarvelo, else ~/.cache/tarvelo), readable by this user
// only. A file is locked (flock) for as long as its program has it open, and
// removed when it is let go; files that no live program holds (left behind
// by a run that was killed) are removed at the next start. GUI-free; the
// calls that touch the disk belong on a worker.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The folder the capture files go to (not created here).
std::string CaptureCacheFolder();

// Removes the capture files in `folder` that no live program holds; the
// count removed. The first call of a process does the work (later calls
// return 0), so every front end may ask for it.
int RemoveStaleCaptureFilesOnce(const std::string& folder);
int RemoveStaleCaptureFiles(const std::string& folder);

// Free bytes the capture keeps on the cache folder's file system: 1 GiB or
// 5 % of its size, whichever is larger, unless TARVELO_CAPTURE_RESERVE
// (a count of bytes) says otherwise.
uint64_t CaptureDiskReserve(uint64_t fileSystemBytes);

class CaptureSpool {
public:
    // Creates a new file (the folder too) with the pcapng section header
    // and one Ethernet interface of microsecond times. Null with the reason
    // in *error.
    static std::unique_ptr<CaptureSpool> Create(const std::string& folder, std::string* error);
    ~CaptureSpool();
    CaptureSpool(const CaptureSpool&) = delete;
    CaptureSpool& operator=(const CaptureSpool&) = delete;

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Bytes written so far, headers included. Never waits for a write.
    uint64_t Size() const { return end_.load(std::memory_order_relaxed); }

    // Writes `n` bytes at the end of the file; *at is where they begin.
    // False, with the reason in *error, when the file system is below its
    // reserve (nothing is written) or the write failed (ENOSPC, EIO: the
    // end stays where it was).
    bool Append(const void* data, std::size_t n, uint64_t* at, std::string* error);

    // Removes the file now; the descriptor stays readable until the spool
    // is let go.
    void Remove();

    // Bytes of one frame block of a frame of `caplen` bytes.
    static std::size_t BlockBytes(uint32_t caplen) { return 32 + ((caplen + 3u) & ~std::size_t{3}); }
    // Writes that block at `out` (BlockBytes(caplen) bytes); its frame's
    // bytes begin kBlockHeader bytes in.
    static void WriteBlock(unsigned char* out, const unsigned char* data, uint32_t caplen, uint32_t wireLength,
                           int64_t seconds, int32_t micros);
    static constexpr std::size_t kBlockHeader = 28;

private:
    CaptureSpool(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool BelowReserve(std::size_t n, std::string* error);

    const int fd_;
    const std::string path_;
    std::mutex mutex_;  // one write at a time
    std::atomic<uint64_t> end_{0};
    bool removed_ = false;
};
