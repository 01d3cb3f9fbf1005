#include "app/HostLookup.h"

#include <utility>

bool HostLookup::Start(const std::string& name, HostLookupDone done) {
    Abandon();
    pending_ = link_.Start([this, name, done = std::move(done)](const StopToken& token, const RunPost& post) {
        std::optional<IpAddress> address = ResolveForConnect(name);
        if (token.StopRequested()) return;
        // Runs only while this look-up is still wanted, and so while its
        // owner lives.
        post([this, done, address] {
            pending_ = false;
            done(address);
        });
    });
    return pending_;
}

void HostLookup::Abandon() {
    link_.Abandon();
    pending_ = false;
}
