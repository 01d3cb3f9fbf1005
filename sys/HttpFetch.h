// One HTTP client for the whole program: a plain GET of an http:// or
// https:// address, with the body kept in memory. GUI-free and safe to call
// from any thread at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace http {

struct FetchOptions {
    long connectTimeoutMs = 15000;
    long lowSpeedLimit = 1;                 // bytes per second ...
    long lowSpeedTimeSec = 30;              // ... below it this long: the fetch fails
    long totalTimeoutMs = 0;                // 0: no overall limit
    std::size_t maxBodyBytes = 64u << 20;   // a body growing past this fails (tooLarge)
    const std::atomic<bool>* stop = nullptr;  // set: the transfer ends at once (stopped)
    std::string userAgent;                  // empty: "Tarvelo/2.20"
};

struct FetchResult {
    bool ok = false;        // transfer completed and the HTTP status is 2xx
    long status = 0;        // the last response's HTTP status, 0 when none came
    bool stopped = false;   // ended by the stop flag
    bool tooLarge = false;  // ended by maxBodyBytes
    std::string body;       // the whole body (kept on HTTP errors too)
    std::string error;      // why it failed; empty when ok
};

// A plain GET. Addresses of any other scheme fail at once. Certificates are
// verified against the system store; redirects are followed (to http and
// https only, at most 10).
FetchResult FetchUrl(const std::string& url, const FetchOptions& options = {});

// Tests only: verify https peers against this PEM file instead of the
// system store (empty: the system store again).
void SetCaFileForTests(const std::string& pemPath);

}  // namespace http
