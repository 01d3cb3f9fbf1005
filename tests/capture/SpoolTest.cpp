// The program's own capture file: where it goes, who may read it, that
// tshark reads it as the frames stored, that it goes at Clear, at the end
// and, when a run was killed, at the next start; and a file system that
// fills stops the intake with its reason, keeping every frame stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capture/CaptureLoop.h"
#include "capture/FrameStore.h"
#include "sys/CaptureSpool.h"
#include "tests/capture/CraftedFrames.h"
#include "tests/support/Shell.h"

using crafted::Bytes;
using testsupport::RunShell;
using testsupport::ShellOutput;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Spool : public testing::Test {
protected:
    void SetUp() override {
        dir_ = "/tmp/tarvelo-spool-test-" + std::to_string(getpid());
        RunShell("rm -rf " + dir_ + " && mkdir -p " + dir_);
    }
    void TearDown() override {
        unsetenv("TARVELO_CAPTURE_RESERVE");
        RunShell("umount -l " + dir_ + "/small 2>/dev/null; rm -rf " + dir_);
    }
    std::string dir_;
};

CapturedFrame Captured(const Bytes& b, int64_t seconds, int32_t micros = 0) {
    return CapturedFrame{b.data(), uint32_t(b.size()), uint32_t(b.size()), seconds, micros};
}

// A frame of `size` bytes whose bytes after the Ethernet header name it.
Bytes Numbered(uint32_t n, std::size_t size) {
    Bytes b = crafted::Ethernet(0x88B5, Bytes(size - 14, uint8_t(n * 13 + 1)));
    std::memcpy(b.data() + 14, &n, 4);
    return b;
}

TEST_F(Spool, ThePrivateFileHoldsTheFramesAsTsharkReadsThemAndGoesAtClearAndAtTheEnd) {
    const std::string folder = dir_ + "/cache/tarvelo";  // made as needed
    std::string path;
    {
        StoreLock lock;
        FrameStore store(lock, folder);
        EXPECT_EQ(store.SpoolPath(), "");
        const std::vector<Bytes> frames = {crafted::Ipv4(17, {10, 0, 0, 1}, {10, 0, 0, 2}, crafted::Udp(5353, 53)),
                                           crafted::Arp(1, {10, 0, 0, 1}, {10, 0, 0, 2}), Numbered(7, 1514)};
        FrameStore::Batch batch;
        for (std::size_t i = 0; i < frames.size(); ++i)
            batch.Add(Captured(frames[i], 1700000000 + int64_t(i), int32_t(i * 250000 + 1)));
        ASSERT_TRUE(store.AppendAll(batch));
        path = store.SpoolPath();
        ASSERT_EQ(path.rfind(folder + "/capture-" + std::to_string(getpid()) + "-", 0), 0u) << path;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_GE(store.BytesOnDisk(), uint64_t(st.st_size));
        EXPECT_EQ(ShellOutput("tshark -r " + path + " -T fields -e frame.time_epoch -e frame.cap_len -e eth.type 2>/dev/null"),
                  "1700000000.000001000\t42\t0x0800\n"
                  "1700000001.250001000\t42\t0x0806\n"
                  "1700000002.500001000\t1514\t0x88b5\n");
        store.Clear();
        EXPECT_FALSE(Exists(path)) << "Clear leaves " << path;
        EXPECT_EQ(store.BytesOnDisk(), 0u);
        ASSERT_TRUE(store.Append(Captured(frames[0], 1)));
        EXPECT_NE(store.SpoolPath(), path);
        path = store.SpoolPath();
        ASSERT_TRUE(Exists(path));
    }
    EXPECT_FALSE(Exists(path)) << "the store's end leaves " << path;
    // Closed for good: nothing more is stored, and no file is made.
    StoreLock lock;
    FrameStore store(lock, folder);
    ASSERT_TRUE(store.Append(Captured(Numbered(1, 60), 1)));
    path = store.SpoolPath();
    store.Close();
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(store.Append(Captured(Numbered(2, 60), 1)));
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(ShellOutput("ls -A " + folder), "");
}

// A run killed with its file open leaves the file; the next start removes
// it, and only it: a file a live store holds and other files stay.
TEST_F(Spool, AFileLeftByAKilledRunGoesAtTheNextStart) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto spool = CaptureSpool::Create(dir_, &error);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string left = ShellOutput("ls " + dir_);
    ASSERT_EQ(left.rfind("capture-" + std::to_string(child) + "-", 0), 0u) << left;
    ASSERT_EQ(left.find('\n'), left.size() - 1) << left;

    StoreLock lock;
    FrameStore live(lock, dir_);
    ASSERT_TRUE(live.Append(Captured(Numbered(1, 60), 1)));
    std::ofstream(dir_ + "/notes.txt") << "kept";
    EXPECT_EQ(RemoveStaleCaptureFiles(dir_), 1);
    EXPECT_FALSE(Exists(dir_ + "/" + left.substr(0, left.size() - 1)));
    EXPECT_TRUE(Exists(live.SpoolPath()));
    EXPECT_TRUE(Exists(dir_ + "/notes.txt"));
}

struct DiskSink : CaptureSink {
    void Stored(std::size_t) override {}
    void DiskStopped(const std::string& why) override { reasons.push_back(why); }
    std::vector<std::string> reasons;
};

// A file system of 1 MiB as the cache folder: with no reserve the write
// that does not fit fails (ENOSPC); with a reserve of 512 KiB the intake
// stops before it. Either way the intake stops once, says why, and every
// frame stored before comes back whole.
TEST_F(Spool, AFullFileSystemStopsTheIntakeAndKeepsWhatWasStored) {
    const std::string small = dir_ + "/small";
    ASSERT_EQ(RunShell("mkdir -p " + small + " && mount -t tmpfs -o size=1m tarvelo-test " + small), 0)
        << "needs root";
    struct Case {
        const char* reserve;
        const char* words;
        std::size_t atMost;  // frames of 1,000 bytes (1,032 on disk) that fit
    } cases[] = {{"0", "No space left on device", 1024}, {"524288", "KiB free, and the capture leaves 512 KiB to the rest of the system", 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reserve);
        setenv("TARVELO_CAPTURE_RESERVE", c.reserve, 1);
        CaptureStores local(small);
        DiskSink sink;
        FrameIntake intake(local, sink);
        uint32_t n = 0;
        while (!intake.Halted() && n < 4000) {
            for (int k = 0; k < 16; ++k, ++n) intake.Take(Captured(Numbered(n, 1000), n));
            intake.Flush();
        }
        ASSERT_TRUE(intake.Halted());
        ASSERT_EQ(sink.reasons.size(), 1u);
        EXPECT_NE(sink.reasons[0].find(c.words), std::string::npos) << sink.reasons[0];
        const std::size_t kept = local.frames.Count();
        EXPECT_GT(kept, 0u);
        EXPECT_LE(kept, c.atMost);
        EXPECT_EQ(kept % 16, 0u);  // whole batches, none torn
        // Nothing more is taken until Clear.
        intake.Take(Captured(Numbered(n, 60), n));
        EXPECT_EQ(intake.Flush(), 0u);
        EXPECT_EQ(local.frames.Count(), kept);
        for (std::size_t i = 0; i < kept; ++i) {
            StoredFrame f;
            ASSERT_TRUE(local.frames.Frame(i, &f)) << i;
            ASSERT_EQ(f.length, 1000u);
            uint32_t number;
            std::memcpy(&number, f.bytes + 14, 4);
            ASSERT_EQ(number, i);
            ASSERT_EQ(f.bytes[999], uint8_t(i * 13 + 1));
        }
        local.frames.Clear();
        EXPECT_EQ(local.frames.Halted(), "");
        EXPECT_EQ(ShellOutput("ls -A " + small), "");
    }
}

TEST(CaptureDiskReserve, OneGibibyteOrFivePercentUnlessSet) {
    unsetenv("TARVELO_CAPTURE_RESERVE");
    EXPECT_EQ(CaptureDiskReserve(uint64_t(8) << 30), uint64_t(1) << 30);
    EXPECT_EQ(CaptureDiskReserve(uint64_t(100) << 30), uint64_t(5) << 30);
    setenv("TARVELO_CAPTURE_RESERVE", "4096", 1);
    EXPECT_EQ(CaptureDiskReserve(uint64_t(100) << 30), 4096u);
    setenv("TARVELO_CAPTURE_RESERVE", "lots", 1);
    EXPECT_EQ(CaptureDiskReserve(uint64_t(100) << 30), uint64_t(5) << 30);
    unsetenv("TARVELO_CAPTURE_RESERVE");
}

}  // namespace
