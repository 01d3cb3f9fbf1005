// The TCP Send page driven through its real controls in the real main
// window. The binary runs in a network namespace of its own; its peers are
// small servers of this test on 127.0.0.1.
#include <gtest/gtest.h>
#include <wx/listbook.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/MainFrame.h"
#include "app/Text.h"
#include "sys/Worker.h"
#include "tcpsend/TcpSendPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Listener.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SilentNameServer.h"

namespace {

using testsupport::LoopbackServer;
using namespace std::string_literals;

// The page under test: the main window's, or one a test builds with
// options of its own.
TcpSendPage* page = nullptr;
TcpSendPage* Page() { return page; }

void UsePageWith(const TcpSendPageOptions& options) {
    page = new TcpSendPage(guitest::Frame(), options);
    page->Hide();
}
wxString Output() { return Page()->Output()->GetValue(); }

void Connect(const std::string& host, const std::string& port) {
    Page()->AddressField()->SetValue(host);
    Page()->PortField()->SetValue(port);
    guitest::Click(Page()->ConnectButton());
}

bool WaitConnected() {
    return guitest::WaitUntil([] {
        return Page()->IsConnected() && Page()->ConnectButton()->GetLabel() == "Close" &&
               Page()->SendButton()->IsEnabled();
    });
}

bool Idle() {
    return !Page()->HasSocket() && Page()->ConnectButton()->GetLabel() == "Connect" &&
           !Page()->SendButton()->IsEnabled();
}

void Send(const std::string& text, int ending) {
    Page()->Input()->SetValue(ToWx(text));
    Page()->LineEndingChoice()->SetSelection(ending);
    guitest::Click(Page()->SendButton());
}

// Records what arrives and sends it back.
// Echoes until the peer closes or the server stops: a test may leave the
// connection idle while it waits for a look-up that never answers, which
// the system resolver gives up only after its retries (far longer than
// 20 s under the sanitizers on a busy machine).
void Echo(int fd, LoopbackServer& server) {
    char buf[65536];
    while (server.WaitReadable(fd, 10 * 60 * 1000)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        server.Record(buf, static_cast<std::size_t>(n));
        if (!server.SendAll(fd, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
}

// Send buffers in this test's network namespace stay small (64 KB at most),
// so that a large send needs many writes, as it does towards a slow peer on
// a real network. Never changed outside a namespace of our own.
void LimitSendBuffers() {
    std::string own = testsupport::ShellOutput("readlink /proc/self/ns/net");
    std::string initial = testsupport::ShellOutput("readlink /proc/1/ns/net");
    ASSERT_FALSE(own.empty());
    ASSERT_NE(own, initial) << "run through with-display.sh --netns";
    ASSERT_EQ(testsupport::RunShell("echo '4096 16384 65536' > /proc/sys/net/ipv4/tcp_wmem"), 0);
    // six.tarvelo.test of the test's hosts file.
    ASSERT_EQ(testsupport::RunShell("ip -6 addr replace fd00:7a::2/128 dev lo nodad"), 0);
}

class TcpSendPageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { LimitSendBuffers(); }

    void SetUp() override {
        page = guitest::Page<TcpSendPage>();
        ASSERT_NE(Page(), nullptr);
        if (Page()->HasSocket()) guitest::Click(Page()->ConnectButton());
        ASSERT_TRUE(Idle());
    }
    void TearDown() override {
        if (Page()->HasSocket()) guitest::Click(Page()->ConnectButton());
        EXPECT_TRUE(Idle());
        if (page != guitest::Page<TcpSendPage>()) page->Destroy();
        page = guitest::Page<TcpSendPage>();
    }
};

TEST_F(TcpSendPageTest, ControlsAtStart) {
    EXPECT_EQ(Page()->PortField()->GetValue(), "80");
    EXPECT_EQ(Page()->ConnectButton()->GetId(), 10001);
    EXPECT_EQ(Page()->SendButton()->GetId(), 10002);
    EXPECT_EQ(Page()->SendButton()->GetLabel(), "Send Data");
    ASSERT_EQ(Page()->LineEndingChoice()->GetCount(), 5u);
    const char* items[] = {"CR-LF", "LF", "CR", "LF-CR", "NULL"};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(Page()->LineEndingChoice()->GetString(i), items[i]);
    EXPECT_EQ(Page()->LineEndingChoice()->GetSelection(), 0);
    EXPECT_EQ(Page()->Input()->GetToolTipText(), "Input window to send data");
}

wxString TryingLine(const std::string& host, const std::string& port) {
    return ToWx("--- Trying to connect \"" + host + "\" port:" + port + "\n");
}

// A port of 127.0.0.1 where nothing listens: a bound socket that never
// listens keeps the port from being handed out meanwhile.
struct RefusingPort : testsupport::Listener {
    RefusingPort() : testsupport::Listener("127.0.0.1", 0, kBoundOnly) {}
    std::string Port() const { return std::to_string(port()); }
};

// An attempt that cannot succeed is said in one line and the page is idle
// again: a port where nothing listens and a name that does not resolve (no name server answers in
// this namespace). Send Data stays disabled while trying.
TEST_F(TcpSendPageTest, RefusedPortAndUnknownNameEndInOneLine) {
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), "0");
    struct Case {
        std::string host, port, shown, line;
    } cases[] = {
        {"127.0.0.1", refusing.Port(), refusing.Port(), "\n--- Cannot connect!\n"},
        {"no-such-host.invalid", "80", "80", "\n--- Host not found!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + c.port);
        Page()->Output()->SetValue("old");
        Connect(c.host, c.port);
        EXPECT_EQ(Output(), TryingLine(c.host, c.shown));
        EXPECT_TRUE(Page()->HasSocket());
        EXPECT_FALSE(Page()->SendButton()->IsEnabled());
        guitest::Click(Page()->SendButton());  // does nothing
        ASSERT_TRUE(guitest::WaitUntil(Idle, 5000));
        EXPECT_EQ(Output(), TryingLine(c.host, c.shown) + ToWx(c.line));
    }
}

// A port text that names no port (letters, 0, above 65535) is refused with
// a line that names it: nothing is tried, at that number or modulo 65536.
TEST_F(TcpSendPageTest, PortsOutsideTheRangeAreRefused) {
    LoopbackServer server("127.0.0.1", 0, Echo);
    ASSERT_TRUE(server.ok());
    for (const std::string& typed : {"abc"s, "0"s, "65536"s, std::to_string(65536 + server.port())}) {
        SCOPED_TRACE(typed);
        Page()->Output()->SetValue("old");
        Connect("127.0.0.1", typed);
        EXPECT_EQ(Output(), "--- Port \"" + typed + "\" is not a port: use 1 to 65535!\n");
        EXPECT_TRUE(Idle());
    }
    guitest::Pump(200);
    EXPECT_EQ(server.Connections(), 0);
}

// While the name server never answers, the window keeps answering: the
// click returns at once and the page stays trying with the trying line
// only, until a second click abandons the look-up. Its late answer (the
// resolver gives up after about 10 s) is dropped: the page, connected
// elsewhere meanwhile, keeps its connection and its output.
TEST_F(TcpSendPageTest, LookupThatNeverAnswersLeavesTheWindowAnswering) {
    testsupport::SilentNameServer names;
    ASSERT_TRUE(names.ok());
    LoopbackServer server("127.0.0.1", 0, Echo);
    ASSERT_TRUE(server.ok());

    const long long answeredMs = guitest::MsUntilPostedCallRuns([] { Connect("hangs.example", "80"); });
    // The resolver asks again only after 5 s: a window that waited for it
    // would run the posted call that late, not well before.
    EXPECT_GE(answeredMs, 0);
    EXPECT_LT(answeredMs, 2500);
    EXPECT_TRUE(guitest::WaitUntil([&names] { return names.Queries() > 0; }));
    guitest::Pump(300);
    EXPECT_TRUE(Page()->HasSocket());
    EXPECT_FALSE(Page()->IsConnected());
    EXPECT_EQ(Page()->ConnectButton()->GetLabel(), "Connect");
    EXPECT_FALSE(Page()->SendButton()->IsEnabled());
    EXPECT_EQ(Output(), TryingLine("hangs.example", "80"));

    guitest::Click(Page()->ConnectButton());
    EXPECT_EQ(Output(), TryingLine("hangs.example", "80") + "--- Disconnected!\n");
    EXPECT_TRUE(Idle());

    Connect("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(WaitConnected());
    const wxString connected = Output();
    // The session's own run, and the abandoned look-up.
    EXPECT_GT(LiveWorkers(), 1) << "the abandoned look-up ended early: nothing tested";
    ASSERT_TRUE(guitest::WaitUntil([] { return LiveWorkers() <= 1; }, 60000));
    guitest::Pump(300);
    EXPECT_EQ(Output(), connected);
    EXPECT_TRUE(Page()->IsConnected());
}

// Every line ending, as bytes on the wire; the echo comes back into the output with the zero bytes shown.
TEST_F(TcpSendPageTest, LineEndingsOnTheWireAndTheEcho) {
    LoopbackServer server("127.0.0.1", 0, Echo);
    ASSERT_TRUE(server.ok());
    const std::string typed = std::to_string(server.port());
    Connect("127.0.0.1", typed);
    EXPECT_EQ(Output(), "--- Trying to connect \"127.0.0.1\" port:" + typed + "\n");
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(Output(), "--- Trying to connect \"127.0.0.1\" port:" + typed + "\n\n--- Connected!\n");

    const std::string request = "GET / HTTP/1.0\n\n";
    const std::pair<int, std::string> cases[] = {
        {0, "GET / HTTP/1.0\r\n\r\n"}, {1, "GET / HTTP/1.0\n\n"},       {2, "GET / HTTP/1.0\r\r"},
        {3, "GET / HTTP/1.0\n\r\n\r"}, {4, "GET / HTTP/1.0\0\0"s},
    };
    for (const auto& [ending, wire] : cases) {
        SCOPED_TRACE(ending);
        server.ClearReceived();
        Send(request, ending);
        EXPECT_TRUE(guitest::WaitUntil([&] { return server.Received().size() >= wire.size(); }));
        EXPECT_EQ(server.Received(), wire);
        EXPECT_TRUE(guitest::WaitUntil([] { return Page()->SendButton()->IsEnabled(); }));
        // The input is kept.
        EXPECT_EQ(Page()->Input()->GetValue(), request);
    }
    // No ending is added to a text without a line break.
    for (int ending = 0; ending < 5; ++ending) {
        server.ClearReceived();
        Send("abc", ending);
        EXPECT_TRUE(guitest::WaitUntil([&] { return server.Received().size() >= 3; }));
        guitest::Pump(30);
        EXPECT_EQ(server.Received(), "abc") << ending;
    }
    // The last echoes are in the output, zero bytes as visible marks.
    const wxString nul(wxUniChar(0x2400));
    const wxString tail = "GET / HTTP/1.0" + nul + nul + "abcabcabcabcabc";
    EXPECT_TRUE(guitest::WaitUntil([&] { return Output().EndsWith(tail); })) << Output().Right(60);

    guitest::Click(Page()->ConnectButton());
    EXPECT_TRUE(Output().EndsWith(tail + "--- Disconnected!\n"));
    EXPECT_TRUE(Idle());
}

// A server that greets and closes at once: the greeting is shown whole,
// then the disconnect line. In the same read a Latin-1 byte stands beside
// valid UTF-8: each character is read on its own. A zero byte is shown,
// and a character cut off by the close is shown as Latin-1.
TEST_F(TcpSendPageTest, GreetingThenClose) {
    LoopbackServer server("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        s.SendAll(fd, "220 M\xfcller ready, caf\xc3\xa9\r\n\0after the zero\r\n\xe2\x82"s);
    });
    ASSERT_TRUE(server.ok());
    const std::string port = std::to_string(server.port());
    Connect("127.0.0.1", port);
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->HasSocket(); }));
    wxString expected = "--- Trying to connect \"127.0.0.1\" port:" + port + "\n\n--- Connected!\n" +
                        wxString::FromUTF8("220 Müller ready, café\r\n") + wxString(wxUniChar(0x2400)) +
                        "after the zero\r\n" + wxString::FromUTF8("\xc3\xa2\xc2\x82") +
                        "\n--- Disconnected by server!\n";
    EXPECT_EQ(Output(), expected);
    EXPECT_TRUE(Idle());
}

// 1 MB handed to a reader that takes it slowly through a small window
// arrives whole and in order; Send Data stays disabled until all is taken.
TEST_F(TcpSendPageTest, OneMegabyteArrivesWholeAtASlowReader) {
    LoopbackServer server("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        int small = 32768;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        char buf[8192];
        while (s.WaitReadable(fd, 20000)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return;
            s.Record(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(server.ok());
    Connect("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(WaitConnected());

    std::string megabyte;
    for (int i = 0; megabyte.size() < 1024 * 1024; ++i) megabyte += "line " + std::to_string(i) + "\n";
    Send(megabyte, 1);
    EXPECT_TRUE(Page()->IsSending()) << "the socket took everything at once: nothing tested";
    EXPECT_FALSE(Page()->SendButton()->IsEnabled());
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->IsSending(); }, 60000));
    EXPECT_TRUE(Page()->SendButton()->IsEnabled());
    EXPECT_TRUE(guitest::WaitUntil([&] { return server.Received().size() >= megabyte.size(); }, 10000));
    EXPECT_TRUE(server.Received() == megabyte) << server.Received().size();
    EXPECT_FALSE(Output().Contains("Time Out"));
}

// A server that takes nothing: the send ends with the time-out line after
// the (shortened) wait, the connection stays open and Send Data usable.
TEST_F(TcpSendPageTest, SendTheServerNeverTakesTimesOut) {
    LoopbackServer server("127.0.0.1", 0, [](int fd, LoopbackServer& s) {
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        while (!s.stopping()) s.Pause(50);
    });
    ASSERT_TRUE(server.ok());
    UsePageWith({500});
    Connect("127.0.0.1", std::to_string(server.port()));
    ASSERT_TRUE(WaitConnected());
    Send(std::string(1024 * 1024, 'x'), 1);
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->SendButton()->IsEnabled(); }, 10000));
    EXPECT_TRUE(Output().EndsWith("\n--- Connected!\n\n--- Time Out when send data!\n")) << Output();
    EXPECT_TRUE(Page()->IsConnected());
    Page()->Input()->Clear();
}

// The family of the peer a server's handler sees.
int PeerFamily(int fd) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 ? a.ss_family : -1;
}

// An IPv6 literal, bracketed or not, and a name with IPv6 addresses only
// connect over IPv6; a name with addresses of both families connects over
// IPv4 (its server listens on 127.0.0.1 only). The names come
// from the test's hosts file.
TEST_F(TcpSendPageTest, Ipv6LiteralsAndNamesConnectOverIpv6) {
    std::atomic<int> family{0};
    auto greet = [&family](int fd, LoopbackServer& s) {
        family = PeerFamily(fd);
        s.SendAll(fd, "hello\r\n");
    };
    LoopbackServer loopback6("::1", 0, greet);
    LoopbackServer six("fd00:7a::2", 0, greet);
    LoopbackServer four("127.0.0.1", 0, greet);
    ASSERT_TRUE(loopback6.ok());
    ASSERT_TRUE(six.ok());
    ASSERT_TRUE(four.ok());
    struct Case {
        std::string host;
        uint16_t port;
        int family;
    } cases[] = {
        {"::1", loopback6.port(), AF_INET6},
        {"[::1]", loopback6.port(), AF_INET6},
        {"six.tarvelo.test", six.port(), AF_INET6},
        {"both.tarvelo.test", four.port(), AF_INET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        family = 0;
        const std::string port = std::to_string(c.port);
        Connect(c.host, port);
        ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->HasSocket(); }));
        EXPECT_EQ(Output(), TryingLine(c.host, port) + "\n--- Connected!\nhello\r\n\n--- Disconnected by server!\n");
        EXPECT_EQ(family.load(), c.family);
    }
}

// Megabytes of short lines are all shown, in order, one row each, and
// Ctrl+A, Ctrl+C give another program (xclip) exactly what came.
TEST_F(TcpSendPageTest, MegabytesOfShortLinesAreShownWholeAndCopied) {
    std::string lines;
    for (int i = 0; lines.size() < 4 * 1024 * 1024; ++i) lines += "line " + std::to_string(i) + "\n";
    lines += "caf\xc3\xa9 \xff\r\n";
    LoopbackServer server("127.0.0.1", 0, [&lines](int fd, LoopbackServer& s) { s.SendAll(fd, lines); });
    ASSERT_TRUE(server.ok());
    guitest::Frame()->PageBook()->SetSelection(kTcpSendPage);
    const std::string port = std::to_string(server.port());
    Connect("127.0.0.1", port);
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->HasSocket(); }, 60000));
    const std::string expected = FromWx(TryingLine("127.0.0.1", port)) + "\n--- Connected!\n" +
                                 lines.substr(0, lines.size() - 3) + "\xc3\xbf\r\n" +
                                 "\n--- Disconnected by server!\n";
    EXPECT_TRUE(FromWx(Output()) == expected) << Output().size();

    const TextLines& shown = Page()->Output()->Lines();
    const std::size_t lineCount = std::count(lines.begin(), lines.end(), '\n');
    // The trying line, an empty one, the connected line, the lines, an
    // empty one, the disconnect line and the empty row after it.
    EXPECT_EQ(shown.RowCount(), lineCount + 6);
    EXPECT_EQ(shown.Row(3), "line 0");
    EXPECT_EQ(shown.Row(3 + 100000), "line 100000");

    // The view followed the end as the text came.
    EXPECT_EQ(Page()->Output()->TopRow() + Page()->Output()->RowsInView(), shown.RowCount());

    guitest::PressControlKey(Page()->Output(), 'A');
    EXPECT_EQ(Page()->Output()->Selection(), std::make_pair(std::size_t(0), shown.Bytes()));
    guitest::PressControlKey(Page()->Output(), 'C');
    const std::string copied = guitest::ClipboardSeenByXclip();
    EXPECT_TRUE(copied == expected) << copied.size() << " of " << expected.size();
}

std::vector<std::string> notices;
void RecordNotice(wxWindow*, const wxString& text) { notices.push_back(FromWx(text)); }

// Ctrl+A and Ctrl+C on an output larger than the copy bound: the clipboard
// (and the primary selection) get exactly its first kCopyBytes, and a
// notice says that the rest was not copied.
TEST_F(TcpSendPageTest, CopyingAHugeOutputIsBoundedAndSaysSo) {
    guitest::Frame()->PageBook()->SetSelection(kTcpSendPage);
    LinesView* view = Page()->Output();
    std::string text;
    text.reserve(LinesView::kCopyBytes + 4 * 1024 * 1024);
    for (int i = 0; text.size() < LinesView::kCopyBytes + 4 * 1024 * 1024; ++i)
        text += "row " + std::to_string(i) + "\tof a large answer\n";
    view->Clear();
    view->AppendReceived(text);
    notices.clear();
    guitest::SetNoticeRecorder(RecordNotice);

    guitest::PressControlKey(view, 'A');
    guitest::PressControlKey(view, 'C');
    const std::string copied = guitest::ClipboardSeenByXclip();
    EXPECT_EQ(copied.size(), LinesView::kCopyBytes);
    EXPECT_TRUE(copied == text.substr(0, LinesView::kCopyBytes));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "The selection holds 12.0 MB: only its first 8.0 MB were copied.");
    EXPECT_TRUE(guitest::SelectionSeenByXclip("primary") == copied);
    guitest::SetNoticeRecorder(nullptr);
    view->Clear();
}

// A flood of bare line feeds is bounded by rows as well as by bytes: the
// rows stop at the bound, one line says so, and the page's own line
// follows.
TEST_F(TcpSendPageTest, AFloodOfLineFeedsStopsAtTheRowBound) {
    const std::string flood(300000, '\n');
    LoopbackServer server("127.0.0.1", 0, [&flood](int fd, LoopbackServer& s) { s.SendAll(fd, flood); });
    ASSERT_TRUE(server.ok());
    TcpSendPageOptions options;
    options.keptRows = 1000;
    UsePageWith(options);
    const std::string port = std::to_string(server.port());
    Connect("127.0.0.1", port);
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->HasSocket(); }, 30000));
    const TextLines& shown = Page()->Output()->Lines();
    EXPECT_TRUE(shown.WasCut());
    EXPECT_LE(shown.RowCount(), 1000u + 4);
    // The trying and the connected lines take the first four rows.
    EXPECT_TRUE(FromWx(Output()) == FromWx(TryingLine("127.0.0.1", port)) + "\n--- Connected!\n" +
                                        std::string(1000 - 4, '\n') + TextLines::RowCutLine(1000) +
                                        "\n--- Disconnected by server!\n")
        << Output().size();
}

// With a bound on what the output keeps, the received text ends where the
// bound cuts, one line says so, and the page's own line follows.
TEST_F(TcpSendPageTest, TheOutputSaysWhereItsBoundCutTheText) {
    const std::string sent = std::string(600, 'a') + "\n" + std::string(600, 'b') + "\n";
    LoopbackServer server("127.0.0.1", 0, [&sent](int fd, LoopbackServer& s) { s.SendAll(fd, sent); });
    ASSERT_TRUE(server.ok());
    UsePageWith({10000, 1000});
    const std::string port = std::to_string(server.port());
    Connect("127.0.0.1", port);
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->HasSocket(); }));
    EXPECT_EQ(FromWx(Output()), FromWx(TryingLine("127.0.0.1", port)) + "\n--- Connected!\n" + sent.substr(0, 1000) +
                                   "\n--- Output cut here: only the first 1000 bytes received are kept.\n" +
                                   "\n--- Disconnected by server!\n");
}

}  // namespace
