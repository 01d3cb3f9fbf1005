// The rows of one scan as the Port Scanner lists them, kept apart from any
// window. The scan's threads write them (a ScanSink: any thread, under the
// model's lock); whoever shows them takes a snapshot, an immutable view that
// later reports never change. A snapshot shares the rows it has in common
// with the one before: taking one costs the rows changed since, not the
// whole list, so a page can take one every tick of a scan of 65,535 ports.
//
// Rows come in the order the probes begin (a pending row first, then its
// result), or, when only alive ports are listed, in the order ports answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "portscan/ScanRun.h"

// The row colours (0xRRGGBB). A pending row has none of its own: it keeps
// the list's text colour.
constexpr uint32_t kAliveRowColour = 0x0000C8;
constexpr uint32_t kOfflineRowColour = 0xC80000;
constexpr uint32_t kPendingRowColour = 0xFFFFFFFFu;

// The columns: "Stat.", "Port Number", "Port Name", "Description".
enum ScanColumn { kStatColumn, kPortColumn, kNameColumn, kDescriptionColumn, kScanColumnCount };

struct ScanRow {
    std::array<std::string, kScanColumnCount> cells;
    int image = -1;  // none
    uint32_t colour = kPendingRowColour;
};

// A scan's rows and counts at one moment. Cheap to copy; never changes.
class ScanRowsView {
public:
    std::size_t size() const { return count_; }
    const ScanRow& operator[](std::size_t row) const;
    // The rows, for a list that shows them (app/RowListCtrl.h).
    const ScanRowsView& Rows() const { return *this; }

    // Probes begun and not yet ended; probes ended; whether the address
    // did not resolve (no probe is made then).
    int ActiveProbes() const { return activeProbes_; }
    int PortsDone() const { return portsDone_; }
    bool AddressNotFound() const { return addressNotFound_; }

private:
    friend class ScanRows;
    std::vector<std::shared_ptr<const std::vector<ScanRow>>> chunks_;
    std::size_t count_ = 0;
    int activeProbes_ = 0;
    int portsDone_ = 0;
    bool addressNotFound_ = false;
};

class ScanRows : public ScanSink {
public:
    // Rows per shared block of a snapshot.
    static constexpr std::size_t kChunkRows = 512;

    // onlyAlive: list the alive ports alone, as they answer.
    explicit ScanRows(bool onlyAlive);

    void AddressNotFound() override;
    // A pending row ("Checking...", the port, "-", "-").
    void ProbeBegun(int index, int port) override;
    // The probe's row becomes "Alive" (blue) or "Offline" (red) with the
    // port's well-known name and description, or, stopped, "Offline",
    // "-Break-", "Stopped!" (red). Listing alive ports alone, an alive port
    // gets its row now and any other none.
    void ProbeEnded(int index, int port, PortState state) override;

    // The scan was stopped while `shown` rows were on screen. Listing every
    // port, rows past those go and no probe gets a row from now on (the
    // rows kept still take their probes' ends); alive rows stay in any case.
    void Stop(std::size_t shown);

    // The rows and counts now.
    ScanRowsView Snapshot();
    // The same into `view`, unless a scan thread holds the rows this moment
    // (false: `view` is left as it was). For a thread that must not wait.
    bool TrySnapshot(ScanRowsView& view);

private:
    using Chunk = std::vector<ScanRow>;
    Chunk& WritableChunk(std::size_t chunk);
    void TakeSnapshot(ScanRowsView& view);  // under the lock
    void Append(ScanRow row);
    void Truncate(std::size_t rows);

    const bool onlyAlive_;
    std::mutex mutex_;
    bool stopped_ = false;
    // A chunk a snapshot holds is never written again: a write copies it.
    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::vector<bool> shared_;
    std::size_t count_ = 0;
    // The row of each probe, by its index in the port list (kNoRow: none).
    std::vector<std::size_t> rowOf_;
    int activeProbes_ = 0;
    int portsDone_ = 0;
    bool addressNotFound_ = false;
};
