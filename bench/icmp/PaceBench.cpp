// The pace of the probing pages on routes and hosts of namespaces of its own
// (root only), each beside the tool a user would otherwise pick, in the same
// run:
//   pace_bench [trace] [scan] [stop] [--slow] [--window N]
// trace: a 5-hop route with hop 3 silent, and with a silent destination (30
//        hops), the Trace Route page's settings (6 probes of 10 s a hop),
//        against `traceroute -I -n` and `mtr -n -r -c 1`; with --slow also
//        one probe in flight at a time (the pace before probes went out
//        together) on the silent hop; --window N: N probes in flight in
//        place of the page's kTraceWindow.
// scan:  ports 1-1024 of a host whose firewall drops SYNs to all but 3 open
//        and 3 closed ports, at the fast pace (and with --slow the default
//        pace) against `nmap -sT`; open sets compared.
// stop:  from a stop request to the run's return, during a silent wait, for
//        the Pinger, Trace Route and Port Scanner runs (the pages give their
//        button back in the click itself).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "icmp/PingRun.h"
#include "icmp/TraceRoute.h"
#include "icmp/TraceRun.h"
#include "portscan/ScanRun.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Listener.h"
#include "tests/support/Shell.h"

namespace {

using benchsupport::Clock;
using benchsupport::Seconds;

class QuietTrace : public TraceSink {
public:
    void AddRow(const TraceRow&) override { ++rows; }
    void SetCountry(std::size_t, const HopCountry&) override {}
    int rows = 0;
};

double TimeShell(const std::string& command) {
    const auto start = Clock::now();
    testsupport::RunShell(command + " >/dev/null 2>&1");
    return Seconds(Clock::now() - start);
}

double TimeTrace(const std::string& target, int window, int* rows) {
    LoadIcmpService();
    QuietTrace sink;
    StopToken stop;
    TraceSettings settings;
    settings.window = window;
    const auto start = Clock::now();
    RunTrace(target, settings, nullptr, sink, stop);
    const double s = Seconds(Clock::now() - start);
    UnloadIcmpService();
    *rows = sink.rows;
    return s;
}

void SilenceTimeExceeded(icmptest::RouteChain& chain, int node) {
    chain.Exec(node, "nft add table ip quiet && nft add chain ip quiet out \"{ type filter hook output priority 0 ; }\""
                     " && nft add rule ip quiet out icmp type time-exceeded drop");
}

void BenchTrace(bool slow, int window) {
    struct Case {
        const char* name;
        bool silentDestination;
    } cases[] = {{"5-hop route, hop 3 silent", false}, {"5-hop route, silent destination", true}};
    for (const Case& c : cases) {
        icmptest::RouteChain chain(241, 5, AF_INET);
        if (!chain.ok()) {
            std::printf("trace: cannot build the route (root needed)\n");
            return;
        }
        if (c.silentDestination)
            chain.Exec(5, "sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
        else
            SilenceTimeExceeded(chain, 3);
        int rows = 0;
        const double ours = TimeTrace(chain.Target(), window, &rows);
        const double traceroute = TimeShell("traceroute -I -n " + chain.Target());
        const double mtr = TimeShell("mtr -n -r -c 1 " + chain.Target());
        std::printf("trace, %s: Trace Route run %.2f s (%d rows, %d probes in flight), traceroute -I %.2f s, "
                    "mtr -r -c 1 %.2f s\n",
                    c.name, ours, rows, window, traceroute, mtr);
        if (slow && !c.silentDestination) {
            const double sequential = TimeTrace(chain.Target(), 1, &rows);
            std::printf("trace, %s: one probe at a time %.2f s (%d rows)\n", c.name, sequential, rows);
        }
    }
}

class OpenPorts : public ScanSink {
public:
    void AddressNotFound() override {}
    void ProbeBegun(int, int) override {}
    void ProbeEnded(int, int port, PortState state) override {
        if (state == PortState::Alive) open.insert(port);
    }
    std::set<int> open;
};

std::set<int> NmapOpen(const std::string& target, double* seconds) {
    const auto start = Clock::now();
    const std::string out =
        testsupport::ShellOutput("nmap -sT -Pn -n -p 1-1024 " + target + " -oG - 2>/dev/null");
    *seconds = Seconds(Clock::now() - start);
    std::set<int> open;
    const std::size_t at = out.find("Ports: ");
    if (at == std::string::npos) return open;
    std::istringstream in(out.substr(at + 7));
    for (std::string item; std::getline(in, item, ',');) {
        int port = 0;
        char state[32] = "";
        if (std::sscanf(item.c_str(), " %d/%31[^/]", &port, state) == 2 && std::strcmp(state, "open") == 0)
            open.insert(port);
    }
    return open;
}

std::string Text(const std::set<int>& ports) {
    std::string s;
    for (int p : ports) s += (s.empty() ? "" : ",") + std::to_string(p);
    return s;
}

void BenchScan(bool slow) {
    icmptest::NamespaceHost host;
    if (!host.ok()) {
        std::printf("scan: cannot build the host (root needed)\n");
        return;
    }
    // Open: 22, 80, 443 (listeners that accept); closed: 23, 25, 110; the
    // firewall drops every other SYN.
    host.Exec("nft add table inet wall && nft add chain inet wall in \"{ type filter hook input priority 0 ; }\" && "
              "nft add rule inet wall in tcp dport != { 22, 23, 25, 80, 110, 443 } drop");
    for (int port : {22, 80, 443})
        host.Exec("timeout 300 python3 -m http.server " + std::to_string(port) + " >/dev/null 2>&1 &");
    for (int port : {22, 80, 443})
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = testsupport::ConnectTo(host.Address(), static_cast<uint16_t>(port), 100);
            if (fd >= 0) {
                close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    std::vector<int> ports;
    for (int p = 1; p <= 1024; ++p) ports.push_back(p);
    double nmapSeconds = 0;
    const std::set<int> judge = NmapOpen(host.Address(), &nmapSeconds);
    auto scan = [&](bool fast) {
        OpenPorts sink;
        StopToken stop;
        ScanOptions options;
        options.fast = fast;
        const auto start = Clock::now();
        RunScan(host.Address(), ports, sink, stop, options);
        const double s = Seconds(Clock::now() - start);
        std::printf("scan 1-1024, firewalled host: %s pace %.2f s, open {%s} (%s nmap's); nmap -sT %.2f s, "
                    "open {%s}; ratio %.2f\n",
                    fast ? "fast" : "default", s, Text(sink.open).c_str(), sink.open == judge ? "equal to" : "NOT",
                    nmapSeconds, Text(judge).c_str(), s / nmapSeconds);
    };
    scan(true);
    if (slow) scan(false);
}

// The time from a stop request 300 ms into `run` to its return.
double StopToReturn(const std::function<void(const StopToken&)>& run) {
    StopToken stop;
    Clock::time_point asked;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        asked = Clock::now();
        stop.RequestStop();
    });
    run(stop);
    const auto returned = Clock::now();
    stopper.join();
    return std::chrono::duration<double, std::milli>(returned - asked).count();
}

class QuietPing : public PingSink {
public:
    void SetAddress(const std::string&) override {}
    void SetResults(const std::string&) override {}
    void SetBusy(bool) override {}
    void ClearRows() override {}
    void AddRow(const PingRow&) override {}
};

void BenchStop() {
    icmptest::NamespaceHost host;
    if (!host.ok()) {
        std::printf("stop: cannot build the host (root needed)\n");
        return;
    }
    host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1 && nft add table inet wall && nft add chain inet wall in "
              "\"{ type filter hook input priority 0 ; }\" && nft add rule inet wall in tcp dport 1-1024 drop");
    const std::string target = host.Address();
    const double ping = StopToReturn([&](const StopToken& stop) {
        QuietPing sink;
        RunPing(target, 4, 32, sink, stop);
    });
    const double trace = StopToReturn([&](const StopToken& stop) {
        LoadIcmpService();
        QuietTrace sink;
        RunTrace(target, TraceSettings{}, nullptr, sink, stop);
        UnloadIcmpService();
    });
    std::vector<int> ports;
    for (int p = 1; p <= 64; ++p) ports.push_back(p);
    double scan[2];
    for (int fast = 0; fast < 2; ++fast)
        scan[fast] = StopToReturn([&](const StopToken& stop) {
            OpenPorts sink;
            ScanOptions options;
            options.fast = fast != 0;
            RunScan(target, ports, sink, stop, options);
        });
    std::printf("stop to return during a silent wait: Pinger %.1f ms, Trace Route %.1f ms, Port Scanner %.1f ms "
                "(fast pace %.1f ms)\n",
                ping, trace, scan[0], scan[1]);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything happens in a network namespace of the bench's own.
    if (!testsupport::EnterPrivateNetworkWithFiles("")) {
        std::printf("cannot enter a network namespace of its own (root needed)\n");
        return 1;
    }
    bool trace = false, scan = false, stop = false, slow = false;
    int window = kTraceWindow;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--window" && i + 1 < argc) window = std::max(1, std::atoi(argv[++i]));
        trace |= a == "trace";
        scan |= a == "scan";
        stop |= a == "stop";
        slow |= a == "--slow";
    }
    if (!trace && !scan && !stop) trace = scan = stop = true;
    if (trace) BenchTrace(slow, window);
    if (scan) BenchScan(slow);
    if (stop) BenchStop();
    return 0;
}
