#include "capture/FrameStore.h"

namespace {
std::atomic<int> runningCaptures{0};
}

bool CaptureIdle() { return runningCaptures.load() == 0; }

CaptureRun::CaptureRun() { ++runningCaptures; }
CaptureRun::~CaptureRun() { --runningCaptures; }

bool FrameStore::Append(FrameRecord&& record) {
    StoreLockHold hold;
    if (!hold.Held()) return false;
    records_.push_back(std::move(record));
    return true;
}

bool FrameStore::AppendAll(std::vector<FrameRecord>& records) {
    StoreLockHold hold;
    if (!hold.Held()) return false;
    for (FrameRecord& r : records) records_.push_back(std::move(r));
    return true;
}

void FrameStore::Clear() {
    StoreLockHold hold;
    if (!hold.Held() && !CaptureIdle()) return;
    std::deque<FrameRecord>().swap(records_);
}

const FrameRecord* FrameStore::Lookup(std::size_t index) {
    StoreLockHold hold;
    if (!hold.Held() && !CaptureIdle()) return nullptr;
    return index < records_.size() ? &records_[index] : nullptr;
}

std::size_t FrameStore::Count() {
    StoreLockHold hold;
    if (!hold.Held() && !CaptureIdle()) return 0;
    return records_.size();
}

FrameStore& TheFrameStore() {
    // Never destroyed: a capture thread may still append while the process
    // ends.
    static auto* store = new FrameStore;
    return *store;
}
