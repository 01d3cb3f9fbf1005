// One decoded frame, and the lock shared by the capture subsystem's stores
// (the frame store and the filter store).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

// Room for the longest address column: an IPv6 address with its port,
// "[" 39 characters "]:65535", and the terminator.
constexpr std::size_t kAddressColumn = 48;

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
    std::unique_ptr<unsigned char[]> bytes;  // the captured bytes, once accepted
    int length;               // captured length
    // The capture timestamp whole, and the length on the wire: what a
    // saved capture file keeps of the frame.
    int64_t seconds;
    int32_t microseconds;
    uint32_t wireLength;
};

// The one recursive lock of the frame store and the filter store. It exists
// from the Sniffer page's construction to its teardown; a lock attempt
// reports failure (instead of waiting forever) when it does not exist or
// cannot be taken within a bounded wait. The thread that holds it may take
// it again and releases it as often as it took it.
namespace StoreLock {
void Create();
void Destroy();
bool Exists();
bool Lock();
void Unlock();
}  // namespace StoreLock

// Holds StoreLock for a scope when it could be taken.
class StoreLockHold {
public:
    StoreLockHold() : held_(StoreLock::Lock()) {}
    ~StoreLockHold() {
        if (held_) StoreLock::Unlock();
    }
    StoreLockHold(const StoreLockHold&) = delete;
    StoreLockHold& operator=(const StoreLockHold&) = delete;
    bool Held() const { return held_; }

private:
    bool held_;
};
