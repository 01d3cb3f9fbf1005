// The TCP Send session run against the test kit's loopback servers, in a
// network namespace of its own (no look-up leaves the machine).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tcpsend/TcpSessionRun.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunRecorder.h"

namespace {

using testsupport::LoopbackServer;
using namespace std::string_literals;

const char* EndName(TcpSessionEnd end) {
    switch (end) {
        case TcpSessionEnd::HostNotFound: return "not-found";
        case TcpSessionEnd::CannotConnect: return "cannot-connect";
        case TcpSessionEnd::ClosedByPeer: return "closed";
        case TcpSessionEnd::Reset: return "reset";
        case TcpSessionEnd::Stopped: return "stopped";
    }
    return "?";
}

struct Recorder : TcpSessionSink, testsupport::RunRecorder {
    void Connected(const IpAddress& peer) override { Note("connected " + peer.Text()); }
    void Received(const char* bytes, std::size_t n) override { Bytes(bytes, n); }
    void SendEnded(bool done) override { Note(done ? "sent" : "send-timed-out"); }
    void Ended(TcpSessionEnd end) override { End(EndName(end)); }
};

struct Session {
    Recorder sink;
    TcpSessionInput input;
    StopToken stop;
    std::thread thread;
    Session(const std::string& host, uint16_t port, int sendWaitMs = 10000) {
        thread = std::thread([=] { RunTcpSession(host, port, input, sendWaitMs, sink, stop, 5000); });
    }
    ~Session() {
        stop.RequestStop();
        thread.join();
        // The look-up's worker ends soon after a run (unless the resolver
        // hangs): leave none behind at exit.
        testsupport::WaitNoWorkers(5000);
    }
};

// Echoes until the peer's end of stream, then closes.
void Echo(int fd, LoopbackServer& server) {
    char buf[65536];
    while (server.WaitReadable(fd, 10000)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        server.Record(buf, static_cast<std::size_t>(n));
        if (!server.SendAll(fd, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
}

// Bytes go out and come back exactly, NUL bytes and invalid UTF-8
// included, over both families; the end of input reaches the peer as an end
// of stream, and its close ends the session.
TEST(TcpSessionRun, EchoByteExactThenEndOfInput) {
    const std::string first = "GET / HTTP/1.0\r\n\r\n"s;
    const std::string second = "\0\xff\xfe\xc3(tail"s + std::string(300000, 'z');
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        LoopbackServer server(address, 0, Echo);
        ASSERT_TRUE(server.ok());
        Session s(address, server.port());
        s.input.Send(first);
        s.input.Send(second);
        s.input.EndInput();
        ASSERT_TRUE(s.sink.WaitEnded(10000));
        EXPECT_EQ(server.Received(), first + second);
        EXPECT_EQ(s.sink.Collected(), first + second);
        EXPECT_EQ(s.sink.Events(),
                  (std::vector<std::string>{"connected " + std::string(address), "sent", "sent", "end:closed"}));
    }
}

// A refused port, a name that does not resolve and a reset each end the
// session with their own words; a reset is an error, not the peer's close.
TEST(TcpSessionRun, FailuresEndWithTheirWords) {
    testsupport::Listener refusing("127.0.0.1", 0, testsupport::Listener::kBoundOnly);
    LoopbackServer resetting("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.SendAll(fd, "hello\r\n");
        s.Pause(100);
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    struct Case {
        std::string host;
        uint16_t port;
        std::string end, received, line;
    } cases[] = {
        {"127.0.0.1", refusing.port(), "end:cannot-connect", "", "\n--- Cannot connect!\n"},
        {"no-such-host.invalid", 80, "end:not-found", "", "\n--- Host not found!\n"},
        {"127.0.0.1", resetting.port(), "end:reset", "hello\r\n", "\n--- Error!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        Session s(c.host, c.port);
        ASSERT_TRUE(s.sink.WaitEnded(8000));
        EXPECT_EQ(s.sink.Events().back(), c.end);
        EXPECT_EQ(s.sink.Collected(), c.received);
    }
    EXPECT_EQ(TcpSessionEndLine(TcpSessionEnd::Reset), "\n--- Error!\n"s);
    EXPECT_EQ(TcpSessionEndLine(TcpSessionEnd::ClosedByPeer), "\n--- Disconnected by server!\n"s);
    EXPECT_EQ(TcpSessionEndLine(TcpSessionEnd::HostNotFound), "\n--- Host not found!\n"s);
}

// A send the peer never takes ends at the send wait and the connection
// stays; a stop then ends the session at once with nothing after it.
TEST(TcpSessionRun, SendTimesOutAndStopEndsTheSession) {
    LoopbackServer sleeping("127.0.0.1", 0, [](int, LoopbackServer& s) {
        while (!s.stopping()) s.Pause(20);
    });
    Session s("127.0.0.1", sleeping.port(), 300);
    s.input.Send(std::string(64 * 1024 * 1024, 'x'));
    for (int i = 0; i < 200 && s.sink.Events().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(s.sink.Events(), (std::vector<std::string>{"connected 127.0.0.1", "send-timed-out"}));
    s.stop.RequestStop();
    ASSERT_TRUE(s.sink.WaitEnded(5000));
    EXPECT_EQ(s.sink.Events().back(), "end:stopped");
}

}  // namespace
