// One whois query as a run on a worker: the server's name looked up, the
// connection made, the question sent and the answer read until the server
// closes, all within limits on the real clock and ended at once by the stop
// token. It reports to a sink and never sees a widget.
//
// Limits: the server has `waitMs` from the start (the look-up included) to
// accept, then `waitMs` to take the question and to send each next piece of
// its answer, and `answerMs` for the whole answer, so that a server that
// trickles a byte now and then cannot hold the query for ever.
#pragma once

#include <cstddef>
#include <string>

#include "sys/Worker.h"

struct WhoisRunLimits {
    int waitMs = 10000;
    int answerMs = 60000;
};

// How a query ended.
enum class WhoisEnd {
    Disconnected,  // the server closed after its answer
    Error,         // the connection was reset or broke
    NoResponse,    // the server took not the question in time
    TimedOut,      // no connection, or the answer stopped or went on too long
    HostNotFound,  // the server's name does not resolve
    Stopped,       // the stop token was raised
};

// The line the page appends for an end ("" for Stopped).
const char* WhoisEndLine(WhoisEnd end);

// Where a query reports. Calls come from the run's thread, in order:
// Connected at most once, Answer any number of times after it, Ended once.
class WhoisSink {
public:
    virtual ~WhoisSink() = default;
    virtual void Connected() = 0;
    // Bytes of the answer exactly as they came.
    virtual void Answer(const char* bytes, std::size_t length) = 0;
    virtual void Ended(WhoisEnd end) = 0;
};

// Asks `server` (port 43, or `port`) about `query`: sends the query's
// bytes followed by CR LF.
void RunWhois(const std::string& server, const std::string& query, const WhoisRunLimits& limits, WhoisSink& sink,
              const StopToken& stop, uint16_t port = 43);
