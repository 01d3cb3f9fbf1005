#include "capture/FrameRecord.h"

#include <chrono>
#include <cstring>

void FrameRecord::ZeroFill() {
    std::memset(&time, 0, sizeof time);
    std::memset(frameType, 0, sizeof frameType);
    std::memset(source, 0, sizeof source);
    std::memset(destination, 0, sizeof destination);
    std::memset(information, 0, sizeof information);
    std::memset(protocol, 0, sizeof protocol);
    bytes = nullptr;
    length = 0;
    seconds = 0;
    microseconds = 0;
    wireLength = 0;
}

namespace {
constexpr auto kLockWait = std::chrono::seconds(1);
}

bool StoreLock::Lock() {
    // A deadline on the system clock waits in pthread_mutex_timedlock, which
    // the thread checkers understand (the steady-clock wait does not).
    return mutex_.try_lock() || mutex_.try_lock_until(std::chrono::system_clock::now() + kLockWait);
}
