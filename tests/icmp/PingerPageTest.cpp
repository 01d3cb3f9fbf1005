// The Pinger page in the real main window, pinging the kernel's own ICMP
// responder on 127.0.0.1 (the binary runs in a network namespace of its
// own, whose resolver is 127.0.0.1).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/MainFrame.h"
#include "icmp/PingerPage.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

using guitest::Click;
using guitest::WaitUntil;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

std::string Cell(wxListCtrl* list, long row, int column) { return Text(list->GetItemText(row, column)); }

// The run the page holds has ended and its last writes have arrived.
bool RunOver() {
    return !guitest::Page<PingerPage>()->RunUnderWay() && Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()) == "Ping Now!" &&
           LiveWorkers() == 0;
}

void StartRun(const std::string& target, const std::string& loops, const std::string& dataSize) {
    guitest::Page<PingerPage>()->TargetField()->ChangeValue(target);
    guitest::Page<PingerPage>()->LoopsField()->ChangeValue(loops);
    guitest::Page<PingerPage>()->DataSizeField()->ChangeValue(dataSize);
    Click(guitest::Page<PingerPage>()->PingButton());
}

TEST(PingerPage, StandsInTheBookWithItsControls) {
    ASSERT_NE(guitest::Page<PingerPage>(), nullptr);
    EXPECT_EQ(guitest::Frame()->PageBook()->GetPage(kPingerPage), guitest::Page<PingerPage>());
    EXPECT_EQ(guitest::Page<PingerPage>()->PingButton()->GetId(), 10001);
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Ping Now!");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->LoopsField()->GetValue()), "4");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->DataSizeField()->GetValue()), "32");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->AddressLabel()->GetLabel()), "Address: -");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()), "Final Results: -");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->TargetField()->GetToolTipText()), "Enter here hostname or IP address, to check Ping");
    wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
    ASSERT_EQ(list->GetColumnCount(), 4);
    const char* headings[] = {"Reply from", "Bytes", "Time", "TTL"};
    for (int c = 0; c < 4; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c, column));
        EXPECT_EQ(Text(column.GetText()), headings[c]);
        // The last column fills the list: at least its own width.
        if (c < 3) EXPECT_EQ(list->GetColumnWidth(c), c == 0 ? 150 : 100);
        else EXPECT_GE(list->GetColumnWidth(c), 100);
    }
}

TEST(PingerPage, NumberFieldsTakeAtMostSixCharacters) {
    for (wxTextCtrl* field : {guitest::Page<PingerPage>()->LoopsField(), guitest::Page<PingerPage>()->DataSizeField()}) {
        const wxString before = field->GetValue();
        field->ChangeValue("");
        for (char c : std::string("12345678")) field->WriteText(wxString(c));  // as typed
        EXPECT_EQ(Text(field->GetValue()), "123456");
        field->ChangeValue(before);
    }
    guitest::Page<PingerPage>()->TargetField()->ChangeValue("");
    for (int i = 0; i < 150; ++i) guitest::Page<PingerPage>()->TargetField()->WriteText("a");
    EXPECT_EQ(guitest::Page<PingerPage>()->TargetField()->GetValue().length(), 100u);
}

TEST(PingerPage, PingsLoopbackWithTheCorrectedSettings) {
    struct Case {
        const char* loops;
        const char* dataSize;
        const char* shownLoops;
        const char* shownDataSize;
    } cases[] = {
        {"0", "", "4", "32"},     {"2", "0", "4", "32"}, {"abc", "5", "4", "8"},
        {"-7", "-5", "4", "8"},   {"6", "100", "6", "100"}, {"4", "999999", "4", "65502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("loops '") + c.loops + "', data size '" + c.dataSize + "'");
        StartRun("127.0.0.1", c.loops, c.dataSize);
        EXPECT_EQ(Text(guitest::Page<PingerPage>()->LoopsField()->GetValue()), c.shownLoops);
        EXPECT_EQ(Text(guitest::Page<PingerPage>()->DataSizeField()->GetValue()), c.shownDataSize);
        ASSERT_TRUE(WaitUntil([] { return RunOver() && Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()).find("Time [") !=
                                                            std::string::npos; },
                              10000));
        const int loops = std::stoi(c.shownLoops);
        wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
        ASSERT_EQ(list->GetItemCount(), loops);
        for (long r = 0; r < loops; ++r) {
            EXPECT_EQ(Cell(list, r, 0), "127.0.0.1");
            EXPECT_EQ(Cell(list, r, 1), c.shownDataSize);
            const std::string time = Cell(list, r, 2);
            EXPECT_TRUE(time.size() > 2 && time.compare(time.size() - 2, 2, "ms") == 0 &&
                        time.find_first_not_of("0123456789") == time.size() - 2)
                << time;
            EXPECT_EQ(Cell(list, r, 3), "64");
        }
        EXPECT_EQ(Text(guitest::Page<PingerPage>()->AddressLabel()->GetLabel()), "Address: 127.0.0.1");
        const std::string summary = Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel());
        int tmin = -1, tmax = -1, rest = -1;
        EXPECT_EQ(2, std::sscanf(summary.c_str(), "Final Results: Time [%d-%d], TTL [64-64], %n", &tmin, &tmax, &rest))
            << summary;
        EXPECT_TRUE(0 <= tmin && tmin <= tmax) << summary;
        ASSERT_GT(rest, 0) << summary;
        EXPECT_EQ(summary.substr(static_cast<std::size_t>(rest)),
                  "Recv [" + std::to_string(loops) + "], Lost [0].");
    }
}

TEST(PingerPage, PingsIpv6LoopbackWithTheHopLimitAsTtl) {
    StartRun("::1", "4", "32");
    ASSERT_TRUE(WaitUntil([] { return RunOver() && Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()).find("Time [") !=
                                                        std::string::npos; },
                          10000));
    wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
    ASSERT_EQ(list->GetItemCount(), 4);
    for (long r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(list, r, 0), "::1");
        EXPECT_EQ(Cell(list, r, 1), "32");
        EXPECT_EQ(Cell(list, r, 3), "64");
    }
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->AddressLabel()->GetLabel()), "Address: ::1");
    EXPECT_THAT(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()),
                testing::MatchesRegex("Final Results: Time \\[[0-9]+-[0-9]+\\], TTL \\[64-64\\], Recv \\[4\\], Lost \\[0\\]\\."));
}

TEST(PingerPage, StopShowsBreakAtOnceAndTheButtonComesBack) {
    StartRun("127.0.0.1", "100000", "32");
    ASSERT_TRUE(WaitUntil([] {
        return guitest::Page<PingerPage>()->ResultsList()->GetItemCount() >= 3 && Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()) == "Stop!";
    }));
    Click(guitest::Page<PingerPage>()->PingButton());
    // At once, before any event of the worker's has run.
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()), "Final Results: -Break-");
    EXPECT_FALSE(guitest::Page<PingerPage>()->RunUnderWay());
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Ping Now!");
    const int rows = guitest::Page<PingerPage>()->ResultsList()->GetItemCount();
    ASSERT_TRUE(WaitUntil(RunOver, 6000));
    guitest::Pump(100);
    EXPECT_EQ(guitest::Page<PingerPage>()->ResultsList()->GetItemCount(), rows) << "no row after the stop";
    EXPECT_GE(rows, 3);
    EXPECT_LT(rows, 100000);
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()), "Final Results: -Break-");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Ping Now!");
}

TEST(PingerPage, ANewRunRightAfterAStopGetsNothingOfTheOldOne) {
    // The old run waits on a host that never answers; stopped there, its
    // worker wakes at once and adds nothing, while the new run goes on.
    icmptest::NamespaceHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    StartRun(host.Address(), "100000", "32");
    ASSERT_TRUE(WaitUntil([] { return Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()) == "Stop!"; }));
    Click(guitest::Page<PingerPage>()->PingButton());  // stop
    StartRun("127.0.0.1", "100000", "16");
    ASSERT_TRUE(WaitUntil([] { return LiveWorkers() == 1; }, 8000)) << "the old worker did not end";
    guitest::Pump(100);
    wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
    ASSERT_GT(list->GetItemCount(), 0);
    for (long r = 0; r < list->GetItemCount(); ++r) {
        EXPECT_EQ(Cell(list, r, 0), "127.0.0.1") << "row " << r;
        EXPECT_EQ(Cell(list, r, 1), "16") << "row " << r;
    }
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Stop!");
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()), "Final Results: Processing...");
    Click(guitest::Page<PingerPage>()->PingButton());
    ASSERT_TRUE(WaitUntil(RunOver, 6000));
}

TEST(PingerPage, AFailingRunRightAfterAStopLeavesTheButtonIdle) {
    // The stopped run's worker may still be ending when the next run fails
    // to resolve its target; its "Ping Now!" is dropped as stale.
    icmptest::NamespaceHost host;
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"), 0);
    StartRun(host.Address(), "100000", "32");
    ASSERT_TRUE(WaitUntil([] { return Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()) == "Stop!"; }));
    Click(guitest::Page<PingerPage>()->PingButton());  // stop
    StartRun("no-such-host.invalid", "4", "32");
    ASSERT_TRUE(WaitUntil(
        [] { return Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()) == "Final Results: Cannot find a hostname!"; }, 8000));
    ASSERT_TRUE(WaitUntil([] { return LiveWorkers() == 0; }, 8000)) << "the old worker did not end";
    guitest::Pump(100);
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Ping Now!");
    EXPECT_TRUE(RunOver());
}

TEST(PingerPage, AnUnknownHostIsReportedWithAnEmptyList) {
    StartRun("127.0.0.1", "4", "32");
    ASSERT_TRUE(WaitUntil(RunOver, 10000));
    StartRun("no-such-host.invalid", "4", "32");
    ASSERT_TRUE(WaitUntil(
        [] { return RunOver() && Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()) == "Final Results: Cannot find a hostname!"; },
        10000));
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->AddressLabel()->GetLabel()), "Address: Unknown");
    EXPECT_EQ(guitest::Page<PingerPage>()->ResultsList()->GetItemCount(), 0);
    EXPECT_EQ(Text(guitest::Page<PingerPage>()->PingButton()->GetLabel()), "Ping Now!");
}

// A run whose allocation fails (thrown here once its pings are done) ends
// there: the rows stay, the button is idle, the page tells why once, and
// the next run goes as usual.
TEST(PingerPage, ARunThatRunsOutOfMemoryKeepsItsRowsAndSaysSo) {
    static std::vector<std::pair<wxWindow*, std::string>> notices;
    notices.clear();
    guitest::SetNoticeRecorder([](wxWindow* at, const wxString& text) { notices.emplace_back(at, Text(text)); });
    PingerPage::Options options;
    bool fail = true;
    options.startRun = [&fail](RunLink& link, RunWork work, RunEnded ended) {
        return link.Start(
            [work, fail](const StopToken& stop, const RunPost& post) {
                work(stop, post);
                if (fail) throw std::bad_alloc();
            },
            std::move(ended));
    };
    auto* page = new PingerPage(guitest::Frame(), options);
    page->TargetField()->ChangeValue("127.0.0.1");
    Click(page->PingButton());
    ASSERT_TRUE(WaitUntil([&] { return notices.size() == 1 && !page->RunUnderWay(); }, 10000));
    guitest::Pump(50);
    EXPECT_EQ(page->ResultsList()->GetItemCount(), 4);
    EXPECT_EQ(Cell(page->ResultsList(), 3, 0), "127.0.0.1");
    EXPECT_EQ(Text(page->PingButton()->GetLabel()), "Ping Now!");
    EXPECT_EQ(notices[0].first, page);
    EXPECT_EQ(notices[0].second, kRunOutOfMemoryNotice);

    fail = false;
    Click(page->PingButton());
    ASSERT_TRUE(WaitUntil([&] { return !page->RunUnderWay() && LiveWorkers() == 0; }, 10000));
    guitest::Pump(50);
    EXPECT_EQ(page->ResultsList()->GetItemCount(), 4);
    EXPECT_EQ(notices.size(), 1u);
    guitest::SetNoticeRecorder(nullptr);
    page->Destroy();
}

TEST(PingerPage, AWorkerThatCannotStartIsReported) {
    PingerPage::Options options;
    options.startRun = [](RunLink&, RunWork, RunEnded) { return false; };
    auto* page = new PingerPage(guitest::Frame(), options);
    const std::size_t shown = guitest::NoticesShown().size();
    page->TargetField()->ChangeValue("127.0.0.1");
    page->LoopsField()->ChangeValue("1");
    Click(page->PingButton());
    guitest::Pump(50);
    ASSERT_EQ(guitest::NoticesShown().size(), shown + 1);
    EXPECT_EQ(guitest::NoticesShown().back().text, "Cannot create operation for checking ping!");
    EXPECT_FALSE(page->RunUnderWay());
    EXPECT_EQ(Text(page->PingButton()->GetLabel()), "Ping Now!");
    EXPECT_EQ(Text(page->LoopsField()->GetValue()), "4");
    page->Destroy();
}

}  // namespace
