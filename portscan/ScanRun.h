// One run of the Port Scanner: a TCP connection attempt to each port of a
// list on one host, a few at once, each reported to a sink as it begins and
// as it ends.
#pragma once

#include <string>
#include <vector>

#include "sys/TcpProbe.h"
#include "sys/Worker.h"

// A port's final state: a connection was established within the wait
// (Alive), it was refused, unreachable or silent to the end (Offline), or
// the run was stopped before the port was decided (Stopped).
enum class PortState { Alive, Offline, Stopped };

// What the port itself answered: a connection (Open), a refusal (Refused),
// nothing within the wait or an unreachable error on the way (Silent: a
// firewall's drop, shown as filtered by a front end that tells them apart),
// or no answer because the run was stopped (Stopped).
enum class PortAnswer { Open, Refused, Silent, Stopped };

// Where a run reports. Calls come from the run's threads.
class ScanSink {
public:
    virtual ~ScanSink() = default;
    // The address neither is a literal nor resolves: no port is tried.
    virtual void AddressNotFound() = 0;
    // A probe begins on ports[index]. Made one at a time, in list order, and
    // before that probe's connection attempt.
    virtual void ProbeBegun(int index, int port) = 0;
    // That probe has ended (its socket is closed) with the port's state.
    // Probes end in any order; several may report at once.
    virtual void ProbeEnded(int index, int port, PortState state) = 0;
    // The same end with what the port answered; the run calls this one. A
    // front end that tells refused from silent ports overrides it.
    virtual void ProbeAnswered(int index, int port, PortState state, PortAnswer) { ProbeEnded(index, port, state); }
};

struct ScanOptions {
    // Probes in flight at once, at most.
    int maxProbes = 11;
    // How long a probe waits for its connection, by the clock; a refused or
    // unreachable port ends its probe at once, and the run's stop token
    // wakes every wait.
    int waitMs = 5050;
    // The fast pace, in the spirit of nmap's timing: the wait follows the
    // measured round trip of the ports that answered (kFastMinWaitMs to
    // kFastMaxWaitMs; kFastFirstWaitMs while none has), the probes in
    // flight grow while answers come and shrink on silence (up to
    // kFastMaxProbes), and a silent port is tried once more before it
    // counts as silent. maxProbes and waitMs are not used then.
    bool fast = false;
};

constexpr int kFastMinWaitMs = 250;
constexpr int kFastFirstWaitMs = 1000;
constexpr int kFastMaxWaitMs = 5000;
constexpr int kFastFirstProbes = 32;
constexpr int kFastMinProbes = 8;
constexpr int kFastMaxProbes = 256;

// The wait of the fast pace after answers with a smoothed round trip of
// srttUs and a mean deviation of rttvarUs (microseconds), as TCP computes
// its retransmission time-out: srtt + 4 rttvar, within the bounds above.
int FastWaitMs(double srttUs, double rttvarUs);

// Scans `ports` of `address` (an IPv4 or IPv6 literal, brackets allowed, or
// a name: its IPv4 address when it has one, else its IPv6 address). A port
// outside 1-65535 is never tried: it ends at once as Offline (Silent). Returns once every
// probe it began has ended and reported; a stop ends the waiting probes at
// once (Stopped) and begins no further probe. Blocks: call it on a worker.
void RunScan(const std::string& address, const std::vector<int>& ports, ScanSink& sink, const StopToken& stop,
             const ScanOptions& options = {});
