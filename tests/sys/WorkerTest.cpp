// Workers and their stop tokens, without a display.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sys/Worker.h"

namespace {

using namespace std::chrono_literals;

// A worker still running while the program exits: it is let go only once
// every static of the program has been destroyed, from a destructor run
// after them (the fini functions), which then waits for it to end.
std::atomic<bool> exitArmed{false};
std::atomic<bool> staticsGone{false};

__attribute__((destructor)) void LetTheWorkerEndAfterTheStatics() {
    if (!exitArmed) return;
    staticsGone = true;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (LiveWorkers() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    // Whatever the worker did on its way out has been done: the exit status
    // now says whether it touched anything already destroyed.
    std::_Exit(LiveWorkers() == 0 ? 0 : 3);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Worker, AStopWakesAWorkerWaitingOnItsToken) {
    const int before = LiveWorkers();
    std::atomic<int> woke{0};
    StopToken token;
    // One waits in poll on the descriptor, one in SleepFor: both far longer
    // than the test may take, so only the stop can end them.
    ASSERT_TRUE(StartWorker([&](const StopToken& t) {
        pollfd p{t.Fd(), POLLIN, 0};
        ASSERT_GE(t.Fd(), 0);
        while (poll(&p, 1, 600000) == 0) {
        }
        if (t.StopRequested()) ++woke;
    }, token));
    ASSERT_TRUE(StartWorker([&](const StopToken& t) {
        if (t.SleepFor(600s)) ++woke;
    }, token));
    EXPECT_TRUE(WaitUntil([&] { return LiveWorkers() == before + 2; }));
    EXPECT_FALSE(token.StopRequested());
    token.RequestStop();
    ASSERT_TRUE(WaitUntil([&] { return LiveWorkers() == before; }));
    EXPECT_EQ(2, woke.load());
    // A raised token stays raised.
    EXPECT_TRUE(token.StopRequested());
    EXPECT_TRUE(token.SleepFor(600s));
}

TEST(Worker, ClosingStopsLiveWorkersAndThoseStartedAfter) {
    const int before = LiveWorkers();
    std::atomic<int> stopped{0};
    auto work = [&](const StopToken& t) {
        if (t.SleepFor(600s)) ++stopped;
    };
    ASSERT_TRUE(StartWorker(work));
    ASSERT_TRUE(WaitUntil([&] { return LiveWorkers() == before + 1; }));
    StopAllWorkers();
    ASSERT_TRUE(StartWorker(work));
    ASSERT_TRUE(WaitUntil([&] { return LiveWorkers() == before; }));
    EXPECT_EQ(2, stopped.load());

    ResumeWorkers();
    std::atomic<bool> sleptFully{false};
    ASSERT_TRUE(StartWorker([&](const StopToken& t) { sleptFully = !t.SleepFor(20ms); }));
    ASSERT_TRUE(WaitUntil([&] { return LiveWorkers() == before; }));
    EXPECT_TRUE(sleptFully.load());
}

TEST(Worker, WhatTheWorkHoldsIsReleasedBeforeItCountsAsEnded) {
    const int before = LiveWorkers();
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(StartWorker([held = std::move(held)](const StopToken&) { EXPECT_EQ(7, *held); }));
    ASSERT_TRUE(WaitUntil([&] { return LiveWorkers() == before; }));
    EXPECT_TRUE(watch.expired());
}

// A detached worker may outlive main (a frame store's files freed on a
// worker as the program closes): ending after the program's statics are
// gone must neither touch them nor hang the exit.
TEST(WorkerDeathTest, AWorkerThatEndsWhileTheProgramExitsIsHarmless) {
    EXPECT_EXIT(
        {
            exitArmed = true;
            StartWorker([](const StopToken&) {
                while (!staticsGone) std::this_thread::sleep_for(1ms);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
