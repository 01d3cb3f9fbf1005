#include "proxy/ProxyHarvest.h"

#include <cstring>

#include "sys/IpAddress.h"
#include "sys/TcpProbe.h"

http::FetchOptions ProxyFetchOptions() {
    http::FetchOptions o;
    o.connectTimeoutMs = 15000;
    o.lowSpeedLimit = 1;
    o.lowSpeedTimeSec = 30;
    // A server that keeps sending a little at a time passes the idle limit
    // above; no page holds the harvest longer than this.
    o.totalTimeoutMs = 60000;
    o.maxBodyBytes = 64u << 20;
    return o;
}

std::optional<std::string> FetchPage(const std::string& url, const http::FetchOptions& options,
                                     const StopToken& stop, std::string* why) {
    http::FetchOptions withStop = options;
    withStop.stop = &stop;
    http::FetchResult r = http::FetchUrl(url, withStop);
    if (!r.ok || r.stopped || stop.StopRequested()) {
        if (why) *why = r.error.empty() ? std::string("stopped") : r.error;
        return std::nullopt;
    }
    return std::move(r.body);
}

bool HarvestSite(const ProxySiteRecord& site, const http::FetchOptions& options, const StopToken& stop,
                 const std::function<void(std::vector<ProxyFields>&&)>& onRows, std::size_t groupSize,
                 std::string* why) {
    std::optional<std::string> page = FetchPage(site.url, options, stop, why);
    if (!page) return false;
    std::vector<ProxyFields> group;
    ExtractPageRows({page->data(), page->size()}, site, [&](const ProxyFields& f) {
        group.push_back(f);
        if (group.size() >= groupSize) {
            onRows(std::move(group));
            group.clear();
        }
    }, &stop);
    if (!group.empty()) onRows(std::move(group));
    return true;
}

bool CheckProxy(const std::string& host, long port, const StopToken& stop, const ProxyCheckTiming& timing) {
    if (port < 1 || port > 65535 || host.empty() || std::memchr(host.data(), '\0', host.size())) return false;
    std::optional<IpAddress> address = ResolveForConnect(host);
    if (!address) return false;
    TcpProbe probe;
    if (!probe.Start(*address, static_cast<uint16_t>(port))) return false;
    ProbeTiming t;
    t.sleepMs = timing.sleepMs;
    t.maxSleeps = timing.maxSleeps;
    t.leaveOnFailure = true;  // a refused connection is offline at once
    return WaitForConnection(probe, stop, t) == ProbeResult::Established;
}
