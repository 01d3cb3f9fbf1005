#include "procnet/ProcessTable.h"

#include <algorithm>
#include <unordered_map>

const char kDeletedSuffix[] = " (file deleted or replaced)";

ProcessTable::ProcessTable(std::vector<ProcessRecord> records) : records_(std::move(records)) {
    sorted_ = std::is_sorted(records_.begin(), records_.end(),
                             [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid < b.pid; });
}

void ProcessTable::Refresh() { Fill(true, *this); }

void ProcessTable::RefreshWithoutImageSizes() { Fill(false, *this); }

void ProcessTable::RefreshAfter(const ProcessTable& earlier, bool withImageSizes) { Fill(withImageSizes, earlier); }

void ProcessTable::Fill(bool withImageSizes, const ProcessTable& earlier) {
    // Sizes known from a refresh without them would all read 0.
    const bool reuse = earlier.knownHaveSizes_ || !withImageSizes;
    std::vector<ProcessEntry> entries = ListProcesses(withImageSizes, reuse ? &earlier.known_ : nullptr);
    records_.clear();
    records_.reserve(entries.size());
    KnownProcesses known;
    known.reserve(entries.size());
    std::unordered_map<uint32_t, std::string> users;  // each user looked up once a refresh
    for (ProcessEntry& e : entries) {
        if (e.pid == 0) continue;
        ProcessRecord r;
        r.pid = e.pid;
        r.exeName = e.name;
        r.path = e.exePath;
        if (e.exeDeleted) r.path += kDeletedSuffix;
        r.imageSize = e.imageSize;
        r.startTime = e.startTime;
        if (e.status.hasUid) {
            auto user = users.find(e.status.uid);
            if (user == users.end()) user = users.emplace(e.status.uid, UserName(e.status.uid)).first;
            r.user = user->second;
        }
        r.hasResident = e.status.hasResident;
        r.residentKiB = e.status.residentKiB;
        records_.push_back(std::move(r));
        known.emplace(e.pid, std::move(e));
    }
    known_ = std::move(known);
    knownHaveSizes_ = withImageSizes;
    sorted_ = std::is_sorted(records_.begin(), records_.end(),
                             [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid < b.pid; });
}

const ProcessRecord* ProcessTable::Find(uint32_t pid) const {
    if (!sorted_) {
        for (const ProcessRecord& r : records_)
            if (r.pid == pid) return &r;
        return nullptr;
    }
    auto it = std::lower_bound(records_.begin(), records_.end(), pid,
                               [](const ProcessRecord& r, uint32_t p) { return r.pid < p; });
    return it != records_.end() && it->pid == pid ? &*it : nullptr;
}

bool GetMainModuleInfo(uint32_t pid, std::string* path, uint32_t* imageSize) {
    bool deleted = false;
    if (!ReadMainImage(pid, path, imageSize, &deleted)) return false;
    if (deleted && path) *path += kDeletedSuffix;
    return true;
}

SignalOutcome KillProcess(uint32_t pid, uint64_t startTime) { return KillIfStillRunning(pid, startTime); }
