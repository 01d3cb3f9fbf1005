// A name server on 127.0.0.1:53 that takes every query and never answers,
// so that a name look-up through the system resolver hangs until the
// resolver gives up. Only for a test's own network namespace, whose
// resolver is 127.0.0.1 (with-display.sh --netns).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class SilentNameServer {
public:
    SilentNameServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(53);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SilentNameServer() {
        if (fd_ >= 0) close(fd_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool ok() const { return ok_; }

    // Reads the queries that came since the last call; their count so far.
    int Queries() {
        char buffer[2048];
        while (recv(fd_, buffer, sizeof buffer, 0) > 0) ++queries_;
        return queries_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    int queries_ = 0;
};

}  // namespace testsupport
