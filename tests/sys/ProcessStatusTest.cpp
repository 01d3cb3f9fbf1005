// The user and resident memory of a process as /proc/PID/status gives
// them: the parser over a table of texts, and the listing against ps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "sys/ProcessSnapshot.h"
#include "tests/support/Shell.h"

namespace {

TEST(ProcessStatus, ReadsTheEffectiveUserAndTheResidentSizeFromWholeLines) {
    const struct {
        const char* what;
        const char* text;
        bool hasUid;
        uint32_t uid;
        bool hasResident;
        uint64_t kib;
    } cases[] = {
        {"a process", "Name:\tbash\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1000\nVmPeak:\t 9 kB\nVmRSS:\t   5012 kB\n",
         true, 1001, true, 5012},
        {"a kernel thread: no memory of its own", "Name:\tkthreadd\nUid:\t0\t0\t0\t0\nThreads:\t1\n", true, 0, false, 0},
        {"the kernel escapes a name's newline", "Name:\tx\\nUid:\t5\t5\t5\t5\nUid:\t7\t8\t7\t7\nVmRSS:\t1 kB\n", true, 8,
         true, 1},
        {"only the first line of a name counts", "Uid:\t1\t2\t1\t1\nUid:\t3\t4\t3\t3\nVmRSS:\t9 kB\nVmRSS:\t8 kB\n", true,
         2, true, 9},
        {"a name inside a line is no line", "Name:\tUid:\t6\t6\nXVmRSS:\t3 kB\n", false, 0, false, 0},
        {"a user id past 32 bits", "Uid:\t1\t4294967296\t1\t1\n", false, 0, false, 0},
        {"a size past 64 bits", "VmRSS:\t18446744073709551616 kB\n", false, 0, false, 0},
        {"a size in other units", "VmRSS:\t12 MB\n", false, 0, false, 0},
        {"a cut last line", "Uid:\t1\t2\t1\t1\nVmRSS:\t 77", true, 2, false, 0},
        {"no effective id", "Uid:\t1\n", false, 0, false, 0},
        {"nothing", "", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessEntry::Status s = ParseProcessStatus(c.text);
        EXPECT_EQ(s.hasUid, c.hasUid);
        EXPECT_EQ(s.uid, c.uid);
        EXPECT_EQ(s.hasResident, c.hasResident);
        EXPECT_EQ(s.residentKiB, c.kib);
    }
}

TEST(ProcessStatus, ListingAgreesWithPs) {
    // A child that holds still: its resident size does not move between
    // the two readings.
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    std::istringstream ps(testsupport::ShellOutput("ps -o rss=,uid=,user= -p " + std::to_string(child)));
    uint64_t rss = 0;
    uint32_t uid = 0;
    std::string user;
    ps >> rss >> uid >> user;
    bool found = false;
    for (const ProcessEntry& e : ListProcesses(false)) {
        if (e.pid != static_cast<uint32_t>(child)) continue;
        found = true;
        EXPECT_TRUE(e.status.hasUid && e.status.hasResident);
        EXPECT_EQ(e.status.uid, uid);
        EXPECT_EQ(e.status.residentKiB, rss);
        EXPECT_EQ(UserName(e.status.uid), user);
    }
    EXPECT_TRUE(found);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // An id without a name reads as its number.
    EXPECT_EQ(UserName(4000000123u), "4000000123");
}

}  // namespace
