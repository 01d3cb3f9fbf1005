// The Port Scanner's rows without a window: what each report makes of them,
// snapshots that later reports leave alone, and the cut a stop makes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "portscan/ScanRows.h"

namespace {

using Cells = std::array<std::string, kScanColumnCount>;

std::vector<Cells> CellsOf(const ScanRowsView& view) {
    std::vector<Cells> rows;
    for (std::size_t i = 0; i < view.size(); ++i) rows.push_back(view[i].cells);
    return rows;
}

TEST(ScanRowsTest, ProbesWriteAPendingRowThenTheirEndInPlace) {
    ScanRows rows(false);
    const int ports[] = {21, 80, 3000, 22};
    for (int i = 0; i < 4; ++i) rows.ProbeBegun(i, ports[i]);
    ScanRowsView begun = rows.Snapshot();
    ASSERT_EQ(begun.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(begun[i].cells, (Cells{"Checking...", std::to_string(ports[i]), "-", "-"}));
        EXPECT_EQ(begun[i].colour, kPendingRowColour);
        EXPECT_EQ(begun[i].image, -1);
    }
    EXPECT_EQ(begun.ActiveProbes(), 4);
    EXPECT_EQ(begun.PortsDone(), 0);

    // Ends come in any order; each finds its own row.
    rows.ProbeEnded(2, 3000, PortState::Offline);
    rows.ProbeEnded(0, 21, PortState::Alive);
    rows.ProbeEnded(3, 22, PortState::Stopped);
    ScanRowsView ended = rows.Snapshot();
    EXPECT_EQ(CellsOf(ended), (std::vector<Cells>{
                                  {"Alive", "21", "FTP", "FTP - control (command) port"},
                                  {"Checking...", "80", "-", "-"},
                                  {"Offline", "3000", "UNIQUE", "..."},
                                  {"Offline", "22", "-Break-", "Stopped!"},
                              }));
    EXPECT_EQ(ended[0].colour, 0x0000C8u);
    EXPECT_EQ(ended[1].colour, kPendingRowColour);
    EXPECT_EQ(ended[2].colour, 0xC80000u);
    EXPECT_EQ(ended[3].colour, 0xC80000u);
    EXPECT_EQ(ended.ActiveProbes(), 1);
    EXPECT_EQ(ended.PortsDone(), 3);
    EXPECT_FALSE(ended.AddressNotFound());
}

TEST(ScanRowsTest, OnlyAliveListsAlivePortsInTheOrderTheyAnswer) {
    ScanRows rows(true);
    for (int i = 0; i < 4; ++i) rows.ProbeBegun(i, 20 + i);
    EXPECT_EQ(rows.Snapshot().size(), 0u);
    rows.ProbeEnded(2, 22, PortState::Alive);
    rows.ProbeEnded(0, 20, PortState::Offline);
    rows.ProbeEnded(3, 23, PortState::Stopped);
    rows.ProbeEnded(1, 21, PortState::Alive);
    // A stop cuts nothing here: every row is a port found alive.
    rows.Stop(0);
    ScanRowsView view = rows.Snapshot();
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0].cells[kPortColumn], "22");
    EXPECT_EQ(view[0].cells[kNameColumn], "SSH");
    EXPECT_EQ(view[1].cells[kPortColumn], "21");
    for (std::size_t i = 0; i < view.size(); ++i) {
        EXPECT_EQ(view[i].cells[kStatColumn], "Alive");
        EXPECT_EQ(view[i].colour, kAliveRowColour);
    }
    EXPECT_EQ(view.ActiveProbes(), 0);
    EXPECT_EQ(view.PortsDone(), 4);
}

TEST(ScanRowsTest, AnUnresolvedAddressIsTold) {
    ScanRows rows(false);
    rows.AddressNotFound();
    ScanRowsView view = rows.Snapshot();
    EXPECT_TRUE(view.AddressNotFound());
    EXPECT_EQ(view.size(), 0u);
}

// Snapshots share blocks of rows with the model: a later write, whether an
// end in a shared block or an append to a shared, part-filled one, must
// leave every earlier snapshot as it was.
TEST(ScanRowsTest, ASnapshotNeverChangesAfterItIsTaken) {
    const std::size_t n = ScanRows::kChunkRows * 2 + 7;  // two full blocks and part of a third
    ScanRows rows(false);
    for (std::size_t i = 0; i < n; ++i) rows.ProbeBegun(static_cast<int>(i), 1000 + static_cast<int>(i));
    ScanRowsView before = rows.Snapshot();
    const std::vector<Cells> cellsBefore = CellsOf(before);

    for (std::size_t i : {std::size_t{0}, ScanRows::kChunkRows, n - 1})
        rows.ProbeEnded(static_cast<int>(i), 1000 + static_cast<int>(i), PortState::Offline);
    rows.ProbeBegun(static_cast<int>(n), 80);  // into the shared third block
    ScanRowsView after = rows.Snapshot();

    EXPECT_EQ(CellsOf(before), cellsBefore);
    EXPECT_EQ(before.size(), n);
    EXPECT_EQ(before.PortsDone(), 0);
    ASSERT_EQ(after.size(), n + 1);
    for (std::size_t i : {std::size_t{0}, ScanRows::kChunkRows, n - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].cells[kStatColumn], "Offline");
        EXPECT_EQ(before[i].cells[kStatColumn], "Checking...");
    }
    EXPECT_EQ(after[1].cells[kStatColumn], "Checking...");
    EXPECT_EQ(after[n].cells[kPortColumn], "80");
    EXPECT_EQ(after.PortsDone(), 3);
}

// A stop keeps the rows on screen: rows past them go, later probes get no
// row, and a dropped probe's end cannot land on another row.
TEST(ScanRowsTest, AStopKeepsTheRowsShownAndAddsNoMore) {
    const std::size_t shown = ScanRows::kChunkRows + 3;
    for (std::size_t begun : {shown + 40, ScanRows::kChunkRows * 3, shown}) {
        SCOPED_TRACE(begun);
        ScanRows rows(false);
        for (std::size_t i = 0; i < begun; ++i) rows.ProbeBegun(static_cast<int>(i), static_cast<int>(i) + 1);
        ScanRowsView onScreen = rows.Snapshot();
        rows.Stop(shown);
        rows.ProbeBegun(static_cast<int>(begun), 7);
        for (std::size_t i = shown - 2; i <= begun; ++i)
            rows.ProbeEnded(static_cast<int>(i), static_cast<int>(i) + 1, PortState::Stopped);
        ScanRowsView view = rows.Snapshot();
        ASSERT_EQ(view.size(), shown);
        EXPECT_EQ(onScreen.size(), begun);  // what was on screen stays whole
        EXPECT_EQ(view[shown - 3].cells[kStatColumn], "Checking...");
        for (std::size_t i = shown - 2; i < shown; ++i) {
            EXPECT_EQ(view[i].cells[kNameColumn], "-Break-");
            EXPECT_EQ(view[i].cells[kPortColumn], std::to_string(i + 1));
        }
        EXPECT_EQ(view.ActiveProbes(), static_cast<int>(shown) - 2);
        // More stops change nothing.
        rows.Stop(1);
        EXPECT_EQ(rows.Snapshot().size(), shown);
    }
}

// Probe threads write while the page's thread takes snapshots, as in a
// scan; every snapshot holds whole rows and the last one every result.
TEST(ScanRowsTest, ThreadsWriteWhileSnapshotsAreTaken) {
    constexpr int kThreads = 8, kEach = 400;
    ScanRows rows(false);
    std::atomic<int> next{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> probes;
    for (int t = 0; t < kThreads; ++t)
        probes.emplace_back([&] {
            for (int index; (index = next++) < kThreads * kEach;) {
                rows.ProbeBegun(index, index + 1);
                rows.ProbeEnded(index, index + 1, index % 3 == 0 ? PortState::Alive : PortState::Offline);
            }
        });
    std::thread shower([&] {
        while (!done) {
            ScanRowsView view = rows.Snapshot();
            for (std::size_t i = 0; i < view.size(); ++i) {
                const std::string& stat = view[i].cells[kStatColumn];
                if (stat != "Checking..." && stat != "Alive" && stat != "Offline") ADD_FAILURE() << stat;
            }
        }
    });
    for (auto& t : probes) t.join();
    done = true;
    shower.join();
    ScanRowsView view = rows.Snapshot();
    ASSERT_EQ(view.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(view.PortsDone(), kThreads * kEach);
    EXPECT_EQ(view.ActiveProbes(), 0);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const int port = std::stoi(view[i].cells[kPortColumn]);
        ASSERT_EQ(view[i].cells[kStatColumn], (port - 1) % 3 == 0 ? "Alive" : "Offline") << port;
    }
}

}  // namespace
