#include "proxy/ProxyRunLog.h"

void ProxyRunLog::AddRows(const std::vector<ProxyFields>& rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    added_.insert(added_.end(), rows.begin(), rows.end());
    states_.resize(states_.size() + rows.size(), ProxyRowState::Queue);
    marked_.resize(states_.size(), false);
}

void ProxyRunLog::CheckBegins(int row) { SetState(row, ProxyRowState::Checking); }

void ProxyRunLog::CheckEnds(int row, bool alive) { SetState(row, alive ? ProxyRowState::Alive : ProxyRowState::Offline); }

void ProxyRunLog::SetState(int row, ProxyRowState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (row < 0 || static_cast<std::size_t>(row) >= states_.size()) return;
    const auto r = static_cast<std::size_t>(row);
    states_[r] = state;
    // A row not handed over yet goes with its latest state anyway.
    if (r < taken_ && !marked_[r]) {
        marked_[r] = true;
        changed_.push_back(r);
    }
}

void ProxyRunLog::SiteFailed(const std::string& url, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(url + "\n    " + why);
}

ProxyRunLog::Changes ProxyRunLog::Take() {
    Changes changes;
    std::lock_guard<std::mutex> lock(mutex_);
    changes.first = taken_;
    changes.added.swap(added_);
    changes.states.assign(states_.begin() + static_cast<std::ptrdiff_t>(taken_), states_.end());
    changes.changed.reserve(changed_.size());
    for (std::size_t r : changed_) {
        changes.changed.emplace_back(r, states_[r]);
        marked_[r] = false;
    }
    changed_.clear();
    taken_ = states_.size();
    return changes;
}

std::vector<std::string> ProxyRunLog::Failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}
