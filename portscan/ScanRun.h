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
    // The same, telling a refused or unreachable port (refused) from a
    // silent one; by default just ProbeEnded.
    virtual void ProbeEndedWhy(int index, int port, PortState state, bool refused) {
        (void)refused;
        ProbeEnded(index, port, state);
    }
};

struct ScanOptions {
    // Probes in flight at once, at most.
    int maxProbes = 11;
    // How long a probe waits for its connection, by the clock; a refused or
    // unreachable port ends its probe at once, and the run's stop token
    // wakes every wait.
    int waitMs = 5050;
};

// Scans `ports` of `address` (an IPv4 or IPv6 literal, brackets allowed, or
// a name: its IPv4 address when it has one, else its IPv6 address). Each
// port is tried at its number truncated to 16 bits. Returns once every
// probe it began has ended and reported; a stop ends the waiting probes at
// once (Stopped) and begins no further probe. Blocks: call it on a worker.
void RunScan(const std::string& address, const std::vector<int>& ports, ScanSink& sink, const StopToken& stop,
             const ScanOptions& options = {});
