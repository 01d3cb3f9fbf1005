// The process snapshot and KillProcess against processes the test starts,
// with ps and /proc/PID/maps as judges.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "procnet/ProcessTable.h"
#include "procnet/SnapshotRuns.h"
#include "tests/procnet/ProcnetTestSupport.h"
#include "tests/support/Shell.h"

using namespace procnettest;

namespace {

std::string RealPath(const char* path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? buf : "";
}

// Lowest start to highest end over every mapping of the file, from the
// whole maps file.
uint64_t MappedSpan(pid_t pid, const std::string& file) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    uint64_t low = UINT64_MAX, high = 0;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode;
        std::getline(in >> std::ws, path);
        if (path != file) continue;
        size_t dash = range.find('-');
        low = std::min<uint64_t>(low, std::stoull(range.substr(0, dash), nullptr, 16));
        high = std::max<uint64_t>(high, std::stoull(range.substr(dash + 1), nullptr, 16));
    }
    return high > low ? high - low : 0;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// Run with this variable set, the test program renames itself to its value
// with prctl(PR_SET_NAME) and waits to be killed.
const char kRenameVariable[] = "PROCNET_TEST_RENAME_TO";
const bool kRenamedChild = [] {
    if (const char* name = std::getenv(kRenameVariable)) {
        prctl(PR_SET_NAME, name);
        for (;;) pause();
    }
    return false;
}();

}  // namespace

// A program whose file name holds a newline and that names itself like a
// system daemon: the Path column shows where its file really is (the
// newline written as maps writes it, "\012"), never the name it chose,
// and the image size is found in maps all the same.
TEST(ProcessTable, PathIsTheExecutableNeverTheNameTheProcessChose) {
    ASSERT_FALSE(kRenamedChild);
    // A hard link of this test program beside it (same file system).
    const std::string self = RealPath("/proc/self/exe");
    const std::string dir = self.substr(0, self.rfind('/')) + "/procnet-newline-" + std::to_string(getpid());
    const std::string file = dir + "/tool\n/usr/sbin/sshd";
    for (const std::string& d : {dir, dir + "/tool\n", dir + "/tool\n/usr", dir + "/tool\n/usr/sbin"})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    ASSERT_EQ(link(self.c_str(), file.c_str()), 0) << strerror(errno);
    pid_t child = fork();
    if (child == 0) {
        setenv(kRenameVariable, "/usr/sbin/sshd", 1);
        execl(file.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    const std::string comm = "/proc/" + std::to_string(child) + "/comm";
    for (int i = 0; i < 400 && testsupport::ShellOutput("cat " + comm + " 2>/dev/null") != "/usr/sbin/sshd\n"; ++i)
        usleep(5000);
    ASSERT_EQ(testsupport::ShellOutput("ps -o comm= -p " + std::to_string(child)), "/usr/sbin/sshd\n");

    auto table = std::make_shared<ProcessTable>();
    table->Refresh();
    const ProcessRecord* r = table->Find(child);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ("/usr/sbin/sshd", r->exeName);
    EXPECT_EQ(file, r->path);
    const std::string shown = dir + "/tool\\012/usr/sbin/sshd";
    EXPECT_EQ(MappedSpan(child, shown), r->imageSize);
    EXPECT_GT(r->imageSize, 0u);

    ProcessRows rows;
    rows.Apply(DiffProcesses(nullptr, table));
    bool found = false;
    for (const ProcessRow& row : rows.Rows()) {
        if (row.key.pid != static_cast<uint32_t>(child)) continue;
        found = true;
        EXPECT_EQ(shown, row.cells[3]);
        EXPECT_EQ(1, row.image);
    }
    EXPECT_TRUE(found);
    // A process whose executable cannot be read shows "-", not its name.
    ProcessRows unknown;
    unknown.Apply(DiffProcesses(nullptr, std::make_shared<const ProcessTable>(
                                             std::vector<ProcessRecord>{{42, "", "/usr/sbin/sshd", 0, 1}})));
    ASSERT_EQ(1u, unknown.Rows().size());
    EXPECT_EQ("-", unknown.Rows()[0].cells[3]);

    Stop(child);
    unlink(file.c_str());
    for (const std::string& d : {dir + "/tool\n/usr/sbin", dir + "/tool\n/usr", dir + "/tool\n", dir})
        rmdir(d.c_str());
}

TEST(ProcessTable, ListsAStartedProcessAndDropsItWhenItEnds) {
    const std::string sleepPath = RealPath("/bin/sleep");
    pid_t child = Spawn({"/bin/sleep", "30"});
    ProcessTable table;
    table.Refresh();
    const ProcessRecord* r = table.Find(child);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->exeName, "sleep");
    EXPECT_EQ(r->path, sleepPath);
    EXPECT_GT(r->imageSize, 0u);
    EXPECT_EQ(r->imageSize, MappedSpan(child, sleepPath));

    // Our own process as well, under its real executable.
    const ProcessRecord* self = table.Find(getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->path, RealPath("/proc/self/exe"));

    Stop(child);
    table.Refresh();
    EXPECT_EQ(table.Find(child), nullptr);
}

TEST(ProcessTable, AgreesWithPsTakenInTheSameMoment) {
    ProcessTable before, after;
    before.Refresh();
    std::string ps = testsupport::ShellOutput("ps -e -o pid=,comm=");
    after.Refresh();

    std::map<uint32_t, std::string> fromPs;
    std::istringstream lines(ps);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t pid;
        std::string comm;
        if (!(in >> pid)) continue;
        std::getline(in >> std::ws, comm);
        fromPs[pid] = comm;
    }
    ASSERT_GT(fromPs.size(), 3u);

    std::set<uint32_t> pids;
    for (const ProcessRecord& r : before.Records()) {
        EXPECT_TRUE(pids.insert(r.pid).second) << "pid " << r.pid << " listed twice";
        EXPECT_NE(r.pid, 0u);
    }
    // Processes alive before and after ps ran were alive while it ran; a
    // process ps saw must be in one of the two snapshots unless it lived
    // only while ps ran (ps itself and its shell).
    size_t compared = 0;
    for (const ProcessRecord& r : before.Records()) {
        const ProcessRecord* later = after.Find(r.pid);
        if (!later || later->startTime != r.startTime) continue;
        // Kernel workers rename themselves as they take up other work.
        const bool renamed = later->exeName != r.exeName;
        auto it = fromPs.find(r.pid);
        ASSERT_NE(it, fromPs.end()) << "pid " << r.pid << " (" << r.exeName << ") missing from ps";
        if (!renamed) {
            EXPECT_EQ(it->second, r.exeName) << "pid " << r.pid;
        }
        ++compared;
    }
    EXPECT_GT(compared, 3u);
    // A process ps saw that neither snapshot has must have lived only
    // between them (the machine starts and ends processes all the time);
    // one still running that started before the first snapshot was missed.
    uint64_t latestStart = 0;
    for (const ProcessRecord& r : before.Records()) latestStart = std::max(latestStart, r.startTime);
    for (const auto& [pid, comm] : fromPs) {
        if (before.Find(pid) || after.Find(pid)) continue;
        uint64_t started = 0;
        if (ReadProcessStartTime(pid, &started) && started < latestStart)
            ADD_FAILURE() << "ps lists pid " << pid << " (" << comm << ") that neither snapshot has";
    }
}

// Processes without an executable: kernel threads (where /proc shows them)
// and a zombie of our own.
TEST(ProcessTable, ProcessesWithoutExecutableAreListedByNameWithoutPathOrSize) {
    pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    const std::string status = "/proc/" + std::to_string(zombie) + "/status";
    for (int i = 0; i < 400 && testsupport::RunShell("grep -q '^State:.*Z' " + status) != 0; ++i) usleep(5000);

    ProcessTable table;
    table.Refresh();
    const ProcessRecord* z = table.Find(zombie);
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->exeName.empty());
    EXPECT_TRUE(z->path.empty());
    EXPECT_EQ(z->imageSize, 0u);
    Reap(zombie, 1000);

    // Kernel threads carry PF_KTHREAD in the flags of their stat line.
    auto kernelThread = [](uint32_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream fields(line.substr(close + 1));
        std::string field;
        for (int i = 3; i <= 9 && fields >> field; ++i) {
        }
        return !field.empty() && (std::stoul(field) & 0x00200000ul) != 0;
    };
    for (const ProcessRecord& r : table.Records()) {
        if (!kernelThread(r.pid)) continue;
        EXPECT_FALSE(r.exeName.empty()) << r.pid;
        EXPECT_TRUE(r.path.empty()) << r.pid;
        EXPECT_EQ(r.imageSize, 0u) << r.pid;
    }
}

// The kernel marks the link of an executable that was deleted (or replaced)
// with " (deleted)"; a file that merely carries that text in its name keeps
// it.
TEST(ProcessTable, DeletedExecutableIsMarkedReadably) {
    struct Case {
        std::string name;
        bool remove;
    };
    const std::string dir = "/tmp/procnet-test-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const Case& c : {Case{"copy-of-sleep", true}, Case{"copy-of-sleep (deleted)", false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name;
        ASSERT_EQ(testsupport::RunShell("cp /bin/sleep '" + file + "'"), 0);
        pid_t child = Spawn({file, "30"});
        if (c.remove) unlink(file.c_str());
        ProcessTable table;
        table.Refresh();
        const ProcessRecord* r = table.Find(child);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->path, c.remove ? file + kDeletedSuffix : file);
        EXPECT_GT(r->imageSize, 0u);
        std::string path;
        uint32_t size = 0;
        EXPECT_TRUE(GetMainModuleInfo(child, &path, &size));
        EXPECT_EQ(path, r->path);
        EXPECT_EQ(size, r->imageSize);
        Stop(child);
        unlink(file.c_str());
    }
    rmdir(dir.c_str());
}

TEST(KillProcess, EndsOnlyTheProcessOfTheSnapshot) {
    pid_t child = Spawn({"/bin/sleep", "30"});
    ProcessTable table;
    table.Refresh();
    const ProcessRecord* r = table.Find(child);
    ASSERT_NE(r, nullptr);
    const uint64_t started = r->startTime;

    // The pid now naming a process that started at another time (a newer
    // process under a reused pid) is left alone.
    EXPECT_EQ(KillProcess(child, started + 1), SignalOutcome::Gone);
    EXPECT_FALSE(Reap(child, 100));
    EXPECT_TRUE(Alive(child));

    EXPECT_EQ(KillProcess(child, started), SignalOutcome::Sent);
    int signal = 0;
    ASSERT_TRUE(Reap(child, 5000, &signal));
    EXPECT_EQ(signal, SIGKILL);

    // Ended and reaped: nothing to signal.
    EXPECT_EQ(KillProcess(child, started), SignalOutcome::Gone);
    EXPECT_EQ(KillProcess(0, 0), SignalOutcome::Failed);
}
