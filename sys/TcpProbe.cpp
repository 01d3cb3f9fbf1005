#include "sys/TcpProbe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>


namespace {

bool SameEndpoint(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return aLength >= sizeof x && bLength >= sizeof y && x.sin6_port == y.sin6_port &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return aLength >= sizeof x && bLength >= sizeof y && x.sin_addr.s_addr == y.sin_addr.s_addr &&
           x.sin_port == y.sin_port;
}

}  // namespace

TcpProbe::~TcpProbe() {
    if (fd_ >= 0) close(fd_);
}

bool TcpProbe::Start(uint32_t address, uint16_t port) { return Start(IpAddress::V4(address), port); }

bool TcpProbe::Start(const IpAddress& address, uint16_t port) {
    if (fd_ >= 0) close(fd_);
    error_ = 0;
    fd_ = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errno;
        state_ = State::Failed;
        return false;
    }
    sockaddr_storage to;
    const socklen_t toLength = address.ToSockaddr(port, to);
    int rc;
    do {
        rc = connect(fd_, reinterpret_cast<const sockaddr*>(&to), toLength);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EINPROGRESS) {
        state_ = State::Connecting;
        Poll();
        return state_ != State::Failed;
    }
    error_ = errno;
    state_ = State::Failed;
    return false;
}

TcpProbe::State TcpProbe::Poll() {
    if (state_ != State::Connecting) return state_;
    pollfd p{fd_, POLLOUT, 0};
    int rc = poll(&p, 1, 0);
    if (rc <= 0) return state_;  // still connecting (or interrupted: look again later)
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        error_ = error != 0 ? error : errno;
        state_ = State::Failed;
        return state_;
    }
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        SameEndpoint(local, localLength, peer, peerLength)) {
        error_ = ECONNREFUSED;  // nobody listens there
        state_ = State::Failed;
        return state_;
    }
    state_ = State::Established;
    return state_;
}

void TcpProbe::Wait(int ms, int wakeFd, bool leaveOnFailure) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const State state = Poll();
        if (state == State::Established || (state == State::Failed && leaveOnFailure)) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        // Sleep on the socket while it connects, and on the wake descriptor;
        // a failed attempt that waits out its time sleeps on the latter only.
        pollfd fds[2];
        nfds_t n = 0;
        if (state == State::Connecting) fds[n++] = {fd_, POLLOUT, 0};
        const nfds_t wake = n;
        if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
        const int rc = poll(n ? fds : nullptr, n, static_cast<int>(left));
        if (rc > 0 && wakeFd >= 0 && (fds[wake].revents & POLLIN)) return;
    }
}

ProbeResult WaitForConnection(TcpProbe& probe, const StopToken& stop, const ProbeTiming& timing) {
    // The checks run once more after the last slice, so a stop that woke
    // the last slice is reported as a stop.
    for (int n = 0;; ++n) {
        if (probe.IsEstablished()) return ProbeResult::Established;
        if (stop.StopRequested()) return ProbeResult::Stopped;
        if (n >= timing.maxSleeps) return ProbeResult::NotEstablished;
        if (timing.leaveOnFailure && probe.Poll() == TcpProbe::State::Failed) return ProbeResult::NotEstablished;
        probe.Wait(timing.sleepMs, stop.Fd(), timing.leaveOnFailure);
    }
}
