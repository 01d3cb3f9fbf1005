// A page's bond with its runs: what a run posts reaches the page while the
// page wants the run, and never after.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/MainFrame.h"
#include "app/RunLink.h"
#include "tests/support/GuiTest.h"

namespace {

using guitest::Pump;
using guitest::WaitUntil;
using namespace std::chrono_literals;

// A run that posts "first", waits for its stop, then posts "last".
void PostAroundStop(const StopToken& token, const RunPost& post, std::vector<std::string>& seen, const char* name) {
    post([&seen, name] { seen.push_back(std::string(name) + " first"); });
    token.SleepFor(600s);
    post([&seen, name] { seen.push_back(std::string(name) + " last"); });
}

TEST(RunLink, AStoppedRunStillDeliversItsLastWords) {
    std::vector<std::string> seen;
    RunLink link;
    ASSERT_TRUE(link.Start([&](const StopToken& t, const RunPost& post) { PostAroundStop(t, post, seen, "a"); }));
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(link.Running());
    link.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !link.Running() && seen.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"a first", "a last"}), seen);
}

std::vector<std::pair<wxWindow*, std::string>>& Notices() {
    static std::vector<std::pair<wxWindow*, std::string>> notices;
    return notices;
}

// A run whose allocation fails ends there: what it posted before stays,
// the page hears of it once on the GUI thread (its own end first, then its
// words, or the common ones over the main window when it gave none), and
// the program goes on.
TEST(RunLink, ARunThatRunsOutOfMemoryEndsAndThePageHearsOfIt) {
    guitest::SetNoticeRecorder([](wxWindow* page, const wxString& text) {
        Notices().emplace_back(page, text.ToStdString());
    });
    wxWindow page(guitest::Frame(), wxID_ANY);
    const struct {
        wxWindow* page;
        const char* words;
        wxWindow* shownOn;
        std::string shown;
    } cases[] = {
        {&page, "The page's own words.", &page, "The page's own words."},
        {&page, "", &page, kRunOutOfMemoryNotice},
        {nullptr, nullptr, wxTheApp->GetTopWindow(), kRunOutOfMemoryNotice},  // never told
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Notices().clear();
        std::vector<std::string> seen;
        RunLink link;
        if (c.words) link.OnOutOfMemory(c.page, [&] { seen.push_back("ended"); }, c.words);
        ASSERT_TRUE(link.Start([&](const StopToken&, const RunPost& post) {
            post([&] { seen.push_back("a row"); });
            throw std::bad_alloc();
        }));
        ASSERT_TRUE(WaitUntil([&] { return !link.Running() && Notices().size() == 1; }));
        Pump(50);
        const std::vector<std::string> expected =
            c.words ? std::vector<std::string>{"a row", "ended"} : std::vector<std::string>{"a row"};
        EXPECT_EQ(expected, seen);
        ASSERT_EQ(1u, Notices().size());
        EXPECT_EQ(c.shownOn, Notices()[0].first);
        EXPECT_EQ(c.shown, Notices()[0].second);
    }

    // Runs that keep running out (a page refreshing on a timer) are told
    // once, and again after a run that ended well.
    Notices().clear();
    RunLink link;
    int ended = 0;
    link.OnOutOfMemory(&page, [&] { ++ended; });
    for (bool runsOut : {true, true, false, true}) {
        ASSERT_TRUE(link.Start([runsOut](const StopToken&, const RunPost&) {
            if (runsOut) throw std::bad_alloc();
        }));
        ASSERT_TRUE(WaitUntil([&] { return !link.Running(); }));
        Pump(50);
    }
    EXPECT_EQ(3, ended);
    EXPECT_EQ(2u, Notices().size());
    guitest::SetNoticeRecorder(nullptr);
}

TEST(RunLink, AnAbandonedRunReachesThePageNoMore) {
    std::vector<std::string> seen;
    std::atomic<int> ended{0};
    {
        RunLink link;
        ASSERT_TRUE(link.Start([&](const StopToken& t, const RunPost& post) {
            PostAroundStop(t, post, seen, "a");
            ++ended;
        }));
        ASSERT_TRUE(WaitUntil([&] { return seen.size() == 1; }));
        // A new run abandons the one under way.
        ASSERT_TRUE(link.Start([&](const StopToken& t, const RunPost& post) {
            PostAroundStop(t, post, seen, "b");
            ++ended;
        }));
        ASSERT_TRUE(WaitUntil([&] { return ended == 1 && seen.size() == 2; }));
        // The page goes away while its run still works: the destructor
        // abandons it.
    }
    ASSERT_TRUE(WaitUntil([&] { return ended == 2; }));
    Pump(100);
    EXPECT_EQ((std::vector<std::string>{"a first", "b first"}), seen);
}

// A link given a starter that refuses: Start says so, nothing runs and the
// link is idle; the next Start with a working starter is unaffected.
TEST(RunLink, AWorkerThatCannotStartIsReportedAndNothingRuns) {
    int asked = 0;
    bool ran = false;
    RunLink refused([&](std::function<void(const StopToken&)>, StopToken) {
        ++asked;
        return false;
    });
    EXPECT_FALSE(refused.Start([&](const StopToken&, const RunPost&) { ran = true; }));
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(refused.Running());
    Pump(50);
    EXPECT_FALSE(ran);

    std::atomic<bool> ranHere{false};
    RunLink link;
    ASSERT_TRUE(link.Start([&](const StopToken&, const RunPost&) { ranHere = true; }));
    EXPECT_TRUE(WaitUntil([&] { return ranHere.load() && !link.Running(); }));
}

// A run's end reaches the page after all it posted, with why it ended; a
// run abandoned first tells nothing.
TEST(RunLink, ThePageHearsWhyARunEndedAfterAllItPosted) {
    const struct {
        const char* name;
        bool stop;
        bool runOut;
        RunEnd why;
    } cases[] = {
        {"done", false, false, RunEnd::Done},
        {"stopped", true, false, RunEnd::Stopped},
        {"failed", false, true, RunEnd::Failed},
    };
    guitest::SetNoticeRecorder([](wxWindow*, const wxString&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        RunLink link;
        ASSERT_TRUE(link.Start(
            [&, c](const StopToken& t, const RunPost& post) {
                post([&] { seen.push_back("row"); });
                if (c.stop) t.SleepFor(600s);
                for (int i = 0; i < 3; ++i) post.Latest([&seen, i] { seen.push_back("state " + std::to_string(i)); });
                if (c.runOut) throw std::bad_alloc();
                post([&] { seen.push_back("last row"); });
            },
            [&](RunEnd why) {
                seen.push_back("ended");
                EXPECT_EQ(c.why, why);
            }));
        if (c.stop) {
            ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
            EXPECT_TRUE(link.Running());
            link.Stop();
        }
        ASSERT_TRUE(WaitUntil([&] { return !link.Running(); }));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ("ended", seen.back());
        EXPECT_EQ(1, std::count(seen.begin(), seen.end(), "ended"));
        // The latest state was shown, and before the end.
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "state 2"));
        if (!c.runOut) {
            EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "last row"));
        }
    }
    guitest::SetNoticeRecorder(nullptr);

    bool endedHeard = false;
    std::atomic<bool> returned{false};
    {
        RunLink link;
        ASSERT_TRUE(link.Start(
            [&](const StopToken& t, const RunPost&) {
                t.SleepFor(600s);
                returned = true;
            },
            [&](RunEnd) { endedHeard = true; }));
        link.Abandon();
        EXPECT_FALSE(link.Running());
    }
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    Pump(100);
    EXPECT_FALSE(endedHeard);
}

// A flood of states: the page is shown a state at most once a tick, never
// an older one after a newer, and the last one before the end.
TEST(RunLink, AFloodOfStatesIsShownAtMostOnceATickAndEndsOnTheLast) {
    constexpr int kStates = 200000;
    std::vector<int> shown;
    bool ended = false;
    RunLink link;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Start(
        [&](const StopToken&, const RunPost& post) {
            for (int i = 1; i <= kStates; ++i) post.Latest([&shown, i] { shown.push_back(i); });
        },
        [&](RunEnd) { ended = true; }));
    ASSERT_TRUE(WaitUntil([&] { return ended; }, 60000));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(kStates, shown.back());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Every showing but the first and the one the end forces waited a tick.
    EXPECT_LE(static_cast<long long>(shown.size()), took / RunLink::kTick + 2);
}

// A refreshing page asks for its next run on every tick: one runs at a
// time, the latest request runs once the one under way has ended (after
// its end), and abandoning drops a waiting run.
TEST(RunLink, ARunAskedForWhileOneIsUnderWayStartsWhenItEnds) {
    std::vector<std::string> seen;
    StopToken release;
    RunLink link;
    auto run = [&](const char* name) {
        return [&seen, name, release](const StopToken&, const RunPost& post) {
            release.SleepFor(600s);
            post([&seen, name] { seen.push_back(std::string(name) + " ran"); });
        };
    };
    auto ended = [&](const char* name) { return [&seen, name](RunEnd) { seen.push_back(std::string(name) + " ended"); }; };
    ASSERT_TRUE(link.StartWhenIdle(run("a"), ended("a")));
    ASSERT_TRUE(link.StartWhenIdle(run("b"), ended("b")));
    ASSERT_TRUE(link.StartWhenIdle(run("c"), ended("c")));
    Pump(50);
    EXPECT_TRUE(seen.empty());
    release.RequestStop();
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 4; }));
    Pump(100);
    EXPECT_EQ((std::vector<std::string>{"a ran", "a ended", "c ran", "c ended"}), seen);
    EXPECT_FALSE(link.Running());

    seen.clear();
    StopToken hold;
    ASSERT_TRUE(link.StartWhenIdle([hold](const StopToken& t, const RunPost&) {
        while (!t.StopRequested() && !hold.SleepFor(10ms)) {
        }
    }));
    ASSERT_TRUE(link.StartWhenIdle(run("d"), ended("d")));
    link.Abandon();
    Pump(200);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(link.Running());
}

}  // namespace
