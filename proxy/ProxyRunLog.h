// What a Proxy Catcher run has reported, kept for a reader on another
// thread: the rows found, in the order found, with the state of each, and
// the sites whose lists could not be read. The run's threads report into it
// at any pace; the reader (the page, once a tick) takes what changed since
// it last looked, so however fast rows come, showing them costs the reader
// one look per tick. Free of any GUI; every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "proxy/ProxyRun.h"

// A row's check: waiting for its turn, under way, or ended.
enum class ProxyRowState : uint8_t { Queue, Checking, Alive, Offline };

class ProxyRunLog : public ProxyRunSink {
public:
    // What changed since the last Take.
    struct Changes {
        std::size_t first = 0;              // the number of the first row of `added`
        std::vector<ProxyFields> added;     // rows found since, in order
        std::vector<ProxyRowState> states;  // the state of each row of `added` now
        // Rows taken before whose state changed since, each once, with its
        // state now, in the order of their first change.
        std::vector<std::pair<std::size_t, ProxyRowState>> changed;
    };

    void AddRows(const std::vector<ProxyFields>& rows) override;
    void CheckBegins(int row) override;
    void CheckEnds(int row, bool alive) override;
    void SiteFailed(const std::string& url, const std::string& why) override;

    Changes Take();
    // The sites that could not be read so far: "url\n    why" each, in order.
    std::vector<std::string> Failures() const;

private:
    void SetState(int row, ProxyRowState state);

    mutable std::mutex mutex_;
    std::vector<ProxyFields> added_;     // found since the last Take
    std::vector<ProxyRowState> states_;  // every row's state
    std::vector<bool> marked_;           // the row is in changed_
    std::vector<std::size_t> changed_;   // taken rows changed since the last Take
    std::size_t taken_ = 0;              // rows handed over by Take
    std::vector<std::string> failures_;
};
