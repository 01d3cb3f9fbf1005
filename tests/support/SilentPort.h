// A TCP port of 127.0.0.1 that never answers a connection attempt, for
// tests of waits that only silence ends: a listener with a backlog of 0
// whose accept queue one connection of its own fills, so the kernel drops
// every further SYN unanswered (no reset, as from a filtered port).
#pragma once

#include <unistd.h>

#include <cstdint>

#include "tests/support/Listener.h"

namespace testsupport {

class SilentPort {
public:
    // port 0 takes an ephemeral port.
    explicit SilentPort(uint16_t port = 0) : listener_("127.0.0.1", port, 0) {
        if (!listener_.ok()) return;
        filler_ = ConnectTo("127.0.0.1", listener_.port());
        ok_ = filler_ >= 0;
    }
    ~SilentPort() {
        if (filler_ >= 0) close(filler_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool ok() const { return ok_; }
    uint16_t port() const { return listener_.port(); }

private:
    Listener listener_;
    int filler_ = -1;
    bool ok_ = false;
};

}  // namespace testsupport
