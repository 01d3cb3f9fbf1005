// The snapshot runs behind the Process List and Active Ports pages, against
// a fake sink: processes the test starts (ps the judge) and endpoints in a
// network namespace of its own (ss the judge); and the rows of Active Ports
// kept by differences, against the whole-table rule they replace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "procnet/SnapshotRuns.h"
#include "sys/Worker.h"
#include "tests/procnet/ProcnetTestSupport.h"
#include "tests/support/Shell.h"

using namespace procnettest;

namespace {

struct ProcessSinkFake : ProcessListSink {
    std::vector<ProcessListChange> seen;
    void Snapshot(ProcessListChange change) override { seen.push_back(std::move(change)); }
};
struct EndpointSinkFake : EndpointSink {
    std::vector<EndpointChange> seen;
    void Snapshot(EndpointChange change) override { seen.push_back(std::move(change)); }
};

ProcessListChange RunProcesses(std::shared_ptr<const ProcessTable> base) {
    ProcessSinkFake sink;
    RunProcessListSnapshot(std::move(base), StopToken(), sink);
    EXPECT_EQ(sink.seen.size(), 1u);
    return sink.seen.empty() ? ProcessListChange{} : std::move(sink.seen[0]);
}

EndpointChange RunEndpoints(std::shared_ptr<const EndpointTable> base) {
    EndpointSinkFake sink;
    RunEndpointSnapshot(std::move(base), StopToken(), sink);
    EXPECT_EQ(sink.seen.size(), 1u);
    return sink.seen.empty() ? EndpointChange{} : std::move(sink.seen[0]);
}

// What ps says of one process: its name, or empty when it is gone.
std::string PsComm(pid_t pid) {
    std::string out = testsupport::ShellOutput("ps -o comm= -p " + std::to_string(pid));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

ShownEndpoint Shown(const EndpointRow& r) {
    return ShownEndpoint(r.image == 1 ? "udp" : "tcp", r.cells[4], r.cells[2], r.cells[3],
                         r.cells[1] == "-" ? -1L : std::stol(r.cells[1]));
}

}  // namespace

// A process started between two runs is added by the second, and one that
// ended is gone, named by pid and start time; a run with no base adds every
// process once.
TEST(ProcessListRun, ReportsStartedAndEndedProcessesAsPsSeesThem) {
    ProcessListChange first = RunProcesses(nullptr);
    ASSERT_TRUE(first.table);
    EXPECT_EQ(first.base, nullptr);
    EXPECT_TRUE(first.gone.empty());
    EXPECT_EQ(first.added.size(), first.table->Records().size());

    pid_t child = Spawn({"/bin/sleep", "30"});
    ProcessListChange second = RunProcesses(first.table);
    EXPECT_EQ(second.base, first.table);
    std::vector<uint32_t> added;
    for (size_t i : second.added) added.push_back(second.table->Records()[i].pid);
    ASSERT_EQ(std::count(added.begin(), added.end(), static_cast<uint32_t>(child)), 1);
    EXPECT_EQ(PsComm(child), "sleep");
    EXPECT_EQ(second.table->Find(child)->exeName, "sleep");
    const uint64_t started = second.table->Find(child)->startTime;

    Stop(child);
    ASSERT_EQ(PsComm(child), "");
    ProcessListChange third = RunProcesses(second.table);
    EXPECT_EQ(third.table->Find(child), nullptr);
    const ProcessKey key{static_cast<uint32_t>(child), started};
    EXPECT_EQ(std::count(third.gone.begin(), third.gone.end(), key), 1);
    for (size_t i : third.added) EXPECT_NE(third.table->Records()[i].pid, static_cast<uint32_t>(child));
}

TEST(ProcessListRun, AStoppedRunReportsNothing) {
    StopToken stop;
    stop.RequestStop();
    ProcessSinkFake processes;
    RunProcessListSnapshot(nullptr, stop, processes);
    EndpointSinkFake endpoints;
    RunEndpointSnapshot(nullptr, stop, endpoints);
    EXPECT_TRUE(processes.seen.empty());
    EXPECT_TRUE(endpoints.seen.empty());
}

// A pid taken over by a new process is one gone and one added; a pid listed
// twice is added once; an empty snapshot ends every process.
TEST(DiffProcesses, RowsStandForPidAndStartTime) {
    using List = std::vector<std::pair<uint32_t, uint64_t>>;
    auto table = [](const List& list) -> std::shared_ptr<const ProcessTable> {
        std::vector<ProcessRecord> records;
        for (auto [pid, start] : list) records.push_back({pid, "", "p", 0, start});
        return std::make_shared<ProcessTable>(std::move(records));
    };
    struct Case {
        const char* name;
        bool baseNull;
        List base, next;
        List gone, added;
    };
    const Case cases[] = {
        {"first snapshot", true, {}, {{1, 5}, {7, 9}}, {}, {{1, 5}, {7, 9}}},
        {"nothing changed", false, {{1, 5}, {7, 9}}, {{1, 5}, {7, 9}}, {}, {}},
        {"pid taken over", false, {{1, 5}, {7, 9}}, {{1, 5}, {7, 12}}, {{7, 9}}, {{7, 12}}},
        {"started and ended", false, {{1, 5}, {7, 9}}, {{1, 5}, {8, 3}}, {{7, 9}}, {{8, 3}}},
        {"pid listed twice", false, {{1, 5}}, {{1, 5}, {4, 6}, {4, 6}}, {}, {{4, 6}}},
        {"empty snapshot", false, {{1, 5}, {7, 9}}, {}, {{1, 5}, {7, 9}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = c.baseNull ? nullptr : table(c.base);
        auto next = table(c.next);
        ProcessListChange change = DiffProcesses(base, next);
        EXPECT_EQ(change.base, base);
        EXPECT_EQ(change.table, next);
        using Keys = std::set<std::pair<uint32_t, uint64_t>>;
        Keys gone;
        for (const ProcessKey& k : change.gone) gone.emplace(k.pid, k.startTime);
        List addedInOrder;
        for (size_t i : change.added) addedInOrder.emplace_back(next->Records()[i].pid, next->Records()[i].startTime);
        EXPECT_EQ(gone, Keys(c.gone.begin(), c.gone.end()));
        EXPECT_EQ(addedInOrder, c.added);
    }
}

// The first run lists every endpoint as ss does, each row with its owner's
// start time; a later run reports only what changed since its base.
TEST(EndpointRun, ListsEveryEndpointAsSsThenOnlyTheChanges) {
    uint16_t p4, p6, u4;
    int l4 = Listen("127.0.0.1", &p4), l6 = Listen("::1", &p6), udp = BindUdp("127.0.0.1", &u4);
    int client, server;
    Connect(l4, "127.0.0.1", p4, &client, &server);
    EndpointChange first = RunEndpoints(nullptr);
    ASSERT_TRUE(first.table);
    std::multiset<ShownEndpoint> rows;
    for (const EndpointRow& r : first.added) rows.insert(Shown(r));
    EXPECT_EQ(rows, SsEndpoints(true));
    EXPECT_TRUE(first.departed.empty());
    uint64_t myStart = 0;
    ASSERT_TRUE(ReadProcessStartTime(getpid(), &myStart));
    size_t owned = 0;
    for (const EndpointRow& r : first.added) {
        if (r.cells[4] == "Time Wait") continue;  // left by earlier tests, without owner
        ++owned;
        EXPECT_TRUE(r.ownerListed);
        EXPECT_EQ(r.key.pid, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(r.ownerStart, myStart);
    }
    EXPECT_EQ(owned, 5u);

    close(udp);
    uint16_t u6;
    int udp6 = BindUdp("::1", &u6);
    EndpointChange second = RunEndpoints(first.table);
    EXPECT_EQ(second.base, first.table);
    ASSERT_EQ(second.added.size(), 1u);
    EXPECT_EQ(second.added[0].cells[2], "[::1]:" + std::to_string(u6));
    ASSERT_EQ(second.departed.size(), 1u);
    const EndpointRecord* ended = first.table->FindByKey(second.departed[0]);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(FormatLocalEnd(*ended), "127.0.0.1:" + std::to_string(u4));
    for (int fd : {l4, l6, client, server, udp6}) close(fd);
}

namespace {

// The rule the rows follow, applied to whole tables: remove the rows whose
// key the previous table lacks (unless it was empty), then append the
// records whose key no row has.
struct WholeTableRows {
    std::vector<EndpointKey> rows;
    std::shared_ptr<const EndpointTable> table;
    bool Refresh(const std::shared_ptr<const EndpointTable>& next) {
        const size_t before = rows.size();
        if (table && !table->Records().empty())
            rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const EndpointKey& k) { return !table->FindByKey(k); }),
                       rows.end());
        const bool removed = rows.size() != before;
        table = next;
        std::unordered_set<EndpointKey, EndpointKeyHash> shown(rows.begin(), rows.end());
        for (const EndpointRecord& r : next->Records())
            if (shown.insert(KeyOf(r)).second) rows.push_back(KeyOf(r));
        return removed;
    }
};

EndpointRecord Endpoint(int i) {
    EndpointRecord r;
    r.protocol = i % 4 == 0 ? EndpointRecord::kUdp : EndpointRecord::kTcp;
    r.localAddr = 0x0100007f;
    r.localPort = 1000 + static_cast<uint32_t>(i);
    r.state = r.protocol == EndpointRecord::kUdp ? 0 : 2;
    r.pid = i % 3 == 0 ? EndpointRecord::kNoOwner : 100 + static_cast<uint32_t>(i % 5);
    r.cookie = static_cast<uint64_t>(i) + 1;
    return r;
}

}  // namespace

// Random refreshes over 40 endpoints (some snapshots empty, some listing an
// endpoint twice, some rows cleared, some differences against a snapshot
// the rows do not show): the rows are always those of the whole-table rule,
// in its order, and a row's colour stays with it.
TEST(EndpointRows, DifferencesKeepTheRowsOfTheWholeTableRule) {
    std::mt19937 random(20261213);
    std::vector<ProcessName> processes;
    for (uint32_t pid = 100; pid < 104; ++pid) processes.push_back({pid, "p" + std::to_string(pid), "/bin/p", pid * 7});
    EndpointRows rows;
    WholeTableRows judge;
    std::shared_ptr<const EndpointTable> stale;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int kind = static_cast<int>(random() % 20);
        if (kind == 0) {
            rows.Clear();
            judge = WholeTableRows();
            continue;
        }
        std::vector<EndpointRecord> records;
        if (kind != 1)
            for (int i = 0; i < 40; ++i)
                if (random() % 3) records.push_back(Endpoint(i));
        if (kind == 2 && !records.empty()) records.push_back(records.front());
        auto next = std::make_shared<const EndpointTable>(std::move(records), processes);
        const std::shared_ptr<const EndpointTable> base = kind == 3 ? stale : rows.Table();
        stale = rows.Table();

        const bool removed = judge.Refresh(next);
        const EndpointRows::Applied applied = rows.Apply(DiffEndpoints(base, next));
        EXPECT_EQ(applied.removed, removed);
        EXPECT_EQ(rows.Table(), next);
        std::vector<EndpointKey> shown;
        for (const EndpointRows::Row& r : rows.Rows()) {
            shown.push_back(r.key);
            EXPECT_TRUE(r.colour == 0 || r.colour == r.key.localPort) << "a colour moved to another row";
        }
        ASSERT_EQ(shown, judge.rows);
        // Mark a row, as a press of Kill Connection does.
        if (!rows.Rows().empty()) {
            EndpointRows::Row& r = rows.Rows()[random() % rows.Rows().size()];
            r.colour = r.key.localPort;
        }
    }
}

// Random snapshots over 12 pids, each pid now and then taken over by a new
// process (another start time), some snapshots empty, some listing a pid
// twice, some differences made against a snapshot the rows do not show:
// the rows are the kept ones in their order and then the new processes in
// snapshot order, a row per process, and a row's colour stays with it.
TEST(ProcessRows, RowsFollowEverySnapshotAndKeepTheirColour) {
    std::mt19937 random(20261213);
    ProcessRows rows;
    std::vector<ProcessKey> judge;
    std::shared_ptr<const ProcessTable> stale;
    auto mark = [](const ProcessKey& k) { return static_cast<uint32_t>(k.pid * 100 + k.startTime); };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int kind = static_cast<int>(random() % 20);
        if (kind == 0) {
            rows.Clear();
            judge.clear();
            continue;
        }
        std::vector<ProcessRecord> records;
        if (kind != 1)
            for (uint32_t pid = 1; pid <= 12; ++pid)
                if (random() % 3) records.push_back({pid, "/bin/p", "p", pid * 4096, 1 + random() % 2});
        if (kind == 2 && !records.empty()) records.push_back(records.front());
        auto next = std::make_shared<const ProcessTable>(records);
        const std::shared_ptr<const ProcessTable> base = kind == 3 ? stale : rows.Table();
        stale = rows.Table();

        // The judge: first listing of each pid counts.
        std::vector<ProcessKey> now;
        for (const ProcessRecord& r : records) {
            const bool seen = std::any_of(now.begin(), now.end(), [&](const ProcessKey& k) { return k.pid == r.pid; });
            if (!seen) now.push_back({r.pid, r.startTime});
        }
        auto in = [](const std::vector<ProcessKey>& list, const ProcessKey& k) {
            return std::find(list.begin(), list.end(), k) != list.end();
        };
        std::vector<ProcessKey> expected;
        for (const ProcessKey& k : judge)
            if (in(now, k)) expected.push_back(k);
        const bool removed = expected.size() != judge.size();
        for (const ProcessKey& k : now)
            if (!in(expected, k)) expected.push_back(k);
        judge = expected;

        const ProcessRows::Applied applied = rows.Apply(DiffProcesses(base, next));
        EXPECT_EQ(applied.removed, removed);
        EXPECT_EQ(rows.Table(), next);
        std::vector<ProcessKey> shown;
        for (const ProcessRow& r : rows.Rows()) {
            shown.push_back(r.key);
            EXPECT_EQ(r.cells[1], std::to_string(r.key.pid));
            EXPECT_EQ(r.cells[2], std::to_string(r.key.pid * 4096));
            EXPECT_TRUE(r.colour == 0 || r.colour == mark(r.key)) << "a colour moved to another row";
        }
        ASSERT_EQ(shown.size(), judge.size());
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == judge[i]) << i;
        // Mark a row, as a press of Kill Process does.
        if (!rows.Rows().empty()) {
            ProcessRow& r = rows.Rows()[random() % rows.Rows().size()];
            r.colour = mark(r.key);
        }
    }
}
