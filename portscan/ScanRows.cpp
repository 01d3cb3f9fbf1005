#include "portscan/ScanRows.h"

#include <limits>
#include <utility>

#include "portscan/WellKnownPorts.h"

namespace {

constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

ScanRow PendingRow(int port) {
    ScanRow row;
    row.cells = {"Checking...", std::to_string(port), "-", "-"};
    return row;
}

ScanRow EndedRow(int port, PortState state) {
    ScanRow row;
    if (state == PortState::Stopped) {
        row.cells = {"Offline", std::to_string(port), "-Break-", "Stopped!"};
        row.colour = kOfflineRowColour;
        return row;
    }
    const bool alive = state == PortState::Alive;
    const PortNaming naming = LookUpPort(port);
    row.cells = {alive ? "Alive" : "Offline", std::to_string(port), naming.name ? naming.name : "",
                 naming.description ? naming.description : ""};
    row.colour = alive ? kAliveRowColour : kOfflineRowColour;
    return row;
}

}  // namespace

const ScanRow& ScanRowsView::operator[](std::size_t row) const {
    return (*chunks_[row / ScanRows::kChunkRows])[row % ScanRows::kChunkRows];
}

ScanRows::ScanRows(bool onlyAlive) : onlyAlive_(onlyAlive) {}

void ScanRows::AddressNotFound() {
    std::lock_guard<std::mutex> lock(mutex_);
    addressNotFound_ = true;
}

void ScanRows::ProbeBegun(int index, int port) {
    ScanRow row = onlyAlive_ ? ScanRow() : PendingRow(port);
    std::lock_guard<std::mutex> lock(mutex_);
    ++activeProbes_;
    if (onlyAlive_ || stopped_ || index < 0) return;
    const auto at = static_cast<std::size_t>(index);
    if (at >= rowOf_.size()) rowOf_.resize(at + 1, kNoRow);
    Append(std::move(row));
    rowOf_[at] = count_ - 1;
}

void ScanRows::ProbeEnded(int index, int port, PortState state) {
    const bool wanted = !onlyAlive_ || state == PortState::Alive;
    ScanRow row = wanted ? EndedRow(port, state) : ScanRow();
    std::lock_guard<std::mutex> lock(mutex_);
    --activeProbes_;
    ++portsDone_;
    if (!wanted) return;
    if (onlyAlive_) {
        Append(std::move(row));
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (index < 0 || at >= rowOf_.size() || rowOf_[at] >= count_) return;  // begun after a stop: no row
    const std::size_t r = rowOf_[at];
    WritableChunk(r / kChunkRows)[r % kChunkRows] = std::move(row);
}

void ScanRows::Stop(std::size_t shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (onlyAlive_ || stopped_) return;
    stopped_ = true;
    if (shown < count_) Truncate(shown);
}

ScanRowsView ScanRows::Snapshot() {
    ScanRowsView view;
    std::unique_lock<std::mutex> lock(mutex_);
    TakeSnapshot(view);
    return view;
}

bool ScanRows::TrySnapshot(ScanRowsView& view) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    TakeSnapshot(view);
    return true;
}

void ScanRows::TakeSnapshot(ScanRowsView& view) {
    view.chunks_.assign(chunks_.begin(), chunks_.end());
    shared_.assign(chunks_.size(), true);
    view.count_ = count_;
    view.activeProbes_ = activeProbes_;
    view.portsDone_ = portsDone_;
    view.addressNotFound_ = addressNotFound_;
}

ScanRows::Chunk& ScanRows::WritableChunk(std::size_t c) {
    if (shared_[c]) {
        auto copy = std::make_shared<Chunk>();
        copy->reserve(kChunkRows);
        copy->assign(chunks_[c]->begin(), chunks_[c]->end());
        chunks_[c] = std::move(copy);
        shared_[c] = false;
    }
    return *chunks_[c];
}

void ScanRows::Append(ScanRow row) {
    if (count_ % kChunkRows != 0) {
        WritableChunk(chunks_.size() - 1).push_back(std::move(row));
    } else {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(kChunkRows);
        chunk->push_back(std::move(row));
        shared_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
        chunks_.push_back(std::move(chunk));
        shared_.push_back(false);
    }
    ++count_;
}

void ScanRows::Truncate(std::size_t rows) {
    const std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
    chunks_.resize(chunks);
    shared_.resize(chunks);
    count_ = rows;
    if (rows % kChunkRows != 0) WritableChunk(chunks - 1).resize(rows % kChunkRows);
}
