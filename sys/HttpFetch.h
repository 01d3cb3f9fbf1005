// One HTTP client for the whole program: a plain GET of an http:// or
// https:// address, with the body kept in memory. GUI-free and safe to call
// from any thread at once.
#pragma once

#include <cstddef>
#include <string>

class StopToken;

namespace http {

struct FetchOptions {
    long connectTimeoutMs = 15000;
    long lowSpeedLimit = 1;                 // bytes per second ...
    long lowSpeedTimeSec = 30;              // ... below it this long: the fetch fails
    long totalTimeoutMs = 0;                // 0: no overall limit
    std::size_t maxBodyBytes = 64u << 20;   // a body growing past this fails (tooLarge)
    const StopToken* stop = nullptr;        // raised: the transfer ends at once (stopped)
    std::string userAgent;                  // empty: "Tarvelo/" and the version
    std::string caFile;                     // set: verify https peers against this PEM file only
    // Set: the fetch never connects to this machine or its networks. Every
    // connection, to the first address and after each redirect, is checked
    // on the address it actually goes to (after name resolution); one to a
    // loopback, link-local, private or unique-local address (IPv4 or IPv6,
    // see IsLocalAddress) is refused before it is made, and the fetch fails
    // with refusedAddress. Addresses whose host, as written in the address
    // being fetched, is `trustedHost` (compare HostOf) are let through
    // wherever they are.
    bool publicAddressesOnly = false;
    std::string trustedHost;
};

struct FetchResult {
    bool ok = false;        // transfer completed and the HTTP status is 2xx
    long status = 0;        // the last response's HTTP status, 0 when none came
    bool stopped = false;   // ended by the stop
    bool tooLarge = false;  // ended by maxBodyBytes
    bool refusedAddress = false;  // a connection to a local address was refused
    std::string body;       // the whole body (kept on HTTP errors too)
    std::string error;      // why it failed; empty when ok
};

// A plain GET. Addresses of any other scheme fail at once. Certificates are
// verified against the system store (or options.caFile); redirects are
// followed (to http and https only, at most 10).
FetchResult FetchUrl(const std::string& url, const FetchOptions& options = {});

// The host part of an http(s) address as the fetch reads it (lower case;
// an IPv6 address in brackets); empty when the address has none.
std::string HostOf(const std::string& url);

// True for an address literal (IPv4 dotted or IPv6) on this machine or its
// networks: unspecified, loopback, link-local, private (10/8, 172.16/12,
// 192.168/16), 0/8, unique-local (fc00::/7), site-local (fec0::/10), and
// the same IPv4 ranges mapped into IPv6. False for anything else, names
// included.
bool IsLocalAddress(const std::string& literal);

}  // namespace http
