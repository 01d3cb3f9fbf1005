// The Whois page driven through its real controls in the real main window.
// The binary runs in a network namespace of its own: the whois servers are
// small servers of this test on 127.0.0.43 port 43, and Debian's whois
// client is the judge of the question's bytes.
#include <gtest/gtest.h>
#include <wx/listbook.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/Browser.h"
#include "app/MainFrame.h"
#include "app/PageOrder.h"
#include "sys/Worker.h"
#include "app/Text.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Shell.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/Slowdown.h"
#include "whois/WhoisPage.h"
#include "whois/WhoisTable.h"

namespace {

using testsupport::LoopbackServer;
using Clock = std::chrono::steady_clock;

const char* const kServer = "127.0.0.43";

// The page under test: the main window's, or one a test builds with
// shorter limits.
WhoisPage* page = nullptr;
WhoisPage* Page() { return page; }

void UsePageWith(const WhoisPageOptions& limits) {
    page = new WhoisPage(guitest::Frame(), limits);
    page->Hide();
}
std::string Output() { return FromWx(Page()->Output()->GetValue()); }

void Ask(const std::string& address, const std::string& server) {
    Page()->AddressField()->SetValue(ToWx(address));
    Page()->ServerBox()->SetValue(ToWx(server));
    guitest::Click(Page()->WhoisButton());
}

bool WaitIdle(int ms) {
    return guitest::WaitUntil([] { return !Page()->QueryOpen() && Page()->WhoisButton()->IsEnabled(); }, ms);
}

// A whois server: reads the question up to CR LF, then sends the answer's
// pieces with a pause before each, then closes.
LoopbackServer::Handler Answering(std::vector<std::string> pieces, int pauseMs) {
    return [pieces, pauseMs](int fd, LoopbackServer& server) {
        if (!server.ReadUntil(fd, "\r\n")) return;
        for (const std::string& piece : pieces) {
            server.Pause(pauseMs);
            if (!server.SendAll(fd, piece)) return;
        }
    };
}

class WhoisPageTest : public testing::Test {
protected:
    void SetUp() override {
        page = guitest::Page<WhoisPage>();
        ASSERT_NE(Page(), nullptr);
        ASSERT_TRUE(WaitIdle(15000));
    }
    void TearDown() override {
        EXPECT_TRUE(WaitIdle(15000));
        if (page != guitest::Page<WhoisPage>()) page->Destroy();
        page = guitest::Page<WhoisPage>();
    }
};

TEST_F(WhoisPageTest, ControlsAtStart) {
    EXPECT_EQ(Page()->ServerBox()->GetValue(), "[Auto]");
    ASSERT_EQ(Page()->ServerBox()->GetCount(), 62u);
    EXPECT_EQ(Page()->ServerBox()->GetString(0), "[Auto]");
    EXPECT_EQ(Page()->WhoisButton()->GetId(), 10001);
    EXPECT_EQ(Page()->WebButton()->GetId(), 10002);
    EXPECT_EQ(Page()->WhoisButton()->GetLabel(), "Whois");
    EXPECT_EQ(Page()->WebButton()->GetLabel(), "WebCheck");
    EXPECT_EQ(Page()->ServerBox()->GetToolTipText(), "Select a whois server");
}

// A 64 KB answer sent in pieces with pauses longer than a tick arrives
// whole, with a Latin-1 name and a UTF-8 character split between two
// pieces; the question's bytes are exactly what Debian's whois sends.
TEST_F(WhoisPageTest, WholeAnswerInPausesAndTheQuestionsBytes) {
    std::string body;
    for (int i = 0; body.size() < 64 * 1024; ++i) body += "% line " + std::to_string(i) + " of the answer\r\n";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < body.size(); at += 8192) pieces.push_back(body.substr(at, 8192));
    pieces.push_back("registrant: M\xfcller\r\n");  // Latin-1
    pieces.push_back("city: Cr\xc3");               // UTF-8 "é" split here
    pieces.push_back("\xa9teil\r\n");

    LoopbackServer server(kServer, 43, Answering(pieces, 300));
    ASSERT_TRUE(server.ok());
    Page()->Output()->SetValue("old answer");
    Ask("=example.org", kServer);
    EXPECT_FALSE(Page()->AddressField()->GetValue().empty());
    ASSERT_TRUE(Page()->QueryOpen());
    ASSERT_TRUE(WaitIdle(15000));

    EXPECT_EQ(server.Received(), "=example.org\r\n");
    EXPECT_EQ(Page()->ServerBox()->GetValue(), kServer);
    wxString expected = "--- Connected to Whois server!\n" + ToWx(body) + wxString::FromUTF8("registrant: Müller\r\n") +
                        wxString::FromUTF8("city: Créteil\r\n") + "\n--- Disconnected by Server!\n";
    EXPECT_TRUE(Page()->Output()->GetValue() == expected) << Output().substr(Output().size() - 200);

    // The same question through Debian's whois client.
    server.ClearReceived();
    std::string judged;
    int rc = testsupport::RunShell("timeout 20 whois -h 127.0.0.43 -p 43 '=example.org'", &judged);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(judged.find("% line 0 of the answer"), std::string::npos);
    EXPECT_EQ(server.Received(), "=example.org\r\n");
}

// A server that accepts nothing: its backlog is full, the connection never
// comes up. The old output stays until the time-out after 10 s.
TEST_F(WhoisPageTest, ServerThatNeverAcceptsTimesOutAfterTenSeconds) {
    LoopbackServer server(kServer, 43, nullptr, 0, false);
    ASSERT_TRUE(server.ok());
    // Fill the backlog so that further connection requests go unanswered.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(43);
        inet_pton(AF_INET, kServer, &a.sin_addr);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    guitest::Pump(100);

    Page()->Output()->SetValue("previous answer");
    // The page's own wait, and a margin of half of it again (more under
    // the sanitizers): long before the limit of the whole answer.
    const int waitMs = WhoisPageOptions{}.waitMs;
    const int latest = waitMs + waitMs / 2 * testsupport::kSlowdown;
    auto start = Clock::now();
    Ask("example.org", kServer);
    ASSERT_TRUE(WaitIdle(latest));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, waitMs - 100);
    EXPECT_LE(took, latest);
    EXPECT_EQ(Output(), "previous answer\n--- Time out!\n");
    for (int fd : fillers) close(fd);
}

// After connecting and sending, a server that stays silent ends the query
// at the time limit; one that closes at once without a word ends it as a
// disconnection; one that resets the connection ends it as an error.
TEST_F(WhoisPageTest, SilentClosingAndResettingServers) {
    UsePageWith({2500, 60000});
    {
        LoopbackServer silent(kServer, 43, [](int fd, LoopbackServer& s) {
            s.ReadUntil(fd, "\r\n");
            while (!s.stopping()) s.Pause(50);
        });
        Ask("silent.example", kServer);
        ASSERT_TRUE(WaitIdle(8000));
        EXPECT_EQ(silent.Received(), "silent.example\r\n");
        EXPECT_EQ(Output(), "--- Connected to Whois server!\n\n--- Time out!\n");
    }
    {
        LoopbackServer closing(kServer, 43, [](int fd, LoopbackServer& s) { s.ReadUntil(fd, "\r\n"); });
        Ask("closing.example", kServer);
        ASSERT_TRUE(WaitIdle(8000));
        EXPECT_EQ(Output(), "--- Connected to Whois server!\n\n--- Disconnected by Server!\n");
    }
    {
        // A connection reset after part of the answer is a socket error.
        LoopbackServer resetting(kServer, 43, [](int fd, LoopbackServer& s) {
            s.ReadUntil(fd, "\r\n");
            s.SendAll(fd, "partial answer\r\n");
            s.Pause(600);
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        });
        Ask("reset.example", kServer);
        ASSERT_TRUE(WaitIdle(8000));
        EXPECT_EQ(Output(), "--- Connected to Whois server!\npartial answer\r\n\n--- Error!\n");
    }
}

// A server name that does not resolve (no name server answers in this
// namespace) and a refused connection (nothing listens on the server's
// port) end the query at once, long before the wait for the server would,
// after the old output: the first says the host was not found, the second
// that the server could not be reached in time.
TEST_F(WhoisPageTest, UnknownServerNameAndRefusedConnectionEndAtOnce) {
    UsePageWith({60000, 60000});
    const std::pair<const char*, const char*> cases[] = {
        {"no-such-whois-host.invalid", "kept\n--- Host not found!\n"},
        {kServer, "kept\n--- Time out!\n"},
    };
    for (const auto& [server, shown] : cases) {
        SCOPED_TRACE(server);
        Page()->Output()->SetValue("kept");
        Ask("example.org", server);
        ASSERT_TRUE(WaitIdle(5000));
        EXPECT_EQ(Output(), shown);
    }
}

// While the name server never answers, the window keeps answering: the
// click returns at once, the old output stays and a second click ends the
// query. The wait for the server counts the look-up, so a query whose
// look-up hangs times out at its end. A page destroyed while its look-up
// hangs is never reached by the late answer (the resolver gives up after
// about 10 s).
TEST_F(WhoisPageTest, LookupThatNeverAnswersLeavesTheWindowAnswering) {
    testsupport::SilentNameServer names;
    ASSERT_TRUE(names.ok());
    UsePageWith({60000, 60000});
    Page()->Output()->SetValue("previous answer");
    const long long answeredMs = guitest::MsUntilPostedCallRuns([] { Ask("example.org", "whois.hangs.example"); });
    // The resolver asks again only after 5 s: a window that waited for it
    // would run the posted call that late, not well before.
    EXPECT_GE(answeredMs, 0);
    EXPECT_LT(answeredMs, 2500);
    EXPECT_TRUE(guitest::WaitUntil([&names] { return names.Queries() > 0; }));
    guitest::Pump(300);
    EXPECT_TRUE(Page()->QueryOpen());
    EXPECT_TRUE(Page()->WhoisButton()->IsEnabled());
    EXPECT_EQ(Output(), "previous answer");

    guitest::Click(Page()->WhoisButton());
    EXPECT_FALSE(Page()->QueryOpen());
    EXPECT_EQ(Output(), "previous answer");
    page->Destroy();

    UsePageWith({1500, 60000});
    Page()->Output()->SetValue("kept");
    Ask("example.org", "whois.hangs.example");
    ASSERT_TRUE(WaitIdle(8000));
    EXPECT_EQ(Output(), "kept\n--- Time out!\n");

    Ask("example.org", "whois.hangs.example");
    ASSERT_TRUE(Page()->QueryOpen());
    page->Destroy();
    page = guitest::Page<WhoisPage>();
    EXPECT_GT(LiveWorkers(), 0) << "the look-ups ended early: nothing tested";
    ASSERT_TRUE(guitest::WaitForOperations(60000));
    guitest::Pump(300);
}

// "[Auto]" picks the server from the suffix and is not restored: the next
// query keeps the chosen server. A blank-led box text is automatic too.
TEST_F(WhoisPageTest, AutomaticChoiceIsNotRestored) {
    UsePageWith({500, 60000});
    Ask("example.org", "[Auto]");
    const wxString org = ToWx(*FindWhoisServer("x.org"));
    EXPECT_EQ(Page()->ServerBox()->GetValue(), org);
    ASSERT_TRUE(WaitIdle(5000));

    Page()->AddressField()->SetValue("example.de");
    guitest::Click(Page()->WhoisButton());
    EXPECT_EQ(Page()->ServerBox()->GetValue(), org);
    ASSERT_TRUE(WaitIdle(5000));

    Ask("EXAMPLE.COM", " blank");
    EXPECT_EQ(Page()->ServerBox()->GetValue(), ToWx(*FindWhoisServer("x.com")));
    ASSERT_TRUE(WaitIdle(5000));

    Ask("10.0.0.65", "[Auto]");  // no row: the box keeps "[Auto]", a name that is no host
    EXPECT_EQ(Page()->ServerBox()->GetValue(), "[Auto]");
    ASSERT_TRUE(WaitIdle(5000));
    const std::string line = "\n--- Host not found!\n";
    EXPECT_TRUE(Output().size() >= line.size() && Output().substr(Output().size() - line.size()) == line);
}

// A server that answers with a byte every 2 s never leaves 10 s without
// data: the whole answer's bound ends the query, with what came shown.
TEST_F(WhoisPageTest, TricklingServerEndsAtTheAnswersBound) {
    UsePageWith({10000, 5000});
    LoopbackServer trickling(kServer, 43, [](int fd, LoopbackServer& s) {
        if (!s.ReadUntil(fd, "\r\n")) return;
        for (int i = 0; i < 30 && !s.stopping(); ++i) {
            if (!s.SendAll(fd, "x")) return;
            s.Pause(2000);
        }
    });
    ASSERT_TRUE(trickling.ok());
    auto start = Clock::now();
    Ask("trickle.example", kServer);
    ASSERT_TRUE(WaitIdle(15000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, 4900);
    EXPECT_LE(took, 10000);  // long before the trickle's own end (60 s)
    // A byte every 2 s (fewer on a loaded machine), all shown, then the bound.
    const std::string head = "--- Connected to Whois server!\n", tail = "\n--- Time out!\n";
    const std::string out = Output();
    ASSERT_GT(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    const std::string trickled = out.substr(head.size(), out.size() - head.size() - tail.size());
    EXPECT_TRUE(trickled.size() >= 1 && trickled.size() <= 3 && trickled.find_first_not_of('x') == std::string::npos)
        << trickled;
}

// A second click on Whois ends the open query at once: the connection is
// closed (the server reads its end), what came stays shown, and the
// button is the same "Whois", ready for the next query.
TEST_F(WhoisPageTest, SecondClickEndsTheQuery) {
    std::atomic<bool> closedByPage{false};
    LoopbackServer trickling(kServer, 43, [&closedByPage](int fd, LoopbackServer& s) {
        if (!s.ReadUntil(fd, "\r\n")) return;
        s.SendAll(fd, "first piece, caf\xc3\xa9 \xff\r\n");
        char byte;
        while (!s.stopping()) {
            if (s.WaitReadable(fd, 100) && read(fd, &byte, 1) == 0) {
                closedByPage = true;
                return;
            }
        }
    });
    ASSERT_TRUE(trickling.ok());
    Ask("slow.example", kServer);
    ASSERT_TRUE(guitest::WaitUntil([] { return Output().find("first piece") != std::string::npos; }, 5000));
    ASSERT_TRUE(Page()->QueryOpen());
    EXPECT_TRUE(Page()->WhoisButton()->IsEnabled());
    EXPECT_EQ(Page()->WhoisButton()->GetLabel(), "Whois");

    guitest::Click(Page()->WhoisButton());
    EXPECT_FALSE(Page()->QueryOpen());
    EXPECT_TRUE(guitest::WaitUntil([&closedByPage] { return closedByPage.load(); }, 2000));
    // The valid UTF-8 beside the stray byte is read as UTF-8, the stray
    // byte as Latin-1.
    EXPECT_TRUE(Page()->Output()->GetValue() ==
                wxString::FromUTF8("--- Connected to Whois server!\nfirst piece, café ÿ\r\n"))
        << Output();
    EXPECT_TRUE(Page()->WhoisButton()->IsEnabled());
}

std::vector<std::string> opened;

TEST_F(WhoisPageTest, WebCheckOpensTheEncodedAddressEachTime) {
    guitest::SetWebOpenRecorder([](const wxString& address) { opened.push_back(FromWx(address)); });
    Page()->AddressField()->SetValue("a b#c?d/e");
    guitest::Click(Page()->WebButton());
    guitest::Click(Page()->WebButton());
    guitest::SetWebOpenRecorder(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "http://who.is/whois/a%20b%23c%3Fd%2Fe");
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_FALSE(Page()->QueryOpen());
}

// A whois server given as an IPv6 literal in the server box, or as a name
// with IPv6 addresses only (from the test's hosts file), is asked over
// IPv6.
TEST_F(WhoisPageTest, ServerOverIpv6) {
    // six.tarvelo.test of the test's hosts file, in this test's namespace.
    ASSERT_NE(testsupport::ShellOutput("readlink /proc/self/ns/net"), testsupport::ShellOutput("readlink /proc/1/ns/net"));
    ASSERT_EQ(testsupport::RunShell("ip -6 addr replace fd00:7a::2/128 dev lo nodad"), 0);
    std::atomic<int> family{0};
    auto handler = [&family](int fd, LoopbackServer& s) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) family = peer.ss_family;
        if (!s.ReadUntil(fd, "\r\n")) return;
        s.SendAll(fd, "% answer over IPv6\r\n");
    };
    for (const char* name : {"::1", "six.tarvelo.test"}) {
        SCOPED_TRACE(name);
        family = 0;
        LoopbackServer server(name[0] == ':' ? "::1" : "fd00:7a::2", 43, handler);
        ASSERT_TRUE(server.ok());
        Ask("example.org", name);
        ASSERT_TRUE(WaitIdle(8000));
        EXPECT_EQ(server.Received(), "example.org\r\n");
        EXPECT_EQ(Output(), "--- Connected to Whois server!\n% answer over IPv6\r\n\n--- Disconnected by Server!\n");
        EXPECT_EQ(family.load(), AF_INET6);
    }
}

// Any span of an answer is selected with the mouse and the keys and copied
// exactly: a drag from inside one word to inside another, a double click on
// a word after a tab (found where tab stops of eight cells put it),
// Shift+click across a line break, Shift+Right. The primary selection
// follows each selection and Ctrl+C puts it on the clipboard, with the line
// break as the server sent it.
TEST_F(WhoisPageTest, SpansOfAnAnswerAreSelectedAndCopiedExactly) {
    const std::string answer = "Domain Name:\tDEBIAN.ORG\r\nRegistrar:\tGandi SAS\r\n\tName Server: sec1.rcode0.net\r\n";
    LoopbackServer server(kServer, 43, Answering({answer}, 0));
    ASSERT_TRUE(server.ok());
    guitest::Frame()->PageBook()->SetSelection(kWhoisPage);
    Ask("debian.org", kServer);
    ASSERT_TRUE(WaitIdle(15000));
    const std::string head = "--- Connected to Whois server!\n";
    ASSERT_EQ(Output(), head + answer + "\n--- Disconnected by Server!\n");

    LinesView* view = Page()->Output();
    EXPECT_TRUE(view->GetFont().IsFixedWidth());
    EXPECT_EQ(view->GetFont().GetPointSize(), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize());
    auto at = [&](const std::string& needle) { return head.size() + answer.find(needle); };
    auto screen = [view](std::size_t offset) { return view->ClientToScreen(view->PointOf(offset)); };
    wxUIActionSimulator mouse;
    auto clickAt = [&](const wxPoint& point, int modifiers) {
        mouse.MouseMove(point);
        guitest::Pump(50);
        if (modifiers & wxMOD_SHIFT) mouse.KeyDown(WXK_SHIFT);
        mouse.MouseClick();
        if (modifiers & wxMOD_SHIFT) mouse.KeyUp(WXK_SHIFT);
        guitest::Pump(200);
    };
    auto copied = [view] {
        guitest::PressControlKey(view, 'C');
        return guitest::ClipboardSeenByXclip();
    };

    // A drag.
    mouse.MouseMove(screen(at("ame:")));
    guitest::Pump(50);
    mouse.MouseDown();
    guitest::Pump(50);
    mouse.MouseMove(screen(at("IAN.ORG")));
    guitest::Pump(50);
    mouse.MouseUp();
    guitest::Pump(200);
    EXPECT_EQ(view->SelectedText(), "ame:\tDEB");
    EXPECT_EQ(guitest::SelectionSeenByXclip("primary"), "ame:\tDEB");
    EXPECT_EQ(copied(), "ame:\tDEB");

    // A double click in the middle of cell 22 of "Registrar:<tab>Gandi SAS":
    // with stops every eight cells, "SAS" (a tab drawn as one blank would
    // put the row's end there).
    const std::size_t row = at("Registrar:");
    const double cell = (view->PointOf(row + 10).x - view->PointOf(row).x) / 10.0;
    const wxPoint sas = view->ClientToScreen(view->PointOf(row)) + wxPoint(static_cast<int>(22.5 * cell), 0);
    mouse.MouseMove(sas);
    guitest::Pump(50);
    mouse.MouseDblClick();
    guitest::Pump(200);
    EXPECT_EQ(view->SelectedText(), "SAS");
    EXPECT_EQ(guitest::SelectionSeenByXclip("primary"), "SAS");

    // A click, then Shift+click on the next row, then Shift+Right.
    clickAt(screen(at("Gandi")), wxMOD_NONE);
    clickAt(screen(at("sec1")), wxMOD_SHIFT);
    EXPECT_EQ(guitest::SelectionSeenByXclip("primary"), "Gandi SAS\r\n\tName Server: ");
    for (int i = 0; i < 4; ++i) guitest::PressKey(view, WXK_RIGHT, wxMOD_SHIFT);
    EXPECT_EQ(view->SelectedText(), "Gandi SAS\r\n\tName Server: sec1");
    EXPECT_EQ(copied(), "Gandi SAS\r\n\tName Server: sec1");
    EXPECT_EQ(guitest::SelectionSeenByXclip("primary"), "Gandi SAS\r\n\tName Server: sec1");
}

}  // namespace
