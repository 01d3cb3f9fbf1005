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
// 4. Step 1 over ICMPv6 against `ping -6`: ::1, and a host two hops away
//    behind a router, both in namespaces of this run.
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
#include "app/ToolPageBook.h"
#include "app/Startup.h"
#include "icmp/PingRun.h"
#include "icmp/PingerPage.h"
#include "sys/Worker.h"
#include "tests/icmp/IcmpTestSupport.h"
#include "tests/support/GuiTest.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void Pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
}

template <class Cond>
bool PumpUntil(Cond cond, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Clock::now() >= until) return false;
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
    return true;
}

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
        RunPing(target, loops, 32, sink, StopToken());
        cpu = CpuMs(RUSAGE_THREAD) - before;
        *results = sink.results;
    });
    t.join();
    *wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return cpu;
}

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

// The page pings `target` `loops` times while `ping` (-6 for an IPv6
// target) runs alongside; prints both sets of times. True when the run
// ended, every probe was answered and the page adds at most 1 ms.
bool MeasurePage(const std::string& target, int loops, double* runCpu, double* runMs) {
    guitest::Page<PingerPage>()->TargetField()->ChangeValue(target);
    guitest::Page<PingerPage>()->LoopsField()->ChangeValue(std::to_string(loops));
    guitest::Page<PingerPage>()->DataSizeField()->ChangeValue("32");
    const std::string family = target.find(':') != std::string::npos ? "-6 " : "";
    auto ping = std::async(std::launch::async, [loops, target, family] {
        std::string out;
        testsupport::RunShell("ping " + family + "-n -c " + std::to_string(loops) + " -i 0.02 " + target, &out);
        return out;
    });
    const double cpuBefore = CpuMs(RUSAGE_SELF);
    const auto start = Clock::now();
    wxCommandEvent click(wxEVT_BUTTON, guitest::Page<PingerPage>()->PingButton()->GetId());
    click.SetEventObject(guitest::Page<PingerPage>()->PingButton());
    guitest::Page<PingerPage>()->PingButton()->GetEventHandler()->ProcessEvent(click);
    const bool done = PumpUntil([] { return !guitest::Page<PingerPage>()->RunUnderWay() && LiveWorkers() == 0; }, loops * 5100 + 5000);
    Pump(50);
    *runMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    *runCpu = CpuMs(RUSAGE_SELF) - cpuBefore;
    const std::string pingOut = ping.get();

    std::vector<double> pageTimes, pingTimes;
    wxListCtrl* list = guitest::Page<PingerPage>()->ResultsList();
    for (long r = 0; r < list->GetItemCount(); ++r) {
        if (Text(list->GetItemText(r, 0)) != target) continue;
        pageTimes.push_back(std::atof(Text(list->GetItemText(r, 2)).c_str()));
    }
    // iputils prints "... time=0.031 ms" on each reply line.
    for (std::size_t at = pingOut.find("time="); at != std::string::npos; at = pingOut.find("time=", at + 5))
        pingTimes.push_back(std::atof(pingOut.c_str() + at + 5));
    const Stats page = Summarise(pageTimes), ref = Summarise(pingTimes);

    std::printf("page run to %s: %s, %zu of %d rows answered, %s\n", target.c_str(), done ? "ended" : "DID NOT END",
                page.n, loops, Text(guitest::Page<PingerPage>()->ResultsLabel()->GetLabel()).c_str());
    std::printf("round trip %-20s min      avg      max   (ms)\n", target.c_str());
    std::printf("  page (%3zu rows)      %7.3f  %7.3f  %7.3f\n", page.n, page.min, page.avg, page.max);
    std::printf("  ping %s(%3zu replies) %7.3f  %7.3f  %7.3f\n", family.c_str(), ref.n, ref.min, ref.avg, ref.max);
    const bool within = page.n == static_cast<std::size_t>(loops) && ref.n > 0 && page.max <= ref.max + 1.0 &&
                        page.avg <= ref.avg + 1.0;
    std::printf("  page adds avg %+.3f ms, max %+.3f ms: %s (limit +1 ms)\n", page.avg - ref.avg, page.max - ref.max,
                within ? "within" : "OVER");
    return done && within;
}

class MeasureApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    const int loops = argc > 1 ? std::atoi(argv[1]) : 100;
    const int lost = argc > 2 ? std::atoi(argv[2]) : 2;
    wxApp::SetInstance(new MeasureApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxLog::SetActiveTarget(new wxLogStderr);
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    wxTheApp->SetTopWindow(frame);
    if (std::getenv("MEASURE_HIDDEN"))
        frame->Book()->BuildPage(kPingerPage);  // built as if shown once, then left hidden
    else
        frame->PageBook()->SetSelection(kPingerPage);
    Pump(300);

    // 1 and 2: the page, with ping alongside.
    double runCpu = 0, runMs = 0;
    const bool done = MeasurePage("127.0.0.1", loops, &runCpu, &runMs);
    const double idleBefore = CpuMs(RUSAGE_SELF);
    Pump(static_cast<int>(runMs));
    const double idleCpu = CpuMs(RUSAGE_SELF) - idleBefore;
    std::printf("process CPU: %.1f ms during the %.0f ms page run; %.1f ms idle for as long\n", runCpu, runMs,
                idleCpu);
    // 4. The same over ICMPv6.
    bool within6 = MeasurePage("::1", loops, &runCpu, &runMs);
    {
        icmptest::Ipv6Chain chain(21, 2);
        if (chain.ok()) {
            within6 = MeasurePage(chain.Target(), loops, &runCpu, &runMs) && within6;
        } else {
            std::printf("IPv6 route: could not be made\n");
            within6 = false;
        }
    }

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
    return done && within6 ? 0 : 1;
}
