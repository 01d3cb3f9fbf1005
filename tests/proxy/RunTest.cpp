// A Proxy Catcher run against a fake sink and real peers on 127.0.0.1:
// list pages from a small HTTP server, proxies that answer (a listener),
// refuse (a closed port) or stay silent (a full accept queue).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "proxy/ProxyRun.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SilentPort.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ClosedPort;
using testsupport::HttpTestServer;
using testsupport::Listener;
using testsupport::LoopbackServer;
using testsupport::SilentPort;

// A list page as the kit's HTTP server answers it: held back for a while,
// or sent one byte every 100 ms.
HttpTestServer::Answer ListPage(std::string body, int delayMs = 0, bool trickle = false) {
    HttpTestServer::Answer answer = HttpTestServer::Page(std::move(body));
    answer.delayMs = delayMs;
    answer.trickleMs = trickle ? 100 : 0;
    return answer;
}

std::string Row(uint16_t port) {
    return "<tr><td>127.0.0.1</td><td>" + std::to_string(port) + "</td></tr>\n";
}

std::string Table(const std::vector<uint16_t>& ports) {
    std::string rows;
    for (uint16_t p : ports) rows += Row(p);
    return "<table>\n" + rows + "</table>\n";
}

ProxySiteRecord Site(const std::string& url) {
    ProxySiteRecord site;
    site.url = url;
    site.addressColumn = 0;
    site.portColumn = 1;
    site.cellLimit = 2;
    return site;
}

// What the run reported, in order, with the time of each report.
class FakeSink : public ProxyRunSink {
public:
    struct Event {
        char kind;  // 'R' rows, 'B' check begins, 'E' check ends
        int row;    // the first row of 'R'
        int count;  // rows of 'R'; 1 alive, 0 offline for 'E'
        Clock::time_point at;
    };

    explicit FakeSink(const ProxyRun* run = nullptr) : run_(run) {}

    void AddRows(const std::vector<ProxyFields>& rows) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ProxyFields& f : rows) addresses_.push_back(f.address);
        events_.push_back({'R', rows_, static_cast<int>(rows.size()), Clock::now()});
        rows_ += static_cast<int>(rows.size());
    }
    void CheckBegins(int row) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({'B', row, 0, Clock::now()});
        mostChecking_ = std::max(mostChecking_, ++checking_);
        if (run_) mostCounted_ = std::max(mostCounted_, run_->Counters().runningCheckers);
    }
    void CheckEnds(int row, bool alive) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({'E', row, alive ? 1 : 0, Clock::now()});
        --checking_;
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int Count(char kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.kind == kind; }));
    }
    // Index of the first event of this kind for this row; -1 when none.
    int IndexOf(char kind, int row) {
        std::vector<Event> all = Events();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == kind && all[i].row == row) return static_cast<int>(i);
        return -1;
    }
    // The result of each row's check, in row order ('-' none, 'A', 'O'),
    // and the rows whose checks began, sorted (the checks start in row
    // order, but on threads of their own: the first report may come from a
    // later one).
    std::string Results() {
        std::string out(static_cast<std::size_t>(rows_), '-');
        for (const Event& e : Events())
            if (e.kind == 'E') out[static_cast<std::size_t>(e.row)] = e.count ? 'A' : 'O';
        return out;
    }
    std::vector<int> Begun() {
        std::vector<int> out;
        for (const Event& e : Events())
            if (e.kind == 'B') out.push_back(e.row);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Addresses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return addresses_;
    }
    int MostChecking() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostChecking_;
    }
    int MostCounted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostCounted_;
    }

private:
    const ProxyRun* run_;
    std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> addresses_;
    int rows_ = 0, checking_ = 0, mostChecking_ = 0, mostCounted_ = 0;
};

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

std::vector<int> Iota(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

ProxyRunOptions Quick(int checkMs) {
    ProxyRunOptions options;
    options.fetch.connectTimeoutMs = 2000;
    options.check.maxSleeps = checkMs / options.check.sleepMs;
    return options;
}

void ExpectIdle(const ProxyRun& run) {
    const ProxyRunCounters c = run.Counters();
    EXPECT_EQ(0, c.runningHarvesters);
    EXPECT_EQ(0, c.runningDispatchers);
    EXPECT_EQ(0, c.runningCheckers);
}

// Proxies of a page read later are checked while the checks of the first
// page's proxies still run; every row is checked once.
TEST(ProxyRun, LateCandidatesAreCheckedWhileEarlierChecksRun) {
    SilentPort silent;
    ASSERT_TRUE(silent.ok());
    LoopbackServer alive("127.0.0.1", 0, nullptr, 16, false);
    HttpTestServer web;
    web.Set("/first", ListPage(Table({silent.port(), silent.port()})));
    web.Set("/second", ListPage(Table({alive.port(), ClosedPort()}), 400));
    auto sites = std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/first")), Site(web.Url("/second"))});

    ProxyRun run(sites, Quick(1500));
    FakeSink sink;
    run.Run(sink, StopToken());

    EXPECT_EQ("OOAO", sink.Results());
    EXPECT_EQ(Iota(4), sink.Begun());
    // The second page's rows came while row 0 was being checked.
    const int secondRows = sink.IndexOf('R', 2);
    ASSERT_GE(secondRows, 0);
    EXPECT_LT(sink.IndexOf('B', 0), secondRows);
    EXPECT_LT(secondRows, sink.IndexOf('E', 0));
    EXPECT_EQ(4, run.Counters().dispatchedRows);
    ExpectIdle(run);
}

// The harvester may end before the dispatch's first pass, and a check may
// find no thread: every row is still checked, once.
TEST(ProxyRun, AHarvestEndedBeforeTheDispatchAndChecksThatCannotStart) {
    LoopbackServer alive("127.0.0.1", 0, nullptr, 16, false);
    HttpTestServer web;
    web.Set("/one", ListPage(Table({alive.port(), ClosedPort(), alive.port()})));
    auto sites = std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/one"))});

    ProxyRunOptions options = Quick(1500);
    int calls = 0, refused = 0;  // the starter is called on the run's thread only
    options.startWorker = [&](std::function<void(const StopToken&)> work, StopToken token) {
        if (++calls == 1) {  // the harvester, to its end, before the dispatch begins
            work(token);
            return true;
        }
        if (calls % 2 == 0) {
            ++refused;
            return false;
        }
        return StartWorker(std::move(work), token);
    };
    ProxyRun run(sites, options);
    FakeSink sink;
    run.Run(sink, StopToken());

    EXPECT_EQ("AOA", sink.Results());
    EXPECT_EQ(Iota(3), sink.Begun());
    EXPECT_EQ(3, refused);
    ExpectIdle(run);
}

// Never more than eleven checks at once, and they do run side by side.
TEST(ProxyRun, ElevenChecksAtMost) {
    SilentPort silent;
    ASSERT_TRUE(silent.ok());
    HttpTestServer web;
    web.Set("/thirty", ListPage(Table(std::vector<uint16_t>(30, silent.port()))));
    auto sites = std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/thirty"))});

    ProxyRun run(sites, Quick(1500));
    FakeSink sink(&run);
    run.Run(sink, StopToken());

    EXPECT_EQ(std::string(30, 'O'), sink.Results());
    EXPECT_EQ(Iota(30), sink.Begun());
    EXPECT_LE(sink.MostCounted(), ProxyRun::kCheckerLimit + 1);
    EXPECT_LE(sink.MostChecking(), ProxyRun::kCheckerLimit + 1);
    EXPECT_GE(sink.MostChecking(), ProxyRun::kCheckerLimit);
    ExpectIdle(run);
}

// A proxy written [address]:port is checked over IPv6; the same port on
// the IPv4 loopback, where nobody listens, is not.
TEST(ProxyRun, BracketedCandidatesAreCheckedOverIPv6) {
    Listener alive("::1");
    ASSERT_TRUE(alive.ok()) << "no ::1 here";
    const uint16_t closed = ClosedPort("::1");
    HttpTestServer web;
    web.Set("/both", ListPage("<table><tr><td>[::1]:" + std::to_string(alive.port()) + "</td></tr><tr><td>[0:0::1]:" +
                      std::to_string(closed) + "</td></tr><tr><td>127.0.0.1:" + std::to_string(alive.port()) +
                      "</td></tr></table>"));
    ProxySiteRecord site = Site(web.Url("/both"));
    site.portColumn = -1;
    site.cellLimit = 1;
    ProxyRun run(std::make_shared<ProxySiteList>(ProxySiteList{site}), Quick(1500));
    FakeSink sink;
    run.Run(sink, StopToken());

    EXPECT_EQ("AOO", sink.Results());
    EXPECT_EQ((std::vector<std::string>{"::1", "::1", "127.0.0.1"}), sink.Addresses());
}

// A list server that keeps sending a few bytes a second passes the idle
// limit; the page's total time limit ends it, it adds no rows, and the
// harvest goes on with the next page.
TEST(ProxyRun, ATricklingPageEndsAtItsTotalTimeLimit) {
    EXPECT_GT(ProxyFetchOptions().totalTimeoutMs, 0);
    LoopbackServer alive("127.0.0.1", 0, nullptr, 16, false);
    HttpTestServer web;
    web.Set("/slow", ListPage(std::string(600, ' ') + Table({alive.port()}), 0, true));  // a minute of bytes
    web.Set("/next", ListPage(Table({alive.port()})));
    ProxyRunOptions options = Quick(1000);
    options.fetch.totalTimeoutMs = 1000;
    ProxyRun run(std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/slow")), Site(web.Url("/next"))}),
                 options);
    FakeSink sink;
    const auto began = Clock::now();
    run.Run(sink, StopToken());
    EXPECT_LT(Ms(Clock::now() - began), 10000);
    EXPECT_EQ(1, web.Requests("/next"));
    EXPECT_EQ("A", sink.Results());
}

// An allocation fails in the harvest (injected where the rows are handed
// over): the run ends as at a Break, says so once after the checks already
// begun have reported, and reads no further page.
TEST(ProxyRun, RunningOutOfMemoryEndsTheRunAndSaysSo) {
    struct FailingSink : FakeSink {
        void AddRows(const std::vector<ProxyFields>& rows) override {
            if (++adds == 2) throw std::bad_alloc();
            FakeSink::AddRows(rows);
        }
        void OutOfMemory() override { ++outOfMemory; }
        int adds = 0;
        std::atomic<int> outOfMemory{0};
    };
    LoopbackServer alive("127.0.0.1", 0, nullptr, 16, false);
    HttpTestServer web;
    web.Set("/list", ListPage(Table(std::vector<uint16_t>(40, alive.port()))));  // rows go over in groups of 16
    web.Set("/next", ListPage(Table({alive.port()})));
    ProxyRun run(std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/list")), Site(web.Url("/next"))}),
                 Quick(1000));
    FailingSink sink;
    run.Run(sink, StopToken());
    EXPECT_EQ(1, sink.outOfMemory.load());
    EXPECT_EQ(0, web.Requests("/next"));
    // The first group's rows stay; each check begun ended alive.
    const std::string results = sink.Results();
    EXPECT_EQ(16u, results.size());
    EXPECT_EQ(std::string::npos, results.find('O'));
    EXPECT_EQ(sink.Count('B'), sink.Count('E'));
    ExpectIdle(run);
}

// A first page of silent proxies, then one that trickles in and never ends
// in time.
struct Started {
    SilentPort silent;
    LoopbackServer alive{"127.0.0.1", 0, nullptr, 16, false};
    HttpTestServer web;
    std::shared_ptr<ProxySiteList> sites;

    explicit Started(int silentRows) {
        web.Set("/first", ListPage(Table(std::vector<uint16_t>(static_cast<std::size_t>(silentRows), silent.port()))));
        web.Set("/slow", ListPage(std::string(200, ' ') + Table({alive.port()}), 0, true));
        sites = std::make_shared<ProxySiteList>(ProxySiteList{Site(web.Url("/first")), Site(web.Url("/slow"))});
    }
};

// Break: the download under way ends and adds nothing, no check begins
// after it, and the checks under way run to their end and report.
TEST(ProxyRun, BreakEndsHarvestAndDispatchWhileChecksRunToTheirEnd) {
    Started s(2);
    ASSERT_TRUE(s.silent.ok());
    ProxyRun run(s.sites, Quick(2000));
    FakeSink sink;
    std::thread runner([&] { run.Run(sink, StopToken()); });

    ASSERT_TRUE(WaitUntil([&] { return sink.Count('B') == 2 && s.web.Requests("/slow") == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the download
    const auto broke = Clock::now();
    run.Break();
    // The harvest and the dispatch end on the break itself, while both
    // checks (2 s each) still wait: ended by the break, not by waiting.
    EXPECT_TRUE(WaitUntil([&] { return run.Counters().runningHarvesters == 0; }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return run.Counters().runningDispatchers == 0; }, 2000));
    EXPECT_EQ(2, run.Counters().runningCheckers);
    runner.join();

    EXPECT_EQ("OO", sink.Results());
    for (const FakeSink::Event& e : sink.Events()) {
        if (e.at > broke) {
            EXPECT_EQ('E', e.kind) << "row " << e.row;
        }
    }
    ExpectIdle(run);
}

// The run's stop: everything ends at once, checks waiting on silence
// included, and nothing is reported after it.
TEST(ProxyRun, StopEndsEverythingAtOnceAndNothingIsReportedAfter) {
    Started s(15);
    ASSERT_TRUE(s.silent.ok());
    ProxyRun run(s.sites);  // checks wait their full four seconds
    FakeSink sink;
    StopToken stop;
    Clock::time_point returned;
    std::thread runner([&] {
        run.Run(sink, stop);
        returned = Clock::now();
    });

    // Eleven checks wait and the dispatch waits for one to end: no report
    // is on its way while the stop comes.
    ASSERT_TRUE(WaitUntil([&] { return sink.Count('B') == ProxyRun::kCheckerLimit + 1 && s.web.Requests("/slow") == 1; },
                          5000));
    const auto stopped = Clock::now();
    stop.RequestStop();
    runner.join();

    // Back before a check waiting on silence could have ended by itself.
    const ProxyCheckTiming check;
    EXPECT_LT(Ms(returned - stopped), check.sleepMs * check.maxSleeps) << "the stop ended the waiting checks";
    EXPECT_EQ(0, sink.Count('E'));
    for (const FakeSink::Event& e : sink.Events()) EXPECT_LT(e.at, stopped) << e.kind << " row " << e.row;
    ExpectIdle(run);
}

}  // namespace
