// Looks a host name up on a worker, for pages whose GUI thread must not
// wait for the resolver.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/RunLink.h"
#include "sys/IpAddress.h"

// Called on the GUI thread with the address to connect to (the rule of
// ResolveForConnect: a literal as typed, else the name's first IPv4
// address, else its first IPv6 address), or none when the name does not
// resolve.
using HostLookupDone = std::function<void(std::optional<IpAddress>)>;

// One look-up at a time, owned by a page and used on the GUI thread. A
// look-up cannot be cancelled in the resolver: an abandoned one finishes on
// its worker and its answer is dropped, so an answer never reaches a page
// that let it go or is gone.
class HostLookup {
public:
    HostLookup() = default;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Abandons any look-up under way and starts one for `name`; `done` runs
    // on the GUI thread once, unless the look-up is abandoned first (or the
    // program is closing). False when no worker could be started: `done`
    // never runs then.
    bool Start(const std::string& name, HostLookupDone done);

    void Abandon();

    // Started, and its answer has not been handed over yet.
    bool Running() const { return pending_; }

private:
    RunLink link_;
    bool pending_ = false;
};
