// The snapshot runs behind the Process List and Active Ports pages, against
// a fake sink: processes the test starts (ps the judge) and endpoints in a
// network namespace of its own (ss the judge). The rows kept by differences
// are in RowDiffTest.cpp, which needs no privilege.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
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
