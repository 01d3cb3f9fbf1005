#include "app/HostLookup.h"

#include <cstring>
#include <utility>

#include "app/GuiThread.h"
#include "sys/Resolver.h"

namespace {

class HostLookupOperation : public Operation {
public:
    HostLookupOperation(HostLookup* owner, std::string name, HostLookupDone done)
        : owner_(owner), name_(std::move(name)), done_(std::move(done)) {}

private:
    void Work() override {
        std::optional<uint32_t> address;
        std::optional<HostEntry> entry = ResolveHostName(name_);
        if (entry && entry->addressLength == 4 && !entry->addresses.empty() &&
            entry->addresses.front().size() == 4) {
            uint32_t a;
            std::memcpy(&a, entry->addresses.front().data(), 4);
            address = a;
        }
        if (ShouldStop()) return;
        // The owner is touched only on the GUI thread and only while this
        // look-up is still its own: Abandon() raises the stop request there.
        gui::PostToGui([owner = owner_, state = State(), done = std::move(done_), address] {
            if (state->stopRequest.load()) return;
            owner->Abandon();
            done(address);
        });
    }

    HostLookup* owner_;
    std::string name_;
    HostLookupDone done_;
};

}  // namespace

bool HostLookup::Start(const std::string& name, HostLookupDone done) {
    Abandon();
    auto* op = new HostLookupOperation(this, name, std::move(done));
    std::shared_ptr<OperationState> state = op->State();
    if (!StartOperation(op)) return false;
    state_ = std::move(state);
    return true;
}

void HostLookup::Abandon() {
    if (state_) state_->stopRequest = true;
    state_.reset();
}
