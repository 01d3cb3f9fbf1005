// The GUI-free work of the Proxy Catcher: reading a listed page, taking its
// proxies out, and checking one proxy with a TCP connection.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "proxy/ProxySiteList.h"
#include "proxy/ProxyTable.h"
#include "sys/HttpFetch.h"

// The stop flag and the four counters shared by the Proxy Catcher page and
// all its workers, for the life of the process.
struct ProxyCatcherState {
    // Checks run side by side while at most this many are running.
    static constexpr int kCheckerLimit = 10;

    std::atomic<bool> stopRequested{false};
    std::atomic<int> dispatchedRows{0};
    std::atomic<int> runningCheckers{0};
    std::atomic<int> runningDispatchers{0};
    std::atomic<int> runningHarvesters{0};
};
extern ProxyCatcherState proxyCatcherState;

// How pages are read: a connect time-out and a low-speed limit so that a
// dead server cannot hold the harvester, and a cap on the body.
http::FetchOptions ProxyFetchOptions();
// Tests only: shorter waits.
void SetProxyFetchOptionsForTests(const http::FetchOptions& options);

// The whole body of the page at `url`, or none when it cannot be read
// (bad address, unreachable, HTTP error, too large, stopped).
std::optional<std::string> FetchPage(const std::string& url, const std::atomic<bool>* stop);

// Reads one site's page and hands its proxies, in page order, to `onRows`
// in groups of at most `groupSize`. False when the page could not be read.
bool HarvestSite(const ProxySiteRecord& site, const std::atomic<bool>* stop,
                 const std::function<void(std::vector<ProxyFields>&&)>& onRows, std::size_t groupSize = 64);

// Sleeps `ms`, in short slices, ending early when stop() holds.
void PauseUnlessStopped(int ms, const std::function<bool()>& stop);

// The wait of one check: 80 slices of 50 ms, 4 seconds.
struct ProxyCheckTiming {
    int sleepMs = 50;
    int maxSleeps = 80;
};

// Whether a TCP connection to host:port is established within the wait. The
// host is a dotted address or a name (resolved); a port outside 1..65535 is
// never tried.
bool CheckProxy(const std::string& host, long port, const std::function<bool()>& stop,
                const ProxyCheckTiming& timing = {});

// The port text of a row as a number ("%d" of the page's value).
long PortFromText(const std::string& text);
