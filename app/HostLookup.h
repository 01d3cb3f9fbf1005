// Looks a host name up on a worker thread, for pages whose GUI thread must
// not wait for the resolver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Operation.h"

// Called on the GUI thread with the name's first IPv4 address (network byte
// order), or none when the name does not resolve.
using HostLookupDone = std::function<void(std::optional<uint32_t>)>;

// One look-up at a time, owned by a page. A look-up cannot be cancelled in
// the resolver: an abandoned one finishes on its worker and its answer is
// dropped. Abandon() and the destructor run on the GUI thread, as the
// answer does, so an answer never reaches a page that let it go or is gone.
class HostLookup {
public:
    HostLookup() = default;
    ~HostLookup() { Abandon(); }
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Abandons any look-up under way and starts one for `name`; `done` runs
    // on the GUI thread once, unless the look-up is abandoned first (or the
    // program is closing). False when no worker could be started: `done`
    // never runs then.
    bool Start(const std::string& name, HostLookupDone done);

    void Abandon();

    bool Running() const { return state_ != nullptr; }

private:
    std::shared_ptr<OperationState> state_;
};
