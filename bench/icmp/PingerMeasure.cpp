// Measures the Pinger page against iputils ping in the same run, and the CPU
// its worker uses. Run through measure-pinger.sh (a display and a network
// namespace of its own).
//
//   pinger_measure [LOOPS] [LOST]
//
// 1. The real main window pings 127.0.0.1 LOOPS times through the page
//    while `ping -c LOOPS -i 0.02 127.0.0.1` runs alongside; the times of
//    both are compared (the page may add at most 1 ms of its own).
// 2. Process CPU over the page's run, against the same time idle.
// 3. CPU of the worker alone (the run on a thread of its own, measured on
//    that thread): LOOPS probes to 127.0.0.1, and LOST probes to a host in a
//    namespace that never answers (each waits its 5 seconds).
// With MEASURE_HIDDEN=1 in the environment the page stays hidden behind
// the Information page, which shows what painting the list costs.
#include <sys/resource.h>
#include <sys/time.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/Operation.h"
#include "bench/support/BenchSupport.h"
#include "icmp/PingRun.h"
#include "icmp/PingerPage.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/GuiTest.h"

namespace {

using benchsupport::Clock;
using benchsupport::CpuMs;
using guitest::Pump;

struct Stats {
    double min = 0, avg = 0, max = 0;
    std::size_t n = 0;
};

Stats Summarise(const std::vector<double>& v) {
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    for (double x : v) s.avg += x;
    s.avg /= static_cast<double>(v.size());
    return s;
}

class NullSink : public PingSink {
public:
    void SetAddress(const std::string&) override {}
    void SetResults(const std::string& t) override { results = t; }
    void SetBusy(bool) override {}
    void ClearRows() override {}
    void AddRow(const PingRow&) override { ++rows; }
    std::string results;
    int rows = 0;
};

// The run on a thread of its own; returns that thread's CPU in ms.
double WorkerCpuMs(const std::string& target, int loops, std::string* results, double* wallMs) {
    double cpu = 0;
    const auto start = Clock::now();
    std::thread t([&] {
        NullSink sink;
        const double before = CpuMs(RUSAGE_THREAD);
        RunPing(target, loops, 32, sink, [] { return false; });
        cpu = CpuMs(RUSAGE_THREAD) - before;
        *results = sink.results;
    });
    t.join();
    *wallMs = benchsupport::Ms(Clock::now() - start);
    return cpu;
}

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace

int main(int argc, char** argv) {
    const int loops = argc > 1 ? std::atoi(argv[1]) : 100;
    const int lost = argc > 2 ? std::atoi(argv[2]) : 2;
    MainFrame* frame = benchsupport::StartMainWindow(argv);
    if (frame == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    if (!std::getenv("MEASURE_HIDDEN")) pageBook->SetSelection(kPingerPage);
    Pump(300);

    // 1 and 2: the page, with ping alongside.
    pingerPage->TargetField()->ChangeValue("127.0.0.1");
    pingerPage->LoopsField()->ChangeValue(std::to_string(loops));
    pingerPage->DataSizeField()->ChangeValue("32");
    auto ping = std::async(std::launch::async, [loops] {
        std::string out;
        testsupport::RunShell("ping -n -c " + std::to_string(loops) + " -i 0.02 127.0.0.1", &out);
        return out;
    });
    const double cpuBefore = CpuMs(RUSAGE_SELF);
    const auto start = Clock::now();
    wxCommandEvent click(wxEVT_BUTTON, pingerPage->PingButton()->GetId());
    click.SetEventObject(pingerPage->PingButton());
    pingerPage->PingButton()->GetEventHandler()->ProcessEvent(click);
    const bool done = guitest::WaitUntil(
        [] {
            auto run = pingerPage->CurrentRun();
            return run && run->finished.load() && Operation::LiveCount() == 0;
        },
        loops * 5100 + 5000);
    Pump(50);
    const double runMs = benchsupport::Ms(Clock::now() - start);
    const double runCpu = CpuMs(RUSAGE_SELF) - cpuBefore;
    const std::string pingOut = ping.get();
    const double idleBefore = CpuMs(RUSAGE_SELF);
    Pump(static_cast<int>(runMs));
    const double idleCpu = CpuMs(RUSAGE_SELF) - idleBefore;

    std::vector<double> pageTimes, pingTimes;
    wxListCtrl* list = pingerPage->ResultsList();
    for (long r = 0; r < list->GetItemCount(); ++r) {
        if (Text(list->GetItemText(r, 0)) != "127.0.0.1") continue;
        pageTimes.push_back(std::atof(Text(list->GetItemText(r, 2)).c_str()));
    }
    // iputils prints "... time=0.031 ms" on each reply line.
    for (std::size_t at = pingOut.find("time="); at != std::string::npos; at = pingOut.find("time=", at + 5))
        pingTimes.push_back(std::atof(pingOut.c_str() + at + 5));
    const Stats page = Summarise(pageTimes), ref = Summarise(pingTimes);

    std::printf("page run: %s, %zu of %d rows answered, %s\n", done ? "ended" : "DID NOT END", page.n, loops,
                Text(pingerPage->ResultsLabel()->GetLabel()).c_str());
    std::printf("round trip 127.0.0.1    min      avg      max   (ms)\n");
    std::printf("  page (%3zu rows)   %7.3f  %7.3f  %7.3f\n", page.n, page.min, page.avg, page.max);
    std::printf("  ping (%3zu replies) %7.3f  %7.3f  %7.3f\n", ref.n, ref.min, ref.avg, ref.max);
    const bool within = page.n == static_cast<std::size_t>(loops) && ref.n > 0 && page.max <= ref.max + 1.0 &&
                        page.avg <= ref.avg + 1.0;
    std::printf("  page adds avg %+.3f ms, max %+.3f ms: %s (limit +1 ms)\n", page.avg - ref.avg, page.max - ref.max,
                within ? "within" : "OVER");
    std::printf("process CPU: %.1f ms during the %.0f ms page run; %.1f ms idle for as long\n", runCpu, runMs,
                idleCpu);

    // 3: the worker alone.
    std::string results;
    double wall = 0;
    double cpu = WorkerCpuMs("127.0.0.1", loops, &results, &wall);
    std::printf("worker thread, %d probes to 127.0.0.1: %.1f ms CPU over %.0f ms (%s)\n", loops, cpu, wall,
                results.c_str());
    if (lost > 0) {
        icmptest::NamespaceHost host;
        if (host.ok() && host.Exec("sysctl -qw net.ipv4.icmp_echo_ignore_all=1") == 0) {
            cpu = WorkerCpuMs(host.Address(), lost, &results, &wall);
            std::printf("worker thread, %d probes to a silent host: %.1f ms CPU over %.0f ms (%s)\n", lost, cpu, wall,
                        results.c_str());
        } else {
            std::printf("silent host: could not be made\n");
        }
    }

    frame->Destroy();
    Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return done && within ? 0 : 1;
}
