// The rows of the Process List and Active Ports pages kept by differences
// between snapshots, against the whole-table rule they replace, and the
// TCP state names: pure tables over snapshots the test makes, no /proc, no
// privilege.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "procnet/EndpointTable.h"
#include "procnet/ProcessTable.h"
#include "procnet/SnapshotRuns.h"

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

TEST(EndpointTable, StateNamesAndMapping) {
    // Kernel state -> shown number -> name.
    const std::pair<int, const char*> cases[] = {
        {1, "Established"}, {2, "Sent"},  {3, "Received"},  {4, "Wait (1)"}, {5, "Wait (2)"}, {6, "Time Wait"},
        {7, "Closed"},      {8, "Close Wait"}, {9, "Ack"}, {10, "Listen"},   {11, "Closing"},  {0, "-"},
        {99, "-"}};
    for (auto [kernel, name] : cases) EXPECT_STREQ(TcpStateName(MapTcpState(kernel)), name) << kernel;
    EXPECT_STREQ(TcpStateName(12), "Delete TCB");
    EXPECT_STREQ(TcpStateName(13), "-");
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
