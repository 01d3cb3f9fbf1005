// One run of the Proxy Catcher, free of any GUI. A harvester reads the
// listed pages one after the other and hands the proxies it finds on; the
// dispatcher (the thread that calls Run) starts a check for each of them in
// the order found, while at most kCheckerLimit checks run (so never more
// than kCheckerLimit + 1 at once); each check opens a TCP connection.
// Everything is reported to a sink.
//
// Two ways to end a run early. Break() ends the harvest (a page being read
// included) and the dispatch; checks already begun run to their end and
// report. The run's stop token ends everything at once and nothing is
// reported after it (the page is going away, the program is closing). Run
// returns only once every worker of the run has ended: the sink may go then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "proxy/ProxyHarvest.h"
#include "sys/Worker.h"

// Where a run reports. Calls come from the harvester and from the checks,
// several at once: an implementation must take them from any thread.
class ProxyRunSink {
public:
    virtual ~ProxyRunSink() = default;
    // Proxies found, in page order. The run numbers its rows from 0 in the
    // order they are handed over here.
    virtual void AddRows(const std::vector<ProxyFields>& rows) = 0;
    // A row's check has begun; it has ended with the connection made or not.
    virtual void CheckBegins(int row) = 0;
    virtual void CheckEnds(int row, bool alive) = 0;
    // A listed page could not be read (not when the run was ended): its
    // address and why ("Could not resolve host: ...", "HTTP status 404").
    virtual void SiteFailed(const std::string& url, const std::string& why) {
        (void)url;
        (void)why;
    }
    // Memory ran out (an allocation failed) in the harvest, the dispatch or
    // a check: the run ended as at a Break. Told once, last.
    virtual void OutOfMemory() {}
};

// What a run is doing now (the Proxy Catcher's four counters).
struct ProxyRunCounters {
    int dispatchedRows = 0;  // rows whose check has been started
    int runningHarvesters = 0;
    int runningDispatchers = 0;
    int runningCheckers = 0;
};

struct ProxyRunOptions {
    http::FetchOptions fetch = ProxyFetchOptions();
    ProxyCheckTiming check;
    // How the harvester and the checks get their threads; a check that
    // cannot be started is tried again at the dispatcher's next pass.
    WorkerStarter startWorker = StartWorker;
};

class ProxyRun {
public:
    // A new check starts only while at most this many are running.
    static constexpr int kCheckerLimit = 10;
    // The dispatcher's pass.
    static constexpr int kDispatchPassMs = 50;

    explicit ProxyRun(std::shared_ptr<const ProxySiteList> sites, ProxyRunOptions options = ProxyRunOptions());
    ProxyRun(const ProxyRun&) = delete;
    ProxyRun& operator=(const ProxyRun&) = delete;

    // The whole run, once, on the calling thread (which dispatches).
    void Run(ProxyRunSink& sink, const StopToken& stop);

    // Any thread: ends the harvest and the dispatch.
    void Break() { halt_.RequestStop(); }

    // Any thread.
    ProxyRunCounters Counters() const;

private:
    void Harvest(ProxyRunSink& sink, const StopToken& stop);
    void Dispatch(ProxyRunSink& sink, const StopToken& stop);
    bool StartCheck(int row, ProxyRunSink& sink, const StopToken& stop);
    void Check(int row, ProxyRunSink& sink, const StopToken& stop);
    // Starts work as a worker of this run; `count` is raised while it runs.
    bool StartCounted(std::atomic<int>& count, std::function<void(const StopToken&)> work, const StopToken& stop);
    void WaitForWorkers(const StopToken& stop);
    int RowCount();
    bool Ending(const StopToken& stop);
    void OutOfMemory();

    const std::shared_ptr<const ProxySiteList> sites_;
    const ProxyRunOptions options_;
    // Break(), running out of memory, or the run's stop seen by the
    // dispatcher: the harvest ends (the page download it is in and its
    // pauses included), and so does the dispatch.
    StopToken halt_;
    std::atomic<bool> outOfMemory_{false};
    std::atomic<int> dispatched_{0}, harvesters_{0}, dispatchers_{0}, checkers_{0};

    std::mutex mutex_;
    std::condition_variable workerEnded_;
    int liveWorkers_ = 0;                                 // guarded by mutex_
    std::vector<std::pair<std::string, int32_t>> rows_;  // guarded by mutex_: address and port of each row
};
