// The one way tests and benches open a listening TCP socket: on an address
// of either family (127.0.0.x, ::1, a wildcard, a namespace's own), an
// ephemeral port unless told, a chosen backlog (IPv6 sockets keep the
// kernel's dual-stack default). Whether anything accepts is the owner's choice:
// a listener nobody accepts on still completes connections into its backlog.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class Listener {
public:
    // A backlog of kBoundOnly binds the port without listening: it stays
    // taken and answers every connection attempt with a reset.
    static constexpr int kBoundOnly = -1;

    // address: an IPv4 or IPv6 literal; port 0 takes an ephemeral port.
    explicit Listener(const std::string& address = "127.0.0.1", uint16_t port = 0, int backlog = 64);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    // "a.b.c.d:p" or "[v6]:p".
    std::string Endpoint() const;

    // Waits up to timeoutMs for a connection; its socket (close-on-exec,
    // blocking), or -1 when none came. Allocates nothing (safe in a child
    // forked from a threaded process, as are the constructor with a short
    // address, Release and ConnectTo).
    int Accept(int timeoutMs) const;
    // Closes the listening socket now (later connections are refused).
    void Close();
    // Hands the socket over to the caller, who closes it.
    int Release();

private:
    std::string address_;
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port of address that nobody listens on (bound, noted and closed again).
uint16_t ClosedPort(const std::string& address = "127.0.0.1");

// Connects to address:port; the socket, or -1. Waits at most timeoutMs.
int ConnectTo(const std::string& address, uint16_t port, int timeoutMs = 2000);

}  // namespace testsupport
