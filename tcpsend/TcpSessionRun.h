// One TCP Send session as a run on a worker: the host looked up, the
// connection made, then what the peer sends reported as it arrives and
// what the owner hands over sent, until the peer closes, the connection
// breaks or the stop token is raised (a stop ends every wait at once). It
// reports to a sink and never sees a widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "sys/IpAddress.h"
#include "sys/StopSignal.h"
#include "sys/Worker.h"

// How a session ended.
enum class TcpSessionEnd {
    HostNotFound,   // the name does not resolve
    CannotConnect,  // refused, unreachable
    ClosedByPeer,   // the peer closed in order
    Reset,          // the connection was reset or broke
    Stopped,        // the stop token was raised
};

// The line TCP Send appends for an end ("" for Stopped).
const char* TcpSessionEndLine(TcpSessionEnd end);

// Where a session reports. Calls come from the run's thread, in order.
class TcpSessionSink {
public:
    virtual ~TcpSessionSink() = default;
    virtual void Connected(const IpAddress& peer) = 0;
    // Bytes exactly as they came.
    virtual void Received(const char* bytes, std::size_t length) = 0;
    // A send handed over with Send is all taken by the socket (done true),
    // or the socket took nothing more within the send wait (done false; the
    // rest is dropped and the connection stays).
    virtual void SendEnded(bool done) = 0;
    virtual void Ended(TcpSessionEnd end) = 0;
};

// The owner's side of a session: bytes to send and the end of them. Any
// thread; shared by the owner and the run.
class TcpSessionInput {
public:
    // Queues bytes to send as one send (SendEnded reports it).
    void Send(std::string bytes);
    // No more sends: once all is sent, the peer reads an end of stream.
    void EndInput();

private:
    friend class TcpSessionLoop;
    std::mutex mutex_;
    std::deque<std::string> sends_;
    bool ended_ = false;
    StopSignal wake_;
};

// Connects to host:port and runs the session. `sendWaitMs` bounds the wait
// for the socket to take more of a send. `connectMs` bounds the look-up and
// the connection (0: no bound but the system's).
void RunTcpSession(const std::string& host, uint16_t port, TcpSessionInput& input, int sendWaitMs,
                   TcpSessionSink& sink, const StopToken& stop, int connectMs = 0);
