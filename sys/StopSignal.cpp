#include "sys/StopSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StopSignal::StopSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

void StopSignal::Raise() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

void StopSignal::Reset() {
    if (fd_ < 0) return;
    uint64_t count;
    (void)!read(fd_, &count, sizeof count);  // non-blocking: nothing to read is fine
}

bool StopSignal::Raised() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}
