// Measures the trace engine and the country data:
//   trace_measure [TRACES]
// 1. Round trip per hop on a real two-hop route (namespaces of its own,
//    root only) against Debian's `traceroute -I`, on the same route.
// 2. Loading "worldmap.dba" and "worldmap.dbc" from data/ (median of 21),
//    and the look-ups of 30 hops (median of 1001).
#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "icmp/TraceRoute.h"
#include "icmp/WorldMapData.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/PrivateNetwork.h"

namespace {

using benchsupport::Clock;
using benchsupport::Ms;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class Quiet : public TraceRouteEngine {
public:
    bool OnProbeResult(int, const TraceProbeReply&) override { return true; }
    bool OnHopResult(int, const TraceHopReport&) override { return true; }
};

void MeasureRoundTrip(int traces) {
    icmptest::TwoHopRoute route;
    if (!route.ok()) {
        std::printf("round trip: cannot build the route (root needed)\n");
        return;
    }
    LoadIcmpService();
    std::vector<double> ours[2];
    for (int t = 0; t < traces; ++t) {
        Quiet engine;
        std::vector<TraceHopReport> hops;
        if (!engine.Trace(route.Target(), hops, 30, 2000, 6) || hops.size() != 2) {
            std::printf("round trip: trace %d failed\n", t);
            return;
        }
        for (int h = 0; h < 2; ++h) ours[h].push_back(hops[static_cast<std::size_t>(h)].avgTime);
    }
    UnloadIcmpService();
    std::vector<double> theirs[2];
    for (int t = 0; t < traces; ++t) {
        const std::string out =
            testsupport::ShellOutput("traceroute -I -n -q 6 -w 2 -m 5 " + route.Target() + " 2>/dev/null");
        std::istringstream in(out);
        std::string line;
        std::getline(in, line);  // heading
        for (int h = 0; h < 2 && std::getline(in, line); ++h) {
            std::istringstream fields(line);
            std::string word;
            double sum = 0;
            int n = 0;
            fields >> word >> word;  // hop, address
            while (fields >> word)
                if (word != "ms") sum += std::atof(word.c_str()), ++n;
            if (n) theirs[h].push_back(sum / n);
        }
    }
    for (int h = 0; h < 2; ++h)
        std::printf("hop %d: trace engine avg %.3f ms (median of %d traces, whole ms), traceroute -I %.3f ms "
                    "(median of %zu), difference %.3f ms\n",
                    h + 1, Median(ours[h]), traces, Median(theirs[h]), theirs[h].size(),
                    Median(ours[h]) - Median(theirs[h]));
}

void MeasureData() {
    const std::string dba = TARVELO_DATA_DIR "/worldmap.dba", dbc = TARVELO_DATA_DIR "/worldmap.dbc",
                      dba6 = TARVELO_DATA_DIR "/worldmap6.dba";
    struct stat a, b, c;
    if (stat(dba.c_str(), &a) != 0 || stat(dbc.c_str(), &b) != 0 || stat(dba6.c_str(), &c) != 0) {
        std::printf("data: files missing\n");
        return;
    }
    std::vector<double> loads;
    WorldMapData data;
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        if (!data.Load(dba, dbc, dba6)) {
            std::printf("data: load failed\n");
            return;
        }
        loads.push_back(Ms(Clock::now() - start));
    }
    std::printf("data: worldmap.dba %lld bytes (%zu ranges), worldmap.dbc %lld bytes (%zu countries); "
                "first load %.2f ms, then median %.2f ms\n",
                static_cast<long long>(a.st_size), data.RangeCount(), static_cast<long long>(b.st_size),
                data.CountryCount(), loads.front(), Median(std::vector<double>(loads.begin() + 1, loads.end())));
    {
        const auto start = Clock::now();
        const std::size_t records6 = data.Range6Count();  // reads the file and checks its order
        const double checkMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::mt19937 random6(31);
        std::vector<double> lookups6;
        for (int round = 0; round < 1001; ++round) {
            in6_addr hops6[30];
            for (in6_addr& h : hops6)
                for (int i = 0; i < 16; i += 4) {
                    const uint32_t r = random6();
                    std::memcpy(h.s6_addr + i, &r, 4);
                }
            const auto t = Clock::now();
            for (const in6_addr& h : hops6) AnnotateHop(&data, IpAddress::V6(h));
            lookups6.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        std::printf("data: worldmap6.dba %lld bytes (%zu records), read and its order checked at the first IPv6 "
                    "look-up (on the trace's worker) in %.2f ms; look-ups of 30 IPv6 hops median %.2f us\n",
                    static_cast<long long>(c.st_size), records6, checkMs, Median(lookups6));
    }

    std::mt19937 random(30);
    std::vector<uint32_t> hops(30);
    std::vector<double> lookups;
    for (int round = 0; round < 1001; ++round) {
        for (uint32_t& h : hops) h = htonl(random());
        const auto start = Clock::now();
        for (uint32_t h : hops) AnnotateHop(&data, h);
        lookups.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        data.ClearMapPoints();
    }
    std::printf("data: look-ups of 30 hops (range, country, map point): the first 30, which check the ranges' "
                "order, %.2f us; then median %.2f us\n",
                lookups.front(), Median(std::vector<double>(lookups.begin() + 1, lookups.end())));
}

}  // namespace

int main(int argc, char** argv) {
    const int traces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Everything happens in a network namespace of the bench's own.
    if (!testsupport::EnterPrivateNetworkWithFiles("")) return 1;
    MeasureData();
    MeasureRoundTrip(traces);
    return 0;
}
