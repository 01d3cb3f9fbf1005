// The scan run without a display: a recording sink, real peers on
// 127.0.0.1 (listeners that never accept, ports that refuse, ports that
// never answer) and ss as the judge of the sockets in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portscan/ScanRun.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SilentPort.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

class RecordingSink : public ScanSink {
public:
    struct Probe {
        int index = -1;
        int port = 0;
        Clock::time_point begun, ended;
        bool hasEnded = false;
        PortState state = PortState::Offline;
        PortAnswer answer = PortAnswer::Silent;
        int endings = 0;
    };

    void AddressNotFound() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++notFound_;
    }
    void ProbeBegun(int index, int port) override {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(port);
        Probe& p = probes_[index];
        p.index = index;
        p.port = port;
        p.begun = Clock::now();
        maxActive_ = std::max(maxActive_, ++active_);
        ++changes_;
    }
    void ProbeAnswered(int index, int port, PortState state, PortAnswer answer) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            probes_[index].answer = answer;
        }
        ProbeEnded(index, port, state);
    }
    void ProbeEnded(int index, int port, PortState state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Probe& p = probes_[index];
        EXPECT_EQ(p.port, port) << "ended a probe that did not begin: " << index;
        p.ended = Clock::now();
        p.hasEnded = true;
        p.state = state;
        ++p.endings;
        --active_;
        ++changes_;
    }

    std::vector<int> Order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }
    std::map<int, Probe> Probes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return probes_;
    }
    int MaxActive() {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxActive_;
    }
    int NotFound() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notFound_;
    }
    // Probes begun or ended so far.
    int Changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }

private:
    std::mutex mutex_;
    std::vector<int> order_;
    std::map<int, Probe> probes_;
    int active_ = 0, maxActive_ = 0, notFound_ = 0, changes_ = 0;
};

// A listener that never accepts: the kernel completes the handshake into
// its backlog, so a probe finds it open.
std::unique_ptr<testsupport::LoopbackServer> OpenPort() {
    return std::make_unique<testsupport::LoopbackServer>("127.0.0.1", 0, nullptr, 64, false);
}

// A port of 127.0.0.1 that answers with a reset: listened on once, closed.
uint16_t RefusingPort() { return OpenPort()->port(); }

// Sockets of this machine in SYN-SENT towards 127.0.0.1 on one of `ports`,
// in the words of ss.
int SynSentTo(const std::set<int>& ports) {
    std::istringstream out(testsupport::ShellOutput("ss -Htn state syn-sent dst 127.0.0.1 2>/dev/null"));
    int count = 0;
    std::string line;
    while (std::getline(out, line)) {
        // "0 1 127.0.0.1:41234 127.0.0.1:3000": the peer is the last field.
        const std::size_t colon = line.find_last_of(':');
        if (colon == std::string::npos) continue;
        count += ports.count(std::atoi(line.c_str() + colon + 1)) > 0;
    }
    return count;
}

TEST(ScanRun, EachPortGetsItsFinalStateInListOrder) {
    auto open = OpenPort();
    testsupport::SilentPort silent;
    ASSERT_TRUE(open->ok() && silent.ok());
    const int refused = RefusingPort();
    // The last entry names the open port beyond 16 bits: never tried at its
    // value modulo 65536.
    const std::vector<int> ports = {silent.port(), open->port(), refused, open->port() + 65536};

    RecordingSink sink;
    StopToken stop;
    const auto start = Clock::now();
    RunScan("127.0.0.1", ports, sink, stop);
    const auto end = Clock::now();

    EXPECT_EQ(sink.Order(), ports);
    EXPECT_EQ(sink.NotFound(), 0);
    std::map<int, RecordingSink::Probe> probes = sink.Probes();
    ASSERT_EQ(probes.size(), ports.size());
    const PortState expected[] = {PortState::Offline, PortState::Alive, PortState::Offline, PortState::Offline};
    const PortAnswer answers[] = {PortAnswer::Silent, PortAnswer::Open, PortAnswer::Refused, PortAnswer::Silent};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(probes[i].index, i);
        EXPECT_EQ(probes[i].endings, 1);
        EXPECT_EQ(probes[i].state, expected[i]);
        EXPECT_EQ(probes[i].answer, answers[i]);
    }
    // A number beyond 16 bits is never tried and a refusal ends its probe
    // at once: both end before the silent port's wait runs out, which takes
    // the whole wait.
    const int waitMs = ScanOptions{}.waitMs;
    EXPECT_LT(probes[3].ended, probes[0].ended) << "a number beyond 16 bits is never tried";
    EXPECT_LT(probes[2].ended, probes[0].ended);
    EXPECT_LT(MsBetween(probes[2].begun, probes[2].ended), waitMs);
    EXPECT_GE(MsBetween(probes[0].begun, probes[0].ended), 5000);
    EXPECT_GE(MsBetween(start, end), 5000);  // the run waited for its last probe
}

// Ports of 127.0.0.1 that never answer, and their numbers.
struct SilentPorts {
    explicit SilentPorts(int count) {
        for (int i = 0; i < count; ++i) {
            held.push_back(std::make_unique<testsupport::SilentPort>());
            ok = ok && held.back()->ok();
            list.push_back(held.back()->port());
            set.insert(held.back()->port());
        }
    }
    std::vector<std::unique_ptr<testsupport::SilentPort>> held;
    std::vector<int> list;
    std::set<int> set;
    bool ok = true;
};

TEST(ScanRun, NeverMoreProbesAtOnceThanAllowed) {
    // Every probe waits its whole time, so probes pile up to the limit; a
    // short wait lets waves follow one another.
    SilentPorts silent(80);
    ASSERT_TRUE(silent.ok);
    ScanOptions options;
    options.waitMs = 800;
    ASSERT_EQ(options.maxProbes, 11);

    RecordingSink sink;
    StopToken stop;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        RunScan("127.0.0.1", silent.list, sink, stop, options);
        ended = true;
    });
    // The sockets in flight across three waves. ss reads the table
    // while it changes, so a dump during which a probe ended and the next
    // began may list both sockets: only dumps during which no probe began
    // or ended count (a probe begins before its socket exists and ends
    // after it is closed).
    // Watched for at least two seconds, and on (while the scan lasts) until
    // five dumps counted: a loaded machine only takes longer.
    int maxInFlight = 0, samples = 0;
    const auto watchUntil = Clock::now() + std::chrono::milliseconds(2000);
    while (!ended && (Clock::now() < watchUntil || samples < 5)) {
        const int before = sink.Changes();
        const int inFlight = SynSentTo(silent.set);
        if (sink.Changes() != before) continue;
        maxInFlight = std::max(maxInFlight, inFlight);
        ++samples;
    }
    stop.RequestStop();
    run.join();
    EXPECT_GE(samples, 5);
    EXPECT_LE(maxInFlight, 11);
    EXPECT_GE(maxInFlight, 10);  // they did run side by side
    EXPECT_EQ(sink.MaxActive(), 11);
    EXPECT_GT(sink.Probes().size(), 22u) << "waves followed one another";
}

TEST(ScanRun, StopEndsTheWaitingProbesAtOnceAndBeginsNoMore) {
    SilentPorts silent(30);
    ASSERT_TRUE(silent.ok);
    RecordingSink sink;
    StopToken stop;
    std::thread run([&] { RunScan("127.0.0.1", silent.list, sink, stop); });
    // The first wave waits its 5 s.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (SynSentTo(silent.set) < 11 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped = Clock::now();
    stop.RequestStop();
    run.join();
    EXPECT_EQ(SynSentTo(silent.set), 0) << "a probe's socket outlived the run";

    // The stop woke every waiting probe: each ended after the stop, as
    // stopped, before its own wait could run out.
    const int waitMs = ScanOptions{}.waitMs;
    std::map<int, RecordingSink::Probe> probes = sink.Probes();
    ASSERT_EQ(probes.size(), 11u) << "ports after the stop were begun";
    for (const auto& [index, probe] : probes) {
        SCOPED_TRACE("entry " + std::to_string(index));
        EXPECT_EQ(probe.port, silent.list[index]);
        EXPECT_EQ(probe.endings, 1);
        EXPECT_EQ(probe.state, PortState::Stopped);
        EXPECT_GE(probe.ended, stopped);
        EXPECT_LT(MsBetween(probe.begun, probe.ended), waitMs) << "the stop woke every waiting probe";
    }
}

// nmap -sT's verdict on each of `ports` of 127.0.0.1: "open", "closed",
// "filtered".
std::map<int, std::string> NmapVerdicts(const std::vector<int>& ports) {
    std::string list;
    for (int p : ports) list += (list.empty() ? "" : ",") + std::to_string(p);
    const std::string out =
        testsupport::ShellOutput("nmap -sT -Pn -n --max-retries 1 -p " + list + " 127.0.0.1 -oG - 2>/dev/null");
    std::map<int, std::string> verdicts;
    // "Ports: 80/open/tcp//http///, 81/closed/tcp/////"
    std::size_t at = out.find("Ports: ");
    if (at == std::string::npos) return verdicts;
    std::istringstream in(out.substr(at + 7));
    for (std::string item; std::getline(in, item, ',');) {
        int port = 0;
        char state[32] = "";
        if (std::sscanf(item.c_str(), " %d/%31[^/]", &port, state) == 2) verdicts[port] = state;
    }
    return verdicts;
}

TEST(ScanRun, TheFastPaceTellsOpenRefusedAndSilentPortsAsNmapDoes) {
    auto open = OpenPort();
    SilentPorts silent(6);
    ASSERT_TRUE(open->ok() && silent.ok);
    std::vector<int> ports = silent.list;
    ports.insert(ports.begin() + 2, open->port());
    ports.push_back(RefusingPort());
    ports.push_back(RefusingPort());

    RecordingSink sink;
    StopToken stop;
    ScanOptions fast;
    fast.fast = true;
    RunScan("127.0.0.1", ports, sink, stop, fast);

    EXPECT_EQ(sink.Order(), ports);
    const std::map<int, std::string> judge = NmapVerdicts(ports);
    ASSERT_EQ(judge.size(), ports.size());
    const std::map<PortAnswer, std::string> words = {
        {PortAnswer::Open, "open"}, {PortAnswer::Refused, "closed"}, {PortAnswer::Silent, "filtered"}};
    std::map<int, RecordingSink::Probe> probes = sink.Probes();
    ASSERT_EQ(probes.size(), ports.size());
    for (const auto& [index, probe] : probes) {
        SCOPED_TRACE("port " + std::to_string(probe.port));
        EXPECT_EQ(probe.endings, 1);
        EXPECT_EQ(words.at(probe.answer), judge.at(probe.port));
        EXPECT_EQ(probe.state, probe.answer == PortAnswer::Open ? PortState::Alive : PortState::Offline);
    }
}

TEST(ScanRun, TheFastWaitFollowsTheRoundTripWithinItsBounds) {
    const struct {
        double srttUs, rttvarUs;
        int ms;
    } cases[] = {{50, 25, kFastMinWaitMs}, {300000, 50000, 500}, {2000000, 1000000, kFastMaxWaitMs}};
    for (const auto& c : cases) EXPECT_EQ(FastWaitMs(c.srttUs, c.rttvarUs), c.ms) << c.srttUs;
}

TEST(ScanRun, AnAddressThatDoesNotResolveTriesNoPort) {
    RecordingSink sink;
    StopToken stop;
    RunScan("", {80, 443}, sink, stop);
    EXPECT_EQ(sink.NotFound(), 1);
    EXPECT_TRUE(sink.Order().empty());
}

}  // namespace
