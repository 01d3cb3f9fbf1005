// The log a Proxy Catcher page reads a run's reports from: rows handed over
// once and in order, states coalesced between two looks, nothing lost while
// the run's threads report and the page looks at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "proxy/ProxyRunLog.h"

namespace {

using State = ProxyRowState;

ProxyFields Proxy(const std::string& address, int port) {
    ProxyFields f;
    f.address = address;
    f.port = port;
    return f;
}

std::vector<std::string> Addresses(const ProxyRunLog::Changes& c) {
    std::vector<std::string> out;
    for (const ProxyFields& f : c.added) out.push_back(f.address);
    return out;
}

}  // namespace

TEST(ProxyRunLog, HandsOverEachRowOnceAndTheLatestStateOfRowsThatChanged) {
    ProxyRunLog log;
    log.AddRows({Proxy("a", 1), Proxy("b", 2)});
    log.CheckBegins(0);
    const ProxyRunLog::Changes first = log.Take();
    EXPECT_EQ(0u, first.first);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Addresses(first));
    EXPECT_EQ((std::vector<State>{State::Checking, State::Queue}), first.states);
    EXPECT_TRUE(first.changed.empty());

    // Row 1 changes twice between two looks: seen once, as it is now. Rows
    // never found are no rows.
    log.CheckBegins(1);
    log.CheckEnds(0, true);
    log.CheckEnds(1, false);
    log.AddRows({Proxy("c", 3)});
    log.CheckBegins(2);
    log.CheckEnds(3, true);
    log.CheckEnds(-1, true);
    const ProxyRunLog::Changes second = log.Take();
    EXPECT_EQ(2u, second.first);
    EXPECT_EQ((std::vector<std::string>{"c"}), Addresses(second));
    EXPECT_EQ((std::vector<State>{State::Checking}), second.states);
    using Change = std::pair<std::size_t, State>;
    EXPECT_EQ((std::vector<Change>{{1, State::Offline}, {0, State::Alive}}), second.changed);

    const ProxyRunLog::Changes third = log.Take();
    EXPECT_EQ(3u, third.first);
    EXPECT_TRUE(third.added.empty());
    EXPECT_TRUE(third.changed.empty());

    log.SiteFailed("http://one/", "HTTP status 404");
    log.SiteFailed("http://two/", "Could not resolve host: two");
    EXPECT_EQ((std::vector<std::string>{"http://one/\n    HTTP status 404", "http://two/\n    Could not resolve host: two"}),
              log.Failures());
}

// A harvester adds rows, a checker follows it changing their states, and a
// reader looks all the while: what the reader pieces together is exactly
// what was reported.
TEST(ProxyRunLog, AReaderLookingWhileTheRunReportsLosesNothing) {
    constexpr int kRows = 3000;
    ProxyRunLog log;
    std::atomic<int> added{0};
    std::thread harvester([&] {
        for (int i = 0; i < kRows; i += 10) {
            std::vector<ProxyFields> group;
            for (int j = i; j < i + 10; ++j) group.push_back(Proxy("p" + std::to_string(j), j));
            log.AddRows(group);
            added = i + 10;
        }
    });
    std::thread checker([&] {
        for (int i = 0; i < kRows; ++i) {
            while (added.load() <= i) std::this_thread::yield();
            log.CheckBegins(i);
            log.CheckEnds(i, i % 3 == 0);
        }
    });
    std::vector<std::pair<std::string, State>> seen;
    auto look = [&] {
        ProxyRunLog::Changes c = log.Take();
        ASSERT_EQ(seen.size(), c.first);
        ASSERT_EQ(c.added.size(), c.states.size());
        for (auto& [row, state] : c.changed) {
            ASSERT_LT(row, seen.size());
            seen[row].second = state;
        }
        for (std::size_t i = 0; i < c.added.size(); ++i) seen.emplace_back(c.added[i].address, c.states[i]);
    };
    while (added.load() < kRows) look();
    harvester.join();
    checker.join();
    look();
    ASSERT_EQ(static_cast<std::size_t>(kRows), seen.size());
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ("p" + std::to_string(i), seen[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(i % 3 == 0 ? State::Alive : State::Offline, seen[static_cast<std::size_t>(i)].second) << i;
    }
}
