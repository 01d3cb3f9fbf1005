// One run of the Pinger: a number of echo probes to one host, one after the
// other, reported row by row to a sink, then a one-line summary.
#pragma once

#include <string>

#include "sys/Worker.h"

struct PingRow {
    std::string from;  // sender address, or "-Lost-"
    int bytes = 0;     // the run's Data Size (0 for a lost probe)
    int timeMs = 0;
    int ttl = 0;
};

// The columns of a row as the results list shows them: "%d", "%dms", "%d".
std::string RowBytesText(const PingRow& row);
std::string RowTimeText(const PingRow& row);
std::string RowTtlText(const PingRow& row);

// Where a run writes. Calls come from the run's thread, in order.
class PingSink {
public:
    virtual ~PingSink() = default;
    virtual void SetAddress(const std::string& text) = 0;  // after "Address: "
    virtual void SetResults(const std::string& text) = 0;  // after "Final Results: "
    virtual void SetBusy(bool busy) = 0;                   // the button: "Stop!" or "Ping Now!"
    virtual void ClearRows() = 0;
    virtual void AddRow(const PingRow& row) = 0;
    // The system allowed no ICMP socket of either kind to this user.
    virtual void SocketRefused() {}
};

// The value a Loops or Data Size field holds: a decimal integer with an
// optional sign, read up to the first character that is not a digit (text
// that is not a number reads as 0); values beyond int saturate.
int ReadFieldNumber(const std::string& text);

// The corrections made before a run: Data Size 0 becomes 32; Loops below 4
// becomes 4; then Data Size below 8 becomes 8, and one above what a request
// in one IPv4 datagram carries (65502) becomes that.
void CorrectPingSettings(int& loops, int& dataSize);

// Runs the probes. Every wait is bounded (5 s for a reply, 20 ms between
// probes) and wakes when `stop` is raised: the run then ends at once,
// without a further row and without a summary.
void RunPing(const std::string& target, int loops, int dataSize, PingSink& sink, const StopToken& stop);
