#include "icmp/TraceRun.h"

#include <vector>

#include "icmp/TraceRoute.h"

namespace {

// The engine's callbacks, written to the sink.
class SinkWriter : public TraceRouteEngine {
public:
    SinkWriter(TraceSink& sink, const StopToken& stop) : sink_(sink), stop_(stop) {}

    bool OnProbeResult(int, const TraceProbeReply&) override { return true; }

    bool OnHopResult(int hop, const TraceHopReport& report) override {
        if (report.status != 0) {
            sink_.AddRow({HopStatusText(report.status), "", "", ""});
            return false;
        }
        // The reverse look-up may take a while: a stop during it adds no row.
        TraceRow row{HopAddressText(report.node), HopTimesText(hop, report), "*", "*"};
        if (stop_.StopRequested()) return false;
        sink_.AddRow(row);
        return !stop_.StopRequested();
    }

private:
    TraceSink& sink_;
    const StopToken& stop_;
};

}  // namespace

void RunTrace(const std::string& target, const TraceSettings& settings, WorldMapData* countries, TraceSink& sink,
              const StopToken& stop) {
    SinkWriter writer(sink, stop);
    writer.UseStop(stop);
    writer.UseWindow(settings.window);
    std::vector<TraceHopReport> hops;
    if (!writer.Trace(target, hops, settings.maxHops, settings.probeTimeoutMs, settings.probesPerHop) &&
        writer.LastError() == kIcmpErrorNoSocket)
        sink.SocketRefused();
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const bool stopped = stop.StopRequested();
        sink.SetCountry(i, AnnotateHop(countries, hops[i].node, stopped));
        if (stopped) break;
    }
}
