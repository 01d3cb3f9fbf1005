// The Port Scanner page driven through its real controls in the real main
// window. The binary runs in a network namespace of its own: listeners on
// 127.0.0.1 (well-known ports included) are the peers, nmap the judge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/ListLook.h"
#include "portscan/PortScannerPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Listener.h"
#include "tests/support/Shell.h"
#include "tests/support/SilentPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// A TCP listener on 127.0.0.1:port; it never accepts, the backlog holds
// the probes' connections.
struct Listener : testsupport::Listener {
    explicit Listener(uint16_t port) : testsupport::Listener("127.0.0.1", port, 32) {
        if (!ok()) ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port;
    }
};

PortScannerPage* Page() { return guitest::Page<PortScannerPage>(); }
wxListCtrl* List() { return Page()->Results(); }

std::string Cell(long row, int column) { return List()->GetItemText(row, column).ToStdString(); }

struct Row {
    std::string stat, port, name, description;
    wxColour colour;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (long i = 0; i < List()->GetItemCount(); ++i)
        rows.push_back({Cell(i, 0), Cell(i, 1), Cell(i, 2), Cell(i, 3), List()->GetItemTextColour(i)});
    return rows;
}

const wxColour kBlue(0, 0, 200), kRed(200, 0, 0);

void StartScan(const std::string& address, const std::string& ports, bool onlyAlive) {
    Page()->AddressField()->SetValue(address);
    Page()->PortsField()->SetValue(ports);
    Page()->OnlyAliveOption()->SetValue(onlyAlive);
    guitest::Click(Page()->ScanButton());
}

bool PageIdle() {
    return !Page()->IsScanning() && Page()->ScanButton()->GetLabel() == "Scan Now!" &&
           Page()->ScanButton()->IsEnabled() && Page()->OnlyAliveOption()->IsEnabled();
}

// Runs the scan's event loop until the page is idle again, keeping the
// highest count of active probes seen.
bool WaitIdle(int timeoutMs, int* maxActive = nullptr) {
    return guitest::WaitUntil(
        [&] {
            if (maxActive) *maxActive = std::max(*maxActive, Page()->ActiveProbes());
            return PageIdle();
        },
        timeoutMs);
}

std::set<int> AliveOnPage() {
    std::set<int> alive;
    for (const Row& r : Rows())
        if (r.stat == "Alive") alive.insert(std::stoi(r.port));
    return alive;
}

// The open ports nmap's connect scan finds on 127.0.0.1.
std::set<int> NmapOpen(const std::string& ports, bool* ran) {
    std::string out = testsupport::ShellOutput("nmap -sT -n -Pn -p " + ports + " 127.0.0.1 -oG - 2>/dev/null");
    *ran = out.find("Ports:") != std::string::npos;
    std::set<int> open;
    // Entries read "21/open/tcp//ftp///".
    for (std::size_t at = out.find("/open/tcp"); at != std::string::npos; at = out.find("/open/tcp", at + 1)) {
        std::size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(out[digits - 1]))) --digits;
        if (digits < at) open.insert(std::stoi(out.substr(digits, at - digits)));
    }
    return open;
}

class PortScannerPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Page(), nullptr);
        ASSERT_TRUE(WaitIdle(12000)) << "a scan of an earlier test is still running";
    }
    void TearDown() override {
        if (Page()->IsScanning()) guitest::Click(Page()->ScanButton());
        EXPECT_TRUE(WaitIdle(12000));
    }
};

TEST_F(PortScannerPageTest, ScansTheListInOrderAndAgreesWithNmap) {
    Listener ftp(21), http(80);
    // One port that never answers keeps the scan busy for one full wait.
    testsupport::SilentPort ssh(22);
    ASSERT_TRUE(ssh.ok());
    {
        // The default text, on a page of its own: the tests here change the
        // shared page's, in any order.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "default");
        EXPECT_EQ((new PortScannerPage(frame))->PortsField()->GetValue(), "130-140,20-22,80");
        frame->Destroy();
    }
    EXPECT_EQ(Page()->ScanButton()->GetId(), 10001);
    StartScan("127.0.0.1", "130-140,20-22,80", false);

    // Busy from the first tick: "Stop!" and the option locked.
    EXPECT_TRUE(guitest::WaitUntil(
        [] { return Page()->ScanButton()->GetLabel() == "Stop!" && !Page()->OnlyAliveOption()->IsEnabled(); }, 1000));
    // Every probe writes its pending row first, in the order of the list.
    EXPECT_TRUE(guitest::WaitUntil([] {
        for (const Row& r : Rows())
            if (r.stat == "Checking...") return r.name == "-" && r.description == "-";
        return false;
    }));

    int maxActive = 0;
    ASSERT_TRUE(WaitIdle(20000, &maxActive));
    EXPECT_LE(maxActive, 11);

    const std::vector<int> order = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 20, 21, 22, 80};
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), order.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].port, std::to_string(order[i]));
        bool open = order[i] == 21 || order[i] == 80;
        EXPECT_EQ(rows[i].stat, open ? "Alive" : "Offline");
        EXPECT_EQ(rows[i].colour, open ? kBlue : kRed);
    }
    EXPECT_EQ(rows[12].name, "FTP");
    EXPECT_EQ(rows[12].description, "FTP - control (command) port");
    EXPECT_EQ(rows[14].name, "HTTP");
    EXPECT_EQ(rows[13].name, "SSH");
    EXPECT_EQ(rows[5].name, "DCOM");
    EXPECT_EQ(rows[1].name, "UNIQUE");
    EXPECT_EQ(rows[1].description, "...");

    bool nmapRan = false;
    std::set<int> nmapOpen = NmapOpen("130-140,20-22,80", &nmapRan);
    ASSERT_TRUE(nmapRan) << "nmap gave no report";
    EXPECT_EQ(AliveOnPage(), nmapOpen);
    EXPECT_EQ(nmapOpen, (std::set<int>{21, 80}));
}

TEST_F(PortScannerPageTest, OnlyAliveModeListsTheAlivePortsAlone) {
    Listener ftp(21), http(80);
    StartScan("127.0.0.1", "9,20-22,80", true);
    bool pendingSeen = false;
    ASSERT_TRUE(guitest::WaitUntil(
        [&] {
            for (const Row& r : Rows()) pendingSeen |= r.stat != "Alive";
            return PageIdle() && !Page()->IsScanning();
        },
        15000));
    EXPECT_FALSE(pendingSeen);
    EXPECT_EQ(AliveOnPage(), (std::set<int>{21, 80}));
    for (const Row& r : Rows()) EXPECT_EQ(r.colour, kBlue);
    EXPECT_EQ(List()->GetItemCount(), 2);
}

TEST_F(PortScannerPageTest, RefusedPortsAreOfflineBeforeTheWaitCouldEnd) {
    Listener http(80);
    // Three waves of probes; a refused port that waited its 5 s like silence
    // would keep the scan busy for 15 s.
    StartScan("127.0.0.1", "3000-3031,80", false);
    ASSERT_TRUE(WaitIdle(4500)) << "refused ports waited like silence";
    EXPECT_TRUE(guitest::WaitUntil([] { return Page()->Progress()->GetLabel() == "33 of 33 ports"; }, 1000));
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 33u);
    for (std::size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].port, std::to_string(3000 + i));
        EXPECT_EQ(rows[i].stat, "Offline");
        EXPECT_EQ(rows[i].name, "UNIQUE");
    }
    EXPECT_EQ(rows[32].stat, "Alive");
}

TEST_F(PortScannerPageTest, FastScanKeepsTheStatTextsAndLocksItsBoxWhileBusy) {
    // Open, refused and silent ports: the Stat column keeps its two texts.
    Listener http(80);
    testsupport::SilentPort silent(3100);
    ASSERT_TRUE(silent.ok());
    Page()->FastOption()->SetValue(true);
    StartScan("127.0.0.1", "79-80,3100", false);
    EXPECT_TRUE(guitest::WaitUntil([] { return !Page()->FastOption()->IsEnabled(); }, 1000));
    ASSERT_TRUE(WaitIdle(8000));
    Page()->FastOption()->SetValue(false);
    EXPECT_TRUE(Page()->FastOption()->IsEnabled());
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].stat, "Offline");
    EXPECT_EQ(rows[1].stat, "Alive");
    EXPECT_EQ(rows[1].name, "HTTP");
    EXPECT_EQ(rows[2].stat, "Offline");
    EXPECT_EQ(rows[2].port, "3100");
}

TEST_F(PortScannerPageTest, StopTurnsWaitingRowsToStoppedAndKeepsProbesBounded) {
    // Ports that never answer: each probe waits its full time.
    std::vector<std::unique_ptr<testsupport::SilentPort>> silent;
    for (uint16_t port = 3000; port < 3030; ++port) {
        silent.push_back(std::make_unique<testsupport::SilentPort>(port));
        ASSERT_TRUE(silent.back()->ok()) << port;
    }
    StartScan("127.0.0.1", "3000-3029", false);
    // Past the end of the first wave, so that the master has refilled.
    int maxActive = 0;
    guitest::WaitUntil(
        [&] {
            maxActive = std::max(maxActive, Page()->ActiveProbes());
            return false;
        },
        5600);
    EXPECT_LE(maxActive, 11);
    EXPECT_GE(maxActive, 10);  // the probes did run side by side
    ASSERT_TRUE(Page()->IsScanning());
    EXPECT_EQ(Page()->ScanButton()->GetLabel(), "Stop!");
    // The first wave has waited out its time and the page counts it.
    const std::string progress = Page()->Progress()->GetLabel().ToStdString();
    EXPECT_NE(progress.find(" of 30 ports"), std::string::npos) << progress;
    EXPECT_NE(progress, "0 of 30 ports");

    // The stop wakes every waiting probe, and the button is back at once.
    const long rowsAtStop = List()->GetItemCount();
    guitest::Click(Page()->ScanButton());
    EXPECT_TRUE(Page()->ScanButton()->IsEnabled());
    EXPECT_EQ(Page()->ScanButton()->GetLabel(), "Scan Now!");
    EXPECT_FALSE(Page()->IsScanning());
    ASSERT_TRUE(guitest::WaitUntil([] { return Page()->ActiveProbes() == 0; }, 3000));
    ASSERT_TRUE(WaitIdle(3000));
    guitest::Pump(200);
    EXPECT_EQ(List()->GetItemCount(), rowsAtStop) << "no row after the stop";

    std::vector<Row> rows = Rows();
    EXPECT_LT(rows.size(), 30u);  // ports not yet started get no row
    int stopped = 0, finished = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].port, std::to_string(3000 + i));
        EXPECT_EQ(rows[i].stat, "Offline");
        EXPECT_EQ(rows[i].colour, kRed);
        if (rows[i].name == "-Break-") {
            EXPECT_EQ(rows[i].description, "Stopped!");
            ++stopped;
        } else {
            EXPECT_EQ(rows[i].name, "UNIQUE");
            ++finished;
        }
    }
    EXPECT_GE(finished, 10);
    EXPECT_GE(stopped, 1);
}

// Whether name lookups stay on this machine (the namespace the test runs
// in has 127.0.0.1 as its only name server).
bool LookupsStayLocal() {
    std::string conf = testsupport::ShellOutput("grep '^nameserver' /etc/resolv.conf");
    return conf == "nameserver 127.0.0.1\n";
}

TEST_F(PortScannerPageTest, UnresolvableAddressIsSaidInsteadOfOfflineRows) {
    if (!LookupsStayLocal()) GTEST_SKIP() << "run through ctest: the lookup must not leave the machine";
    for (bool onlyAlive : {false, true}) {
        SCOPED_TRACE(onlyAlive ? "only alive" : "every port");
        StartScan("no-such-host.invalid", "7,9", onlyAlive);
        ASSERT_TRUE(guitest::WaitUntil([] { return PageIdle() && Page()->Progress()->GetLabel() == "Address not found"; },
                                       15000));
        EXPECT_EQ(List()->GetItemCount(), 0);
    }
    // The next scan of a good address clears the words.
    StartScan("127.0.0.1", "7", false);
    ASSERT_TRUE(WaitIdle(8000));
    EXPECT_TRUE(guitest::WaitUntil([] { return Page()->Progress()->GetLabel() == "1 of 1 ports"; }, 1000));
}

std::vector<std::string> notices;

TEST_F(PortScannerPageTest, PortsOutside16BitsAndEmptyRangesAreRefusedByName) {
    // Nothing is tried: 65557 would otherwise reach port 21 (65557 mod 65536).
    Listener ftp(21);
    guitest::SetNoticeRecorder([](wxWindow*, const wxString& text) { notices.push_back(text.ToStdString()); });
    const struct {
        const char* ports;
        const char* said;
    } cases[] = {
        {"65557", "Not a port (1-65535): \"65557\""},
        {"20-22,1-70000", "Not a port (1-65535): \"70000\""},
        {"80-20", "Empty or reversed range: \"80-20\""},
        {"21, 0", "Not a port (1-65535): \"0\""},
        {"abc,21", "Not a port (1-65535): \"abc\""},
        {"21,22-", "Empty or reversed range: \"22-\""},
        {"", "No ports to scan: the port list is empty"},
        {" , ,", "No ports to scan: the port list is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ports);
        notices.clear();
        StartScan("127.0.0.1", c.ports, false);
        EXPECT_FALSE(Page()->IsScanning());
        EXPECT_EQ(List()->GetItemCount(), 0);
        EXPECT_EQ(Page()->Progress()->GetLabel().ToStdString(), c.said);
        EXPECT_THAT(notices, testing::ElementsAre(c.said));
    }
    guitest::SetNoticeRecorder(nullptr);
    // A good list scans again and clears the words.
    StartScan("127.0.0.1", "21", false);
    ASSERT_TRUE(WaitIdle(8000));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].stat, "Alive");
    EXPECT_TRUE(guitest::WaitUntil([] { return Page()->Progress()->GetLabel() == "1 of 1 ports"; }, 1000));
}

TEST_F(PortScannerPageTest, Ipv6AddressIsScannedOverIpv6WithRowsAsForIpv4) {
    // Open on ::1 only: over IPv4 the same port would be offline.
    testsupport::LoopbackServer http("::1", 80, nullptr, 8, false);
    ASSERT_TRUE(http.ok());
    for (const char* address : {"::1", "[::1]"}) {
        SCOPED_TRACE(address);
        StartScan(address, "79-80", false);
        ASSERT_TRUE(WaitIdle(8000));
        std::vector<Row> rows = Rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].stat, "Offline");
        EXPECT_EQ(rows[0].port, "79");
        EXPECT_EQ(rows[1].stat, "Alive");
        EXPECT_EQ(rows[1].port, "80");
        EXPECT_EQ(rows[1].name, "HTTP");
        EXPECT_EQ(rows[1].colour, kBlue);
    }
    StartScan("127.0.0.1", "80", false);
    ASSERT_TRUE(WaitIdle(8000));
    ASSERT_EQ(List()->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "Offline");
}

TEST_F(PortScannerPageTest, TextWithoutPortsLeavesThePageIdle) {
    StartScan("127.0.0.1", "7", false);
    ASSERT_TRUE(WaitIdle(8000));
    ASSERT_EQ(List()->GetItemCount(), 1);
    StartScan("127.0.0.1", " , ,", false);
    EXPECT_FALSE(Page()->IsScanning());
    EXPECT_EQ(List()->GetItemCount(), 0);
    guitest::Pump(300);
    EXPECT_TRUE(PageIdle());
}

TEST_F(PortScannerPageTest, HeadingClicksSortByPortNumberAndBackToTheScansOrder) {
    Listener ftp(21);
    StartScan("127.0.0.1", "3000,9,100,21", false);
    ASSERT_TRUE(WaitIdle(8000));
    auto ports = [] {
        std::vector<std::string> out;
        for (const Row& r : Rows()) out.push_back(r.port);
        return out;
    };
    const std::vector<std::string> scanOrder = {"3000", "9", "100", "21"};
    ASSERT_EQ(ports(), scanOrder);
    // Numbers, not texts: 9 before 21 before 100.
    ClickListHeading(List(), 1);
    EXPECT_EQ(ports(), (std::vector<std::string>{"9", "21", "100", "3000"}));
    EXPECT_EQ(Rows()[1].stat, "Alive");
    EXPECT_EQ(Rows()[1].colour, kBlue);
    ClickListHeading(List(), 1);
    EXPECT_EQ(ports(), (std::vector<std::string>{"3000", "100", "21", "9"}));
    ClickListHeading(List(), 1);
    EXPECT_EQ(ports(), scanOrder);
}

}  // namespace
