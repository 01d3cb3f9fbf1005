#include "proxy/ProxyRun.h"

#include <chrono>
#include <new>

namespace {
// Rows go to the sink in groups: the dispatcher may check the first rows of
// a long page while the rest are taken out.
constexpr std::size_t kRowGroupSize = 16;
}  // namespace

ProxyRun::ProxyRun(std::shared_ptr<const ProxySiteList> sites, ProxyRunOptions options)
    : sites_(sites ? std::move(sites) : std::make_shared<const ProxySiteList>()), options_(std::move(options)) {}

ProxyRunCounters ProxyRun::Counters() const {
    return {dispatched_.load(), harvesters_.load(), dispatchers_.load(), checkers_.load()};
}

void ProxyRun::Run(ProxyRunSink& sink, const StopToken& stop) {
    ++dispatchers_;
    // The harvester counts as running from before its thread starts, so the
    // dispatcher never takes a harvest that has not begun for one that has
    // ended.
    StartCounted(harvesters_, [this, &sink](const StopToken& token) { Harvest(sink, token); }, stop);
    try {
        Dispatch(sink, stop);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    --dispatchers_;
    WaitForWorkers(stop);
    if (outOfMemory_.load() && !stop.StopRequested()) sink.OutOfMemory();
}

void ProxyRun::OutOfMemory() {
    // The whole run ends as at a Break; the rows found stay.
    outOfMemory_ = true;
    halt_.RequestStop();
}

bool ProxyRun::Ending(const StopToken& stop) {
    if (stop.StopRequested()) halt_.RequestStop();
    return halt_.StopRequested();
}

int ProxyRun::RowCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(rows_.size());
}

void ProxyRun::Harvest(ProxyRunSink& sink, const StopToken& stop) {
    for (const ProxySiteRecord& site : *sites_) {
        if (Ending(stop)) return;
        std::string why;
        // Rows go on in groups as the page yields them, at the pace it does:
        // the sink takes them at any pace (a page shows them once a tick).
        const bool read = HarvestSite(site, options_.fetch, halt_, [&](std::vector<ProxyFields>&& rows) {
            if (stop.StopRequested()) return;
            // The sink hears of the rows before the dispatcher may check them.
            sink.AddRows(rows);
            std::lock_guard<std::mutex> lock(mutex_);
            for (const ProxyFields& f : rows) rows_.emplace_back(f.address, f.port);
        }, kRowGroupSize, &why);
        if (!read && !Ending(stop)) sink.SiteFailed(site.url, why);
        if (read && site.pauseMs > 0) halt_.SleepFor(std::chrono::milliseconds(site.pauseMs));
    }
}

void ProxyRun::Dispatch(ProxyRunSink& sink, const StopToken& stop) {
    // The harvester may have ended before the first pass (a short page read
    // at once): its rows are checked all the same, and the dispatch ends
    // once no harvester runs and every row has its check.
    dispatched_ = 0;
    for (;;) {
        // The harvester's count first: once it reads 0, every row it found
        // is counted.
        const bool harvesting = harvesters_.load() != 0;
        const int next = dispatched_.load();
        if (RowCount() > next && checkers_.load() <= kCheckerLimit && StartCheck(next, sink, stop)) ++dispatched_;
        if (Ending(stop)) return;
        if (!harvesting && RowCount() == dispatched_.load()) return;
        if (stop.SleepFor(std::chrono::milliseconds(kDispatchPassMs))) {
            halt_.RequestStop();
            return;
        }
    }
}

bool ProxyRun::StartCheck(int row, ProxyRunSink& sink, const StopToken& stop) {
    return StartCounted(checkers_, [this, row, &sink](const StopToken& token) { Check(row, sink, token); }, stop);
}

void ProxyRun::Check(int row, ProxyRunSink& sink, const StopToken& stop) {
    std::pair<std::string, int32_t> proxy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        proxy = rows_[static_cast<std::size_t>(row)];
    }
    if (stop.StopRequested()) return;
    sink.CheckBegins(row);
    const bool alive = CheckProxy(proxy.first, proxy.second, stop, options_.check);
    if (stop.StopRequested()) return;
    sink.CheckEnds(row, alive);
}

bool ProxyRun::StartCounted(std::atomic<int>& count, std::function<void(const StopToken&)> work,
                            const StopToken& stop) {
    ++count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++liveWorkers_;
    }
    const bool started = options_.startWorker(
        [this, &count, work = std::move(work)](const StopToken& token) {
            try {
                work(token);
            } catch (const std::bad_alloc&) {
                OutOfMemory();
            }
            --count;
            // Notified under the lock: once Run sees no live worker it may
            // return and this run go away.
            std::lock_guard<std::mutex> lock(mutex_);
            --liveWorkers_;
            workerEnded_.notify_all();
        },
        stop);
    if (started) return true;
    --count;
    std::lock_guard<std::mutex> lock(mutex_);
    --liveWorkers_;
    return false;
}

void ProxyRun::WaitForWorkers(const StopToken& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop raised while the checks run reaches the harvest's flag too.
    const auto pass = std::chrono::milliseconds(kDispatchPassMs);
    while (!workerEnded_.wait_for(lock, pass, [this] { return liveWorkers_ == 0; }))
        if (stop.StopRequested()) halt_.RequestStop();
}
