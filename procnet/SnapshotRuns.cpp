#include "procnet/SnapshotRuns.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "sys/Worker.h"

ProcessListChange DiffProcesses(std::shared_ptr<const ProcessTable> base, std::shared_ptr<const ProcessTable> table) {
    ProcessListChange change;
    std::unordered_map<uint32_t, uint64_t> before, now;
    if (base) {
        before.reserve(base->Records().size());
        for (const ProcessRecord& r : base->Records()) before.emplace(r.pid, r.startTime);
    }
    if (table) {
        const std::vector<ProcessRecord>& records = table->Records();
        now.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            if (!now.emplace(records[i].pid, records[i].startTime).second) continue;
            auto it = before.find(records[i].pid);
            if (it == before.end() || it->second != records[i].startTime) change.added.push_back(i);
        }
    }
    for (const auto& [pid, start] : before) {
        auto it = now.find(pid);
        if (it == now.end() || it->second != start) change.gone.push_back({pid, start});
    }
    change.table = std::move(table);
    change.base = std::move(base);
    return change;
}

void RunProcessListSnapshot(std::shared_ptr<const ProcessTable> base, const StopToken& stop, ProcessListSink& sink) {
    auto table = std::make_shared<ProcessTable>();
    if (base)
        table->RefreshAfter(*base, true);
    else
        table->Refresh();
    if (stop.StopRequested()) return;
    ProcessListChange change = DiffProcesses(std::move(base), std::move(table));
    if (stop.StopRequested()) return;
    sink.Snapshot(std::move(change));
}

ProcessRows::Applied ProcessRows::Apply(ProcessListChange change) {
    Applied applied;
    if (!change.table) return applied;
    if (change.base != table_) change = DiffProcesses(table_, change.table);

    std::unordered_set<uint32_t> gone;
    for (const ProcessKey& k : change.gone) {
        auto it = rowStart_.find(k.pid);
        if (it != rowStart_.end() && it->second == k.startTime) gone.insert(k.pid);
    }
    if (!gone.empty()) {
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                                   [&](const ProcessRow& r) { return gone.count(r.key.pid) > 0; }),
                    rows_.end());
        for (uint32_t pid : gone) rowStart_.erase(pid);
        applied.removed = true;
    }

    char text[32];
    const std::vector<ProcessRecord>& records = change.table->Records();
    rows_.reserve(rows_.size() + change.added.size());
    for (size_t i : change.added) {
        const ProcessRecord& r = records[i];
        if (!rowStart_.emplace(r.pid, r.startTime).second) continue;
        ProcessRow row;
        row.key = {r.pid, r.startTime};
        const bool hasPath = !r.path.empty();
        row.image = hasPath ? 1 : 0;
        row.cells[0] = r.exeName;
        std::snprintf(text, sizeof text, "%d", static_cast<int>(r.pid));
        row.cells[1] = text;
        if (r.imageSize) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(r.imageSize));
            row.cells[2] = text;
        } else {
            row.cells[2] = "-";
        }
        // Only the executable's own path: never the name the process
        // chose for itself, which can be made to read as any path.
        row.cells[3] = hasPath ? ShownPath(r.path) : "-";
        row.cells[4] = MemoryCell(r);
        row.cells[5] = UserCell(r);
        rows_.push_back(std::move(row));
        applied.changed = true;
    }
    // Memory and user of the processes that stay, as they are now.
    for (ProcessRow& row : rows_) {
        const ProcessRecord* r = change.table->Find(row.key.pid);
        if (!r || r->startTime != row.key.startTime) continue;
        std::string memory = MemoryCell(*r), user = UserCell(*r);
        if (row.cells[4] != memory || row.cells[5] != user) {
            row.cells[4] = std::move(memory);
            row.cells[5] = std::move(user);
            applied.changed = true;
        }
    }
    applied.changed = applied.changed || applied.removed;
    table_ = std::move(change.table);
    return applied;
}

std::string MemoryCell(const ProcessRecord& r) {
    return r.hasResident ? std::to_string(r.residentKiB) + " KiB" : "-";
}

std::string UserCell(const ProcessRecord& r) { return r.user.empty() ? "-" : r.user; }

void ProcessRows::Clear() {
    rows_.clear();
    rowStart_.clear();
    table_.reset();
}

std::string ShownPath(const std::string& path) {
    // Control characters (a newline can start what looks like a second
    // path) are written as the kernel writes them in maps: "\012".
    std::string shown;
    shown.reserve(path.size());
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                  static_cast<char>('0' + (c & 7)), '\0'};
            shown += octal;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

EndpointRow MakeEndpointRow(const EndpointRecord& r, const EndpointTable& table) {
    EndpointRow row;
    row.key = KeyOf(r);
    row.image = r.protocol == EndpointRecord::kUdp ? 1 : 0;
    const bool owned = r.pid != EndpointRecord::kNoOwner;
    const ProcessName* process = owned ? table.FindProcess(r.pid) : nullptr;
    row.cells[0] = process ? process->name : "-";
    if (owned) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(r.pid));
        row.cells[1] = text;
    } else {
        row.cells[1] = "-";
    }
    row.cells[2] = FormatLocalEnd(r);
    row.cells[3] = FormatRemoteEnd(r);
    row.cells[4] = TcpStateName(r.state);
    row.cells[5] = process ? ShownPath(process->path) : "-";
    row.ownerListed = process != nullptr;
    row.ownerStart = process ? process->startTime : 0;
    return row;
}

EndpointChange DiffEndpoints(std::shared_ptr<const EndpointTable> base, std::shared_ptr<const EndpointTable> table) {
    EndpointChange change;
    if (table) {
        for (const EndpointRecord& r : table->Records()) {
            const EndpointKey key = KeyOf(r);
            // A key listed twice: its first record stands for it.
            if (table->FindByKey(key) != &r) continue;
            if (base && base->FindByKey(key)) continue;
            change.added.push_back(MakeEndpointRow(r, *table));
        }
    }
    if (base) {
        for (const EndpointRecord& r : base->Records()) {
            const EndpointKey key = KeyOf(r);
            if (base->FindByKey(key) == &r && !(table && table->FindByKey(key))) change.departed.push_back(key);
        }
    }
    change.table = std::move(table);
    change.base = std::move(base);
    return change;
}

void RunEndpointSnapshot(std::shared_ptr<const EndpointTable> base, const StopToken& stop, EndpointSink& sink) {
    auto table = std::make_shared<EndpointTable>();
    if (base)
        table->RefreshAfter(*base);
    else
        table->Refresh();
    if (stop.StopRequested()) return;
    EndpointChange change = DiffEndpoints(std::move(base), std::move(table));
    if (stop.StopRequested()) return;
    sink.Snapshot(std::move(change));
}

EndpointRows::Applied EndpointRows::Apply(EndpointChange change) {
    if (!change.table) return {};
    // The difference holds only against the snapshot the rows show, and
    // only when that one listed something (after an empty one, the rows of
    // the one before stay, and some of the new endpoints are among them).
    const bool fromShown = change.base == table_ && (table_ ? !table_->Records().empty() : rows_.empty());
    Applied applied = fromShown ? ApplyDifference(change) : ApplyWhole(*change.table);
    table_ = std::move(change.table);
    return applied;
}

EndpointRows::Applied EndpointRows::ApplyDifference(EndpointChange& change) {
    Applied applied;
    if (!leaving_.empty()) {
        const size_t before = rows_.size();
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return leaving_.count(r.key) > 0; }),
                    rows_.end());
        applied.removed = rows_.size() != before;
    }
    applied.changed = applied.removed || !change.added.empty();
    if (rows_.empty())
        rows_ = std::move(change.added);
    else
        rows_.insert(rows_.end(), std::make_move_iterator(change.added.begin()),
                     std::make_move_iterator(change.added.end()));
    leaving_.clear();
    leaving_.insert(change.departed.begin(), change.departed.end());
    return applied;
}

EndpointRows::Applied EndpointRows::ApplyWhole(const EndpointTable& table) {
    Applied applied;
    if (table_ && !table_->Records().empty()) {
        const size_t before = rows_.size();
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return !table_->FindByKey(r.key); }),
                    rows_.end());
        applied.removed = rows_.size() != before;
    }
    std::unordered_set<EndpointKey, EndpointKeyHash> shown;
    shown.reserve(rows_.size() + table.Records().size());
    for (const Row& r : rows_) shown.insert(r.key);
    const size_t kept = rows_.size();
    for (const EndpointRecord& r : table.Records())
        if (shown.insert(KeyOf(r)).second) rows_.push_back(MakeEndpointRow(r, table));
    applied.changed = applied.removed || rows_.size() != kept;
    leaving_.clear();
    for (const Row& r : rows_)
        if (!table.FindByKey(r.key)) leaving_.insert(r.key);
    return applied;
}

void EndpointRows::Clear() {
    rows_.clear();
    table_.reset();
    leaving_.clear();
}
