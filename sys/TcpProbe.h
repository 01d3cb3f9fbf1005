// One non-blocking TCP connection attempt to an IPv4 or IPv6 address, made
// from a worker thread or polled from the GUI thread, and the bounded wait that tells whether it was established.
//
// The wait is the probe's whole contract: it sleeps on the socket itself,
// so it wakes when the connection comes up (or, when the caller asks to
// leave on failure, when it is refused or unreachable) and when the
// caller's stop is requested. Otherwise it leaves after at most `maxSleeps` slices. A port
// counts as alive only when the connection was established; a refused
// attempt is, unless the caller asks to leave on failure, waited out like
// silence.
#pragma once

#include <cstdint>

#include "sys/IpAddress.h"
#include "sys/Worker.h"

class TcpProbe {
public:
    enum class State { Connecting, Established, Failed };

    TcpProbe() = default;
    ~TcpProbe();
    TcpProbe(const TcpProbe&) = delete;
    TcpProbe& operator=(const TcpProbe&) = delete;

    // Begins connecting to address:port (address in network byte order).
    // Returns false when the attempt failed at once (no socket, no route);
    // an attempt that is never started counts as failed.
    bool Start(uint32_t addressNetworkOrder, uint16_t port);
    bool Start(const IpAddress& address, uint16_t port);

    // The attempt's state now, without waiting. Established is kept once
    // seen. A connection of the socket to itself (the kernel picked the
    // target port as the local port on the same address) is not a listener
    // and counts as failed.
    State Poll();

    bool IsEstablished() { return Poll() == State::Established; }

    // Waits `ms` milliseconds, or less when the connection comes up, when
    // `wakeFd` (if not -1) becomes readable, or, with `leaveOnFailure`, when
    // the attempt has failed. A failed attempt otherwise waits out the time.
    void Wait(int ms, int wakeFd = -1, bool leaveOnFailure = false);

    // The socket (-1 when none), for reading and writing once established.
    int Descriptor() const { return fd_; }

    // Why the attempt failed (an errno value: ECONNREFUSED for a port that
    // refused, EHOSTUNREACH for an unreachable host, ...); 0 while none.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Failed;
    int error_ = 0;
};

struct ProbeTiming {
    int sleepMs = 50;
    int maxSleeps = 101;
    // Leave as soon as the attempt has failed (refused, unreachable) instead
    // of waiting out the time.
    bool leaveOnFailure = false;
};

enum class ProbeResult { Established, NotEstablished, Stopped };

// n := 0; repeat: leave if established or a stop was requested; wait one
// slice (woken at once by the stop's descriptor); n + 1; after `maxSleeps`
// slices, leave after the same checks once more. Stopped when the stop
// ended the wait while no connection had come up; otherwise whether the
// connection stands at the end.
ProbeResult WaitForConnection(TcpProbe& probe, const StopToken& stop, const ProbeTiming& timing = {});
