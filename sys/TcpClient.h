// One TCP client connection driven from a worker thread: the host's name
// looked up, the connection made, bytes read and written, each wait bounded
// by a deadline on the monotonic clock and ended at once by the run's stop
// token. It never touches a GUI; whois queries and TCP Send sessions are
// built on it.
//
// The resolver cannot be interrupted, so a look-up runs on a worker of its
// own and the caller waits for its answer, its deadline or its stop: a
// look-up that never answers holds no one up (its late answer is dropped).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sys/IpAddress.h"
#include "sys/TcpProbe.h"
#include "sys/TcpStream.h"
#include "sys/Worker.h"

using SteadyTime = std::chrono::steady_clock::time_point;

// A deadline that never comes.
inline SteadyTime NoDeadline() { return SteadyTime::max(); }
inline SteadyTime DeadlineIn(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

enum class LookupResult { Found, NotFound, TimedOut, Stopped, NoWorker };

// ResolveForConnect on a worker of its own; waits until `deadline` or the
// stop. *address is set when Found.
LookupResult LookUpHost(const std::string& host, SteadyTime deadline, const StopToken& stop, IpAddress* address);

class TcpClient {
public:
    enum class Opened { Connected, HostNotFound, CannotConnect, TimedOut, Stopped };
    enum class Event {
        Data,      // bytes were appended
        Writable,  // the socket takes more (only when asked for)
        Woken,     // the caller's wake descriptor became readable
        Closed,    // the peer closed in order
        Reset,     // the connection was reset or broke
        TimedOut,  // the deadline passed
        Stopped,   // the stop token was raised
    };

    TcpClient() = default;
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Looks `host` up (a literal as typed, else its first IPv4 address, else
    // its first IPv6 address) and connects to it, all before `deadline`.
    // CannotConnect: refused, unreachable or no socket.
    Opened Open(const std::string& host, uint16_t port, SteadyTime deadline, const StopToken& stop);

    const IpAddress& Peer() const { return peer_; }

    // Waits until something happens or `deadline` passes. Readable data is
    // appended to *data (at most `maxRead` bytes in one call). Reading is
    // skipped when `read` is false; `wantWrite` also wakes on Writable;
    // `wakeFd` (-1 for none) wakes with Woken.
    Event Wait(SteadyTime deadline, const StopToken& stop, std::string* data, bool read = true,
               bool wantWrite = false, int wakeFd = -1, std::size_t maxRead = 64 * 1024);

    // Hands the socket what it takes now: the count taken (0 when it takes
    // nothing yet), or -1 when the connection is broken.
    long Write(const char* bytes, std::size_t length);

    // No more bytes will be sent (the peer reads an end of stream).
    void ShutdownWrite();

    void Close();

private:
    std::unique_ptr<TcpProbe> probe_ = std::make_unique<TcpProbe>();
    TcpStream stream_;
    IpAddress peer_;
};
