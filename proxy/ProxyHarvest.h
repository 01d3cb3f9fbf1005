// The GUI-free work of the Proxy Catcher: reading a listed page, taking its
// proxies out, and checking one proxy with a TCP connection.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "proxy/ProxySiteList.h"
#include "proxy/ProxyTable.h"
#include "sys/HttpFetch.h"
#include "sys/Worker.h"

// How pages are read: a connect time-out and a low-speed limit so that a
// dead server cannot hold the harvester, a total time limit (60 s) so that
// a slow one cannot either, and a cap on the body.
http::FetchOptions ProxyFetchOptions();

// The whole body of the page at `url`, or none when it cannot be read
// (bad address, unreachable, HTTP error, too large, stopped); then *why
// (when given) says which of these it was.
std::optional<std::string> FetchPage(const std::string& url, const http::FetchOptions& options,
                                     const StopToken& stop, std::string* why = nullptr);

// Reads one site's page and hands its proxies, in page order, to `onRows`
// in groups of at most `groupSize`. False when the page could not be read,
// with the reason in *why (when given).
bool HarvestSite(const ProxySiteRecord& site, const http::FetchOptions& options, const StopToken& stop,
                 const std::function<void(std::vector<ProxyFields>&&)>& onRows, std::size_t groupSize = 64,
                 std::string* why = nullptr);

// The wait of one check: 80 slices of 50 ms, 4 seconds.
struct ProxyCheckTiming {
    int sleepMs = 50;
    int maxSleeps = 80;
};

// Whether a TCP connection to host:port is established within the wait,
// which `stop` ends at once. The host is an address (IPv4 dotted, or IPv6)
// or a name, resolved as every page resolves what it connects to (its IPv4
// address, else its IPv6 one); a port outside 1..65535 is never tried.
bool CheckProxy(const std::string& host, long port, const StopToken& stop, const ProxyCheckTiming& timing = {});
