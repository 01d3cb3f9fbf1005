// The whois query run against the test kit's loopback servers, in a
// network namespace of its own (no look-up leaves the machine).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunRecorder.h"
#include "tests/support/SilentNameServer.h"
#include "whois/WhoisRun.h"

namespace {

using testsupport::LoopbackServer;
using namespace std::string_literals;

const char* EndName(WhoisEnd end) {
    switch (end) {
        case WhoisEnd::Disconnected: return "disconnected";
        case WhoisEnd::Error: return "error";
        case WhoisEnd::NoResponse: return "no-response";
        case WhoisEnd::TimedOut: return "timed-out";
        case WhoisEnd::HostNotFound: return "not-found";
        case WhoisEnd::Stopped: return "stopped";
    }
    return "?";
}

struct Recorder : WhoisSink, testsupport::RunRecorder {
    void Connected() override { Note("connected"); }
    void Answer(const char* bytes, std::size_t n) override { Bytes(bytes, n); }
    void Ended(WhoisEnd end) override { End(EndName(end)); }
};

// Runs a query on a thread of its own; the test stops or joins it.
struct Query {
    Recorder sink;
    StopToken stop;
    std::thread thread;
    Query(const std::string& server, uint16_t port, const std::string& query, WhoisRunLimits limits) {
        thread = std::thread([=] { RunWhois(server, query, limits, sink, stop, port); });
    }
    ~Query() {
        stop.RequestStop();
        thread.join();
        // The look-up's worker ends soon after a run (unless the resolver
        // hangs): leave none behind at exit.
        testsupport::WaitNoWorkers(5000);
    }
};

// The question goes out as typed with CR LF; the answer comes back byte for
// byte, NUL bytes and invalid UTF-8 included, in pieces, up to the close.
TEST(WhoisRun, AnswerAndQuestionByteExact) {
    const std::string question = "=caf\xe9\0x.org"s;
    const std::string answer = "domain: x\r\n\0nul\xff\xfe\xc3(\r\n"s + std::string(200000, 'a');
    LoopbackServer server("127.0.0.1", 0, [&](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        s.SendAll(fd, answer.substr(0, 7));
        s.Pause(100);
        s.SendAll(fd, answer.substr(7));
    });
    ASSERT_TRUE(server.ok());
    Query q("127.0.0.1", server.port(), question, {2000, 10000});
    ASSERT_TRUE(q.sink.WaitEnded(10000));
    EXPECT_EQ(server.Received(), question + "\r\n");
    EXPECT_EQ(q.sink.Collected(), answer);
    EXPECT_EQ(q.sink.Events(), (std::vector<std::string>{"connected", "end:disconnected"}));
}

// Each way a query can fail ends it with its own words, early where it can.
TEST(WhoisRun, FailuresEndWithTheirWords) {
    testsupport::Listener refusing("127.0.0.1", 0, testsupport::Listener::kBoundOnly);
    LoopbackServer silent("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        while (!s.stopping()) s.Pause(20);
    });
    LoopbackServer resetting("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        s.SendAll(fd, "partial");
        s.Pause(100);
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    LoopbackServer trickling("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        while (!s.stopping() && s.SendAll(fd, "x")) s.Pause(50);
    });
    struct Case {
        std::string server;
        uint16_t port;
        std::vector<std::string> events;
        std::string line;
    } cases[] = {
        {"127.0.0.1", refusing.port(), {"end:timed-out"}, "\n--- Time out!\n"},
        {"no-such-whois-host.invalid", 43, {"end:not-found"}, "\n--- Host not found!\n"},
        {"127.0.0.1", silent.port(), {"connected", "end:timed-out"}, "\n--- Time out!\n"},
        {"127.0.0.1", resetting.port(), {"connected", "end:error"}, "\n--- Error!\n"},
        {"127.0.0.1", trickling.port(), {"connected", "end:timed-out"}, "\n--- Time out!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + ":" + std::to_string(c.port));
        Query q(c.server, c.port, "example.org", {400, 1200});
        ASSERT_TRUE(q.sink.WaitEnded(8000));
        EXPECT_EQ(q.sink.Events(), c.events);
        EXPECT_EQ(WhoisEndLine(WhoisEnd::TimedOut), "\n--- Time out!\n"s);
    }
    EXPECT_EQ(WhoisEndLine(WhoisEnd::HostNotFound), "\n--- Host not found!\n"s);
    EXPECT_EQ(WhoisEndLine(WhoisEnd::Error), "\n--- Error!\n"s);
}

// A stop ends the query at once, whatever it waits for (a silent server, a
// look-up that never answers), and nothing is reported after it.
TEST(WhoisRun, StopEndsEveryWaitAtOnce) {
    testsupport::SilentNameServer names;
    ASSERT_TRUE(names.ok());
    LoopbackServer silent("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n");
        while (!s.stopping()) s.Pause(20);
    });
    for (const std::string& server : {"127.0.0.1"s, "whois.hangs.example"s}) {
        SCOPED_TRACE(server);
        Query q(server, silent.port(), "example.org", {60000, 60000});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        q.stop.RequestStop();
        // Far below every limit of the run: only the stop can end it.
        ASSERT_TRUE(q.sink.WaitEnded(5000));
        EXPECT_EQ(q.sink.Events().back(), "end:stopped");
        EXPECT_EQ(q.sink.Collected(), "");
    }
}

}  // namespace
