// The Proxy Catcher page driven through its real controls, in a window of
// the test's own. The binary runs in a network namespace of its own: the list pages
// come from a small HTTP server and openssl's TLS server on 127.0.0.1, the
// proxies are listeners on 127.0.0.x (alive), closed ports (offline) and an
// address whose frames a veth pair swallows (silent).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ListLook.h"
#include "proxy/ProxyCatcherPage.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Listener.h"
#include "tests/support/Shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RunShell;

const wxColour kGrey(128, 128, 128), kBlack(0, 0, 0), kBlue(0, 0, 200), kRed(200, 0, 0);
// Nobody holds this address: its frames leave through a veth end that drops them.
const char* kSilentAddress = "198.18.0.2";

int Ms(Clock::duration d) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

using testsupport::ClosedPort;
using testsupport::HttpTestServer;
using testsupport::Listener;  // nobody accepts: its backlog takes the checks' connections

// A list page that arrives one byte every 200 ms.
HttpTestServer::Answer Trickled(const std::string& body) {
    HttpTestServer::Answer answer = HttpTestServer::Page(body);
    answer.trickleMs = 200;
    return answer;
}

// The page of the running test, and the counters' texts it has shown.
ProxyCatcherPage* current = nullptr;
std::vector<std::string> shown;
ProxyCatcherPage* Page() { return current; }
wxListCtrl* List() { return Page()->Proxies(); }

struct Row {
    std::string address, port, state, protocol, anonymity, country;
    wxColour colour;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    auto cell = [](long i, int c) { return std::string(List()->GetItemText(i, c).utf8_str()); };
    for (long i = 0; i < List()->GetItemCount(); ++i)
        rows.push_back({cell(i, 0), cell(i, 1), cell(i, 2), cell(i, 3), cell(i, 4), cell(i, 5),
                        List()->GetItemTextColour(i)});
    return rows;
}

int CountState(const std::string& state) {
    int n = 0;
    for (long i = 0; i < List()->GetItemCount(); ++i) n += List()->GetItemText(i, 2) == state;
    return n;
}

bool Idle() {
    return !Page()->IsBusy() && Page()->FindButton()->GetLabel() == "Find Proxies" &&
           Page()->FindButton()->IsEnabled() && Page()->Counters().runningCheckers == 0 &&
           Page()->Counters().runningHarvesters == 0 && Page()->Counters().runningDispatchers == 0;
}

std::string TableRow(const std::string& address, int port, const std::string& country = "XX") {
    return "<tr class=\"r\"><td><b>" + address + "</b></td>\n<td>" + std::to_string(port) + "</td><td>" + country +
           "</td><td>elite proxy</td></tr>\n";
}

std::string TablePage(const std::string& rows) {
    return "<html><body><table class=\"table\"><tr><th>IP</th><th>Port</th></tr>\n" + rows + "</table></body></html>";
}

class ProxyCatcherPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("nameserver 127.0.0.1\n", testsupport::ShellOutput("grep '^nameserver' /etc/resolv.conf"))
            << "run through ctest: this test changes the network namespace it runs in";
        char tmpl[] = "/tmp/tarvelo-proxypage-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        // The silent address: frames to it leave through one veth end and
        // die at the other.
        RunShell("ip link del tpbh0 2>/dev/null");
        ASSERT_EQ(0, RunShell("ip link add tpbh0 type veth peer name tpbh1 && ip addr add 198.18.0.1/24 dev tpbh0"
                              " && ip link set tpbh0 up && ip link set tpbh1 up && ip neigh replace 198.18.0.2"
                              " lladdr $(cat /sys/class/net/tpbh1/address) dev tpbh0 nud permanent"));
        Build(Options());
        ASSERT_TRUE(guitest::WaitUntil(Idle, 12000)) << "an earlier run is still going";
    }
    void TearDown() override {
        if (!Idle()) guitest::Click(Page()->FindButton());
        EXPECT_TRUE(guitest::WaitUntil(Idle, 12000));
        Close();
        RunShell("ip link del tpbh0 2>/dev/null; rm -rf '" + dir_ + "'");
    }
    // Quicker to give up on a page server than the program is; the
    // counters' box is written down instead of shown.
    static ProxyCatcherPageOptions Options() {
        ProxyCatcherPageOptions options;
        options.run.fetch.connectTimeoutMs = 2000;
        options.run.fetch.lowSpeedTimeSec = 5;
        options.showCounters = [](const wxString& text) { shown.push_back(text.ToStdString()); };
        return options;
    }
    // A page of its own in a window of its own, in place of the last one.
    void Build(const ProxyCatcherPageOptions& options) {
        Close();
        built_ = options;
        frame_ = new wxFrame(nullptr, wxID_ANY, "Proxy Catcher");
        current = new ProxyCatcherPage(frame_, options);
        frame_->Show();
    }
    // The same again, reading the site script at `path`.
    void BuildReading(const std::string& path) {
        ProxyCatcherPageOptions options = built_;
        options.sitesPath = path;
        Build(options);
    }
    void Close() {
        if (!frame_) return;
        frame_->Destroy();
        frame_ = nullptr;
        current = nullptr;
        guitest::Pump(20);
    }
    // A page as the last one, with this site script read.
    void Script(const std::string& text) {
        std::string path = dir_ + "/ProxySiteList.dbc";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        BuildReading(path);
        ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->LoadingSites(); }));
    }
    std::string dir_;
    wxFrame* frame_ = nullptr;
    ProxyCatcherPageOptions built_;
};

TEST_F(ProxyCatcherPageTest, ReadsEveryListedPageAndChecksEachProxy) {
    Listener a("127.0.0.2"), b("127.0.0.3"), c("127.0.0.4"), d("127.0.0.5");
    int closed1 = ClosedPort(), closed2 = ClosedPort();
    HttpTestServer web;
    web.Set("/three", HttpTestServer::Page(TablePage(TableRow("127.0.0.2", a.port(), "NL") + TableRow("127.0.0.1", closed1, "US") +
                                 TableRow("127.0.0.3", b.port(), "C&ocirc;te \xe9t\xe9"))));
    web.Set("/old", HttpTestServer::Redirect(web.Url("/moved")));
    web.Set("/moved", HttpTestServer::Page(TablePage(TableRow("127.0.0.4", c.port(), "DE") + TableRow(kSilentAddress, 80, "FR"))));
    HttpTestServer tls(HttpTestServer::Options{"127.0.0.1", true});
    ASSERT_TRUE(tls.ok());
    ProxyCatcherPageOptions trusting = Options();
    trusting.run.fetch.caFile = tls.CaFile();
    Build(trusting);
    tls.Set("/list.html", HttpTestServer::Page("<table><tr><td>127.0.0.5:" + std::to_string(d.port()) + "</td><td>SOCKS5</td></tr>"
                          "<tr><td>127.0.0.1:" + std::to_string(closed2) + "</td><td>SOCKS4</td></tr></table>"));
    Script("DEFAULT_COUNTRY \"Somewhere\"\n"
           "CHECK_IP \"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/down\",0,1,2,-1,3\n"
           "DEFAULT_PROXYTYPE \"HTTP\"\n"
           "CHECK_IP \"" + web.Url("/three") + "\",0,1,2,-1,3\n"
           "CHECK_IP \"" + web.Url("/missing") + "\",0,1,2,-1,3\n"
           "CHECK_IP \"" + web.Url("/old") + "\",0,1,2,-1,3\n"
           "CHECK_IP \"" + tls.Url("/list.html") + "\",0,-1,-1,1,-1\n");

    EXPECT_EQ(10001, Page()->FindButton()->GetId());
    guitest::Click(Page()->FindButton());

    // Rows arrive grey "Queue"; a check turns its row black "Checking...".
    bool queued = false, checking = false, breakShown = false;
    Clock::time_point silentChecking{}, silentDone{};
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            breakShown |= Page()->FindButton()->GetLabel() == "Break";
            for (const Row& r : Rows()) {
                queued |= r.state == "Queue" && r.colour == kGrey;
                checking |= r.state == "Checking..." && r.colour == kBlack;
                if (r.address == kSilentAddress && r.state == "Checking..." && silentChecking == Clock::time_point{})
                    silentChecking = Clock::now();
                if (r.address == kSilentAddress && r.state == "Offline" && silentDone == Clock::time_point{})
                    silentDone = Clock::now();
            }
            return Idle();
        },
        20000));
    EXPECT_TRUE(breakShown);
    EXPECT_TRUE(queued);
    EXPECT_TRUE(checking);
    // A silent proxy is given up after its four seconds.
    ASSERT_NE(Clock::time_point{}, silentChecking);
    ASSERT_NE(Clock::time_point{}, silentDone);
    EXPECT_GE(Ms(silentDone - silentChecking), 3000);
    EXPECT_LE(Ms(silentDone - silentChecking), 8000);

    struct Want {
        std::string address;
        int port;
        bool alive;
        std::string protocol, anonymity, country;
    } want[] = {
        {"127.0.0.2", a.port(), true, "HTTP", "elite proxy", "NL"},
        {"127.0.0.1", closed1, false, "HTTP", "elite proxy", "US"},
        {"127.0.0.3", b.port(), true, "HTTP", "elite proxy", "C&ocirc;te \xc3\xa9t\xc3\xa9"},  // Latin-1 shown as text
        {"127.0.0.4", c.port(), true, "HTTP", "elite proxy", "DE"},
        {kSilentAddress, 80, false, "HTTP", "elite proxy", "FR"},
        {"127.0.0.5", d.port(), true, "SOCKS5", "Unknown", "Somewhere"},
        {"127.0.0.1", closed2, false, "SOCKS4", "Unknown", "Somewhere"},
    };
    std::vector<Row> rows = Rows();
    ASSERT_EQ(std::size(want), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(want[i].address, rows[i].address);
        EXPECT_EQ(std::to_string(want[i].port), rows[i].port);
        EXPECT_EQ(want[i].alive ? "Alive" : "Offline", rows[i].state);
        EXPECT_EQ(want[i].alive ? kBlue : kRed, rows[i].colour);
        EXPECT_EQ(want[i].protocol, rows[i].protocol);
        EXPECT_EQ(want[i].anonymity, rows[i].anonymity);
        EXPECT_EQ(want[i].country, rows[i].country);
    }
    EXPECT_EQ(1, web.Requests("/missing"));
    EXPECT_EQ(1, web.Requests("/moved"));
    EXPECT_EQ(0, Page()->Counters().dispatchedRows);

    // The two lists that could not be read are named, with why.
    ASSERT_FALSE(guitest::NoticesShown().empty());
    const Notice& told = guitest::NoticesShown().back();
    const std::string text(told.text.utf8_str());
    EXPECT_EQ(told.title, "Proxy Catcher");
    EXPECT_EQ(text.rfind("The proxy lists of 2 of 5 sites could not be fetched:\n", 0), 0u) << text;
    EXPECT_NE(text.find(web.Url("/missing") + "\n    HTTP status 404"), std::string::npos) << text;
    EXPECT_NE(text.find("/down\n    "), std::string::npos) << text;
    EXPECT_EQ(text.find("/three"), std::string::npos) << text;
}

// With no list to be had (no network), the run says so instead of ending
// on an empty list; a run the user breaks off says nothing of it.
TEST_F(ProxyCatcherPageTest, NoListFetchedIsToldAndABreakIsNot) {
    HttpTestServer web;
    web.Set("/gone", HttpTestServer::Answer(500, "down for maintenance"));
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/list";
    Script("CHECK_IP \"" + refused + "\",0,1,2,-1,3\n"
           "CHECK_IP \"http://no-such-host.invalid/proxies\",0,1,2,-1,3\n"
           "CHECK_IP \"" + web.Url("/gone") + "\",0,1,2,-1,3\n");
    const std::size_t before = guitest::NoticesShown().size();
    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil(Idle, 20000));
    EXPECT_EQ(0, List()->GetItemCount());
    ASSERT_EQ(guitest::NoticesShown().size(), before + 1);
    const std::string text(guitest::NoticesShown().back().text.utf8_str());
    EXPECT_EQ(text.rfind("No proxy list could be fetched:\n", 0), 0u) << text;
    for (const std::string& site : {refused, std::string("http://no-such-host.invalid/proxies"), web.Url("/gone")})
        EXPECT_NE(text.find("\n" + site + "\n    "), std::string::npos) << site << " in " << text;
    EXPECT_NE(text.find("HTTP status 500"), std::string::npos) << text;

    // Broken off while the first list is still on its way.
    web.Set("/slow", [] {
        HttpTestServer::Answer a = HttpTestServer::Page(std::string(200, 'x'));
        a.trickleMs = 100;
        return a;
    }());
    Script("CHECK_IP \"" + web.Url("/slow") + "\",0,1,2,-1,3\n"
           "CHECK_IP \"" + refused + "\",0,1,2,-1,3\n");
    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil([&] { return web.Requests("/slow") == 1; }, 5000));
    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil(Idle, 20000));
    guitest::Pump(100);
    EXPECT_EQ(guitest::NoticesShown().size(), before + 1);
}

TEST_F(ProxyCatcherPageTest, ElevenChecksAtMostAndTheCountersOnF1) {
    std::string rows;
    for (int i = 0; i < 30; ++i) rows += TableRow(kSilentAddress, 1000 + i);
    HttpTestServer web;
    web.Set("/thirty", HttpTestServer::Page(TablePage(rows)));
    Script("CHECK_IP \"" + web.Url("/thirty") + "\",0,1,2,-1,3\n");

    shown.clear();
    // The main window's own Proxy Catcher page sees F1 too: its box is
    // answered unseen.
    guitest::ModalAnswers otherBoxes(wxID_OK);
    guitest::Click(Page()->FindButton());
    int most = 0;
    ASSERT_TRUE(guitest::WaitUntil([&] { return Page()->ListedRows() == 30; }, 5000));
    guitest::Pump(200);
    // Hold F1 while the checks run: one box per tick with the counters.
    ASSERT_EQ(0, RunShell("xdotool keydown F1"));
    guitest::WaitUntil([&] {
        most = std::max(most, CountState("Checking..."));
        return false;
    }, 2500);
    RunShell("xdotool keyup F1");
    ASSERT_TRUE(guitest::WaitUntil([&] {
        most = std::max(most, CountState("Checking..."));
        return Idle();
    }, 30000));
    EXPECT_LE(most, 11);
    EXPECT_GE(most, 10);  // they did run side by side
    EXPECT_EQ(30, CountState("Offline"));

    ASSERT_GE(shown.size(), 1u);
    EXPECT_LE(shown.size(), 3u);  // once per tick, never a box on a box
    for (const std::string& text : shown) {
        int dispatched, harvesters, dispatchers, checkers;
        ASSERT_EQ(4, std::sscanf(text.c_str(), "%d %d %d %d", &dispatched, &harvesters, &dispatchers, &checkers))
            << text;
        EXPECT_GE(dispatched, 1) << text;
        EXPECT_EQ(0, harvesters) << text;
        EXPECT_GE(checkers, 1) << text;
        EXPECT_LE(checkers, 11) << text;
    }
    // When idle the four counters are zeros.
    shown.clear();
    ASSERT_EQ(0, RunShell("xdotool keydown F1"));
    guitest::WaitUntil([&] { return !shown.empty(); }, 2000);
    RunShell("xdotool keyup F1");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ("0 0 0 0", shown.front());
}

TEST_F(ProxyCatcherPageTest, BreakEndsTheDownloadAndTheChecksAtOnceAndAddsNothing) {
    Listener alive("127.0.0.2");
    HttpTestServer web;
    web.Set("/first", HttpTestServer::Page(TablePage(TableRow(kSilentAddress, 81) + TableRow("127.0.0.2", alive.port()))));
    web.Set("/slow", Trickled(TablePage(TableRow("127.0.0.2", alive.port(), "SLOW"))));
    Script("CHECK_IP \"" + web.Url("/first") + "\",0,1,2,-1,3\nCHECK_IP \"" + web.Url("/slow") + "\",0,1,2,-1,3\n");

    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->ListedRows() == 2 && CountState("Checking...") == 1; }, 5000));
    ASSERT_TRUE(guitest::WaitUntil([&] { return web.Requests("/slow") == 1; }, 3000));
    guitest::Pump(300);  // into the download
    guitest::Click(Page()->FindButton());
    // The button is back at once; the download and the check under way end.
    EXPECT_TRUE(Page()->FindButton()->IsEnabled());
    EXPECT_EQ(Page()->FindButton()->GetLabel(), "Find Proxies");
    EXPECT_FALSE(Page()->IsBusy());
    EXPECT_EQ(0, CountState("Checking..."));
    ASSERT_TRUE(guitest::WaitUntil(Idle, 3000));
    guitest::Pump(300);
    std::vector<Row> rows = Rows();
    ASSERT_EQ(2u, rows.size()) << "no row after the break";
    EXPECT_EQ(0, CountState("Checking..."));
    EXPECT_EQ(1, CountState("-Break-")) << "the silent proxy's check was cut short";
    EXPECT_EQ("XX", rows[1].country);

    // Idle again: a click clears the list and starts anew.
    web.Set("/first", HttpTestServer::Page(TablePage("")));
    web.Set("/slow", HttpTestServer::Page(TablePage(TableRow("127.0.0.2", alive.port(), "FAST"))));
    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->ListedRows() == 1; }, 3000));
    ASSERT_TRUE(guitest::WaitUntil(Idle, 5000));
    rows = Rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("FAST", rows[0].country);
    EXPECT_EQ("Alive", rows[0].state);
}

// A page of hundreds of proxies comes faster than the list is painted:
// every row is listed once, in page order, with its own texts, and a row
// selected in a sorted list stays selected on its proxy while rows pour in
// above and below it.
TEST_F(ProxyCatcherPageTest, AFloodOfRowsIsListedWholeInOrderAndTheSelectionFollowsItsRow) {
    constexpr int kRows = 600, kFirstPort = 2000;
    std::string rows;
    for (int i = 0; i < kRows; ++i) rows += TableRow(kSilentAddress, kFirstPort + i, "C" + std::to_string(i));
    HttpTestServer web;
    // The first rows at once, the rest a moment later.
    web.Set("/first", HttpTestServer::Page(TablePage(TableRow(kSilentAddress, 1000, "first"))));
    HttpTestServer::Answer flood = HttpTestServer::Page(TablePage(rows));
    flood.delayMs = 500;
    web.Set("/flood", flood);
    Script("CHECK_IP \"" + web.Url("/first") + "\",0,1,2,-1,3\nCHECK_IP \"" + web.Url("/flood") + "\",0,1,2,-1,3\n");

    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->ListedRows() >= 1; }, 5000));
    SortList(List(), 1, false);  // by port, highest first: the flood's rows come above the first one
    const std::vector<Row> early = Rows();
    const long first = std::find_if(early.begin(), early.end(), [](const Row& r) { return r.port == "1000"; }) -
                       early.begin();
    ASSERT_LT(first, static_cast<long>(early.size()));
    List()->SetItemState(first, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->ListedRows() == kRows + 1; }, 10000));
    guitest::Pump(300);  // any later show adds nothing

    const long selected = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    ASSERT_GE(selected, 0);
    EXPECT_EQ("1000", std::string(List()->GetItemText(selected, 1).utf8_str()));
    EXPECT_EQ(-1, List()->GetNextItem(selected, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    std::vector<Row> listed = Rows();
    ASSERT_EQ(static_cast<std::size_t>(kRows + 1), listed.size());
    for (int i = 0; i < kRows; ++i) {
        const Row& r = listed[static_cast<std::size_t>(i)];
        ASSERT_EQ(std::to_string(kFirstPort + kRows - 1 - i), r.port) << "row " << i;
        EXPECT_EQ("C" + std::to_string(kRows - 1 - i), r.country) << "row " << i;
        EXPECT_EQ(kSilentAddress, r.address);
    }

    // In the order found again: the first page's row, then the flood's.
    SortList(List(), -1, true);
    listed = Rows();
    EXPECT_EQ("first", listed[0].country);
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(std::to_string(kFirstPort + i), listed[static_cast<std::size_t>(i) + 1].port) << "row " << i + 1;
    EXPECT_LE(CountState("Checking..."), 11);
    EXPECT_GT(CountState("Queue"), 0);
    for (const Row& r : listed) {
        if (r.state == "Queue") {
            EXPECT_EQ(kGrey, r.colour);
        }
    }

    guitest::Click(Page()->FindButton());
    ASSERT_TRUE(guitest::WaitUntil(Idle, 12000));
    EXPECT_EQ(kRows + 1, Page()->ListedRows());
    EXPECT_EQ(0, CountState("Checking..."));
}

// Workers that start late: the harvester has read its short page and
// ended before the dispatcher begins. Its rows are checked all the same.
TEST_F(ProxyCatcherPageTest, RowsOfAHarvesterThatEndedEarlyAreStillChecked) {
    Listener alive("127.0.0.2");
    HttpTestServer web;
    web.Set("/short", HttpTestServer::Page(TablePage(TableRow("127.0.0.2", alive.port()))));
    // The run's first worker (the harvester) does all its work before the
    // dispatch begins; the others start as always.
    ProxyCatcherPageOptions options = Options();
    auto started = std::make_shared<std::atomic<int>>(0);
    options.run.startWorker = [started](std::function<void(const StopToken&)> work, StopToken token) {
        if (++*started != 1) return StartWorker(std::move(work), token);
        work(token);
        return true;
    };
    Build(options);
    Script("CHECK_IP \"" + web.Url("/short") + "\",0,1,2,-1,3\n");
    guitest::Click(Page()->FindButton());
    bool checked = guitest::WaitUntil([] { return CountState("Alive") == 1; }, 5000);
    EXPECT_TRUE(checked) << "state: " << (List()->GetItemCount() ? Rows()[0].state : "no row");
    EXPECT_TRUE(guitest::WaitUntil(Idle, 3000));
}

// A page built with no usable script: the button is disabled until the
// first tick; a click then adds no rows. The user's own script is read in
// place of the one beside the program.
TEST_F(ProxyCatcherPageTest, EmptyScriptAndTheUsersOwnScript) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    ASSERT_EQ(0, RunShell("mkdir -p " + dir_ + "/config/tarvelo && : > " + dir_ + "/config/tarvelo/ProxySiteList.dbc"));
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "second");
    auto* page = new ProxyCatcherPage(frame);
    frame->Show();
    EXPECT_EQ(0u, page->SiteCount());
    EXPECT_FALSE(page->FindButton()->IsEnabled());
    EXPECT_TRUE(guitest::WaitUntil([&] { return page->FindButton()->IsEnabled(); }, 1500));
    guitest::Click(page->FindButton());
    guitest::WaitUntil([&] { return !page->IsBusy() && LiveWorkers() == 0; }, 3000);
    guitest::Pump(1100);
    EXPECT_EQ(0, page->Proxies()->GetItemCount());
    EXPECT_TRUE(page->FindButton()->IsEnabled());
    EXPECT_EQ("Find Proxies", page->FindButton()->GetLabel());
    frame->Destroy();
    guitest::Pump(50);

    ASSERT_EQ(0, RunShell("printf 'CHECK_IP \"http://127.0.0.1:9/x\",0,1,2,3,4\\n' > " + dir_ +
                          "/config/tarvelo/ProxySiteList.dbc"));
    frame = new wxFrame(nullptr, wxID_ANY, "third");
    page = new ProxyCatcherPage(frame);
    EXPECT_TRUE(guitest::WaitUntil([&] { return page->SiteCount() == 1; }));
    EXPECT_TRUE(page->FindButton()->IsEnabled());
    frame->Destroy();
    guitest::Pump(50);
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// The site script is read on a worker: the page is built before
// the sites are in, and the button waits for them. A FIFO (never opened to
// wait for a writer) or a file over the 1 MiB limit is refused with a
// notice that names the file and says why; the page then has no site.
TEST_F(ProxyCatcherPageTest, SiteScriptIsReadOnAWorkerAndOddFilesAreRefused) {
    const std::string good = dir_ + "/good.dbc", fifo = dir_ + "/fifo.dbc", large = dir_ + "/large.dbc";
    ASSERT_EQ(0, RunShell("printf 'CHECK_IP \"http://127.0.0.1:9/x\",0,1,2,3,4\\n' > " + good + " && mkfifo " + fifo +
                          " && truncate -s 2M " + large));
    const std::size_t first = guitest::NoticesShown().size();
    BuildReading(good);
    EXPECT_TRUE(Page()->LoadingSites());
    EXPECT_FALSE(Page()->FindButton()->IsEnabled());
    ASSERT_TRUE(guitest::WaitUntil([] { return !Page()->LoadingSites(); }));
    EXPECT_EQ(1u, Page()->SiteCount());
    EXPECT_TRUE(Page()->FindButton()->IsEnabled());
    EXPECT_EQ(first, guitest::NoticesShown().size());

    const std::pair<std::string, std::string> refused[] = {{fifo, "not a regular file"}, {large, "larger than 1 MiB"}};
    for (const auto& [path, why] : refused) {
        SCOPED_TRACE(path);
        const std::size_t before = guitest::NoticesShown().size();
        // The event loop goes on while the script is read: a call posted
        // now runs.
        Close();
        EXPECT_GE(guitest::MsUntilPostedCallRuns([&] { BuildReading(path); }), 0);
        ASSERT_TRUE(guitest::WaitUntil([&] { return guitest::NoticesShown().size() == before + 1; }));
        const std::string text(guitest::NoticesShown().back().text.utf8_str());
        EXPECT_NE(std::string::npos, text.find(path)) << text;
        EXPECT_NE(std::string::npos, text.find(why)) << text;
        EXPECT_FALSE(Page()->LoadingSites());
        EXPECT_EQ(0u, Page()->SiteCount());
    }
}

}  // namespace
