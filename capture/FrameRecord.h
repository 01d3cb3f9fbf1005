// One decoded frame, and the lock shared by the capture subsystem's stores
// (the frame store and the filter store of one Sniffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

// Room for the longest address column: an IPv6 address with its port,
// "[" 39 characters "]:65535", and the terminator.
constexpr std::size_t kAddressColumn = 48;

// The columns of one frame as the decoder fills them. A record is a view:
// the frame's bytes belong to whoever handed them over (the capture during
// the read, or the frame store until it is cleared).
struct FrameRecord {
    FrameRecord() { ZeroFill(); }

    // Every text empty, time zero, no bytes, length 0.
    void ZeroFill();

    std::tm time;             // local time of the capture timestamp's seconds
    char frameType[20];       // Frame Type column
    char source[kAddressColumn];       // Source column
    char destination[kAddressColumn];  // Destination column
    char information[100];    // Information column
    char protocol[20];        // Protocol column
    const unsigned char* bytes;  // the captured bytes (not owned)
    int length;               // captured length
    // The capture timestamp whole, and the length on the wire: what a
    // saved capture file keeps of the frame.
    int64_t seconds;
    int32_t microseconds;
    uint32_t wireLength;
};

// The one recursive lock of a Sniffer's frame store and filter store. A
// lock attempt reports failure instead of waiting for ever: it gives up
// after a bounded wait. The thread that holds it may take it again and
// releases it as often as it took it.
class StoreLock {
public:
    bool Lock();
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a StoreLock for a scope when it could be taken.
class StoreLockHold {
public:
    explicit StoreLockHold(StoreLock& lock) : lock_(lock), held_(lock.Lock()) {}
    ~StoreLockHold() {
        if (held_) lock_.Unlock();
    }
    StoreLockHold(const StoreLockHold&) = delete;
    StoreLockHold& operator=(const StoreLockHold&) = delete;
    bool Held() const { return held_; }

private:
    StoreLock& lock_;
    bool held_;
};
