// One run of the Trace Route page: the trace, reported row by row to a sink
// as the hops complete, then each hop's country. Free of any GUI; the page
// turns the sink's calls into changes of its list.
#pragma once

#include <cstddef>
#include <string>

#include "icmp/TraceRoute.h"
#include "icmp/WorldMapData.h"
#include "sys/Worker.h"

// The four columns of a hop's row as the hop list shows them.
struct TraceRow {
    std::string address;  // "a.b.c.d [name]", or a status text
    std::string times;    // "%d: %dms/%dms/%dms", "%d: time-out", or empty
    std::string code;     // "*" until annotated
    std::string country;  // "*" until annotated
};

// Where a run writes. Calls come from the run's thread, in order.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void AddRow(const TraceRow& row) = 0;
    // Columns 2 and 3 of row `row` (counted from 0 in the order added).
    virtual void SetCountry(std::size_t row, const HopCountry& country) = 0;
    // The system allowed no ICMP socket of either kind to this user.
    virtual void SocketRefused() {}
};

struct TraceSettings {
    uint8_t maxHops = 30;
    unsigned probeTimeoutMs = 10000;
    int probesPerHop = 6;
    int window = kTraceWindow;  // probes in flight at once
};

// Traces the route to `target` and annotates its hops from `countries`
// (null without country data: every hop gets "-" and "-"). A raised `stop`
// ends the trace at once, with no further row, and the annotation after its
// first hop. Blocks for the whole run.
void RunTrace(const std::string& target, const TraceSettings& settings, WorldMapData* countries, TraceSink& sink,
              const StopToken& stop);
