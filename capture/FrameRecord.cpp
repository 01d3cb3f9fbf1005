#include "capture/FrameRecord.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

void FrameRecord::ZeroFill() {
    std::memset(&time, 0, sizeof time);
    std::memset(frameType, 0, sizeof frameType);
    std::memset(source, 0, sizeof source);
    std::memset(destination, 0, sizeof destination);
    std::memset(information, 0, sizeof information);
    std::memset(protocol, 0, sizeof protocol);
    bytes.reset();
    length = 0;
    seconds = 0;
    microseconds = 0;
    wireLength = 0;
}

namespace StoreLock {
namespace {
// The mutex itself is never freed: "destroying" the lock only makes later
// attempts fail, so a thread that still holds it (a capture ending while the
// page goes away) unlocks valid memory.
std::recursive_timed_mutex& Mutex() {
    static auto* m = new std::recursive_timed_mutex;
    return *m;
}
std::atomic<bool> exists{false};
constexpr auto kLockWait = std::chrono::seconds(1);
}  // namespace

void Create() {
    Mutex();
    exists = true;
}

void Destroy() { exists = false; }

bool Exists() { return exists.load(); }

bool Lock() {
    if (!exists.load()) return false;
    std::recursive_timed_mutex& m = Mutex();
    // A deadline on the system clock waits in pthread_mutex_timedlock, which
    // the thread checkers understand (the steady-clock wait does not).
    return m.try_lock() || m.try_lock_until(std::chrono::system_clock::now() + kLockWait);
}

void Unlock() { Mutex().unlock(); }
}  // namespace StoreLock
