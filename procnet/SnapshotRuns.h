// The snapshots behind the Process List and Active Ports pages, taken on a
// worker (sys/Worker.h) and handed to the page's sink as the difference
// from the snapshot the page shows. Free of any GUI.
//
// A snapshot is immutable once made and shared by pointer: the run reads
// the page's last one (to reuse what it knew of each process and to compare
// with it) while the page keeps showing it. The page applies a difference
// only to the snapshot it was computed from (`base`); for any other it
// computes the difference again from its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "procnet/EndpointTable.h"
#include "procnet/ProcessTable.h"

class StopToken;

// How many nice levels below the window a page's snapshot worker runs.
constexpr int kSnapshotNice = 10;

// ---- Process List ----

// A row of the Process List stands for one process: its pid and start time.
struct ProcessKey {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    bool operator==(const ProcessKey& o) const { return pid == o.pid && startTime == o.startTime; }
};
struct ProcessKeyHash {
    size_t operator()(const ProcessKey& k) const { return std::hash<uint64_t>()((uint64_t{k.pid} << 40) ^ k.startTime); }
};

struct ProcessListChange {
    std::shared_ptr<const ProcessTable> table;  // the new snapshot
    std::shared_ptr<const ProcessTable> base;   // what it was compared with (null: nothing)
    std::vector<ProcessKey> gone;               // processes of base that table lacks
    // Indexes into table->Records() of the processes base lacks, in table
    // order; a pid listed twice is taken once.
    std::vector<size_t> added;
};

ProcessListChange DiffProcesses(std::shared_ptr<const ProcessTable> base, std::shared_ptr<const ProcessTable> table);

class ProcessListSink {
public:
    virtual ~ProcessListSink() = default;
    // Called once, from the run's thread, unless the run was stopped.
    virtual void Snapshot(ProcessListChange change) = 0;
};

// Takes a snapshot of every process (with image sizes) after `base` and
// reports its difference from `base`.
void RunProcessListSnapshot(std::shared_ptr<const ProcessTable> base, const StopToken& stop, ProcessListSink& sink);

// What applying a snapshot did to a page's rows.
struct RowsApplied {
    bool removed = false;  // rows went: the rows below them moved up
    bool changed = false;  // rows went or came, or a cell changed
};

// An executable's path as a cell shows it: control characters written as
// "\ooo" (octal, as /proc/PID/maps writes a newline).
std::string ShownPath(const std::string& path);

// A row of the Process List as it is shown. Its Path is the executable's
// path, "-" when it cannot be read. Memory (resident, "1234 KiB") and User
// change while the process runs: every snapshot writes them anew.
struct ProcessRow {
    ProcessKey key;
    std::array<std::string, 6> cells;  // Process Name, PID, Size, Path, Memory, User
    int image = 0;                      // 1 when the process has a path, else 0
    uint32_t colour = 0;                // 0xRRGGBB, the text colour the page paints
};

// The Memory and User cells of a process's row.
std::string MemoryCell(const ProcessRecord& r);
std::string UserCell(const ProcessRecord& r);

// The rows of the Process List page. A snapshot removes the rows of ended
// processes, appends rows for new ones and brings the Memory and User cells
// of the others up to date. A row stands for one process,
// its pid and start time: when a new process takes over a pid, the old row
// goes and the new process gets a row of its own. Rows keep their order and
// their colour.
class ProcessRows {
public:
    using Row = ProcessRow;
    using Key = ProcessKey;
    using KeyHash = ProcessKeyHash;
    using TableType = ProcessTable;
    using Change = ProcessListChange;
    using Sink = ProcessListSink;
    using Applied = RowsApplied;

    // A change made against another snapshot than the one shown is made
    // again against the one shown.
    Applied Apply(ProcessListChange change);
    // No rows and no snapshot: the next one lists everything anew.
    void Clear();

    std::vector<ProcessRow>& Rows() { return rows_; }
    const std::vector<ProcessRow>& Rows() const { return rows_; }
    // The snapshot the rows show (null before the first).
    const std::shared_ptr<const ProcessTable>& Table() const { return table_; }

private:
    std::vector<ProcessRow> rows_;
    std::shared_ptr<const ProcessTable> table_;
    // The start time of the process each row shows, by pid (rows never
    // share a pid).
    std::unordered_map<uint32_t, uint64_t> rowStart_;
};

// ---- Active Ports ----

// A row of the Active Ports page as it is shown, with the owner it showed
// (a Kill Process press ends that process and no newer one with its pid).
struct EndpointRow {
    EndpointKey key;
    std::array<std::string, 6> cells;  // Process, PID, Local, Remote, Status, Path
    int image = 0;                      // 0 TCP, 1 UDP
    bool ownerListed = false;           // key.pid names a process of the snapshot
    uint64_t ownerStart = 0;            // that process's start time
    uint32_t colour = 0;                // 0xRRGGBB, the text colour the page paints
};
EndpointRow MakeEndpointRow(const EndpointRecord& r, const EndpointTable& table);

struct EndpointChange {
    std::shared_ptr<const EndpointTable> table;
    std::shared_ptr<const EndpointTable> base;
    std::vector<EndpointRow> added;      // endpoints base lacks, in table order, each key once
    std::vector<EndpointKey> departed;   // keys of base that table lacks
};

EndpointChange DiffEndpoints(std::shared_ptr<const EndpointTable> base, std::shared_ptr<const EndpointTable> table);

class EndpointSink {
public:
    virtual ~EndpointSink() = default;
    // Called once, from the run's thread, unless the run was stopped.
    virtual void Snapshot(EndpointChange change) = 0;
};

// Reads every endpoint and its owner after `base` and reports the
// difference from `base`.
void RunEndpointSnapshot(std::shared_ptr<const EndpointTable> base, const StopToken& stop, EndpointSink& sink);

// The rows of the Active Ports page. A refresh appends the endpoints that
// are new and removes the rows whose endpoint the previous refresh no
// longer had: an ended endpoint leaves at the second refresh after its end.
// Rows keep their order and their colour.
class EndpointRows {
public:
    // Rows come from the worker whole: a first fill takes the worker's
    // vector as it is and copies nothing on the GUI thread.
    using Row = EndpointRow;
    using Key = EndpointKey;
    using KeyHash = EndpointKeyHash;
    using TableType = EndpointTable;
    using Change = EndpointChange;
    using Sink = EndpointSink;
    using Applied = RowsApplied;

    Applied Apply(EndpointChange change);
    // No rows and no snapshot: the next refresh lists everything anew.
    void Clear();

    std::vector<Row>& Rows() { return rows_; }
    const std::vector<Row>& Rows() const { return rows_; }
    // The snapshot of the last refresh (null before the first), which the
    // buttons act on.
    const std::shared_ptr<const EndpointTable>& Table() const { return table_; }

private:
    Applied ApplyDifference(EndpointChange& change);
    Applied ApplyWhole(const EndpointTable& table);

    std::vector<Row> rows_;
    std::shared_ptr<const EndpointTable> table_;
    // Keys of rows that go at the next refresh: those table_ lacks.
    std::unordered_set<EndpointKey, EndpointKeyHash> leaving_;
};
