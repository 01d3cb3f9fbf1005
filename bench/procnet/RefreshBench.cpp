// What a refresh of the Process List and Active Ports pages costs: the
// snapshot's run on its worker, and what the GUI thread does with its
// difference, with `ps -e` / `ss -tuanp` on the same load for scale.
//
//   procnet_refresh_bench --procs=N      first fills /proc up to N processes
//                                        (children that wait; meant for a PID
//                                        namespace of its own)
//   procnet_refresh_bench --endpoints=M  first opens about M TCP and UDP
//                                        endpoints on loopback, held by a few
//                                        children (meant for a network
//                                        namespace of its own)
// then the usual Google Benchmark flags. It needs an X display (Xvfb).
//
//   procnet_refresh_bench --stall=S [--page=processes]
//                                        instead of the benchmarks, the
//                                        longest stalls of the event loop
//                                        while the Active Ports page (or the
//                                        Process List) refreshes on its own
//                                        timer: the first fill, S seconds
//                                        shown, texts typed into its filter
//                                        box key by key, S seconds hidden
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/srchctrl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/ToolPageBook.h"
#include "app/Startup.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StallWatch.h"
#include "procnet/ActivePortsPage.h"
#include "procnet/EndpointTable.h"
#include "procnet/ProcessListPage.h"
#include "procnet/ProcessTable.h"
#include "procnet/SnapshotRuns.h"
#include "sys/Worker.h"
#include "tests/support/GuiTest.h"

namespace {

int CountProcesses() {
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9') ++n;
    closedir(d);
    return n;
}

// Children that wait until this process ends.
void FillProcesses(int target) {
    const pid_t parent = getpid();
    for (int have = CountProcesses(); have < target; ++have) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            for (;;) pause();
        }
        if (pid < 0) {
            std::perror("fork");
            return;
        }
    }
}

int Bound(int family, int type, uint16_t port) {
    int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage ss{};
    socklen_t length;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        length = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Opens about `target` endpoints on loopback in this process and leaks them:
// a fifth UDP sockets, up to 100 listeners, the rest connection ends (half
// of them over IPv6). Allocates nothing, since it runs in a child forked
// from a threaded process. Returns the count opened.
int OpenEndpointShare(int target) {
    int opened = 0;
    const int udp = target / 5;
    for (int i = 0; i < udp; ++i)
        if (Bound(i % 2 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0) >= 0) ++opened;
    struct Listener {
        int fd, family;
        uint16_t port;
    } listeners[100];
    int listenerCount = 0;
    for (int i = 0; i < 100; ++i) {
        int family = i % 2 ? AF_INET6 : AF_INET;
        int fd = Bound(family, SOCK_STREAM, 0);
        if (fd < 0 || listen(fd, 4096) != 0) continue;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
        uint16_t port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                          : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        listeners[listenerCount++] = {fd, family, port};
        ++opened;
    }
    for (int i = 0; opened + 2 <= target && listenerCount > 0; ++i) {
        const Listener& l = listeners[i % listenerCount];
        int c = socket(l.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t length;
        if (l.family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(l.port);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(l.port);
            length = sizeof *a;
        }
        if (c < 0 || connect(c, reinterpret_cast<sockaddr*>(&ss), length) != 0) break;
        if (accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC) < 0) break;
        opened += 2;
    }
    return opened;
}

// The endpoints are spread over children of up to 5000 each (the
// descriptor limit of one process may be low), which wait until this
// process ends. Returns the count opened.
int OpenEndpoints(int target) {
    constexpr int kShare = 5000;
    int opened = 0;
    const pid_t parent = getpid();
    for (int left = target; left > 0; left -= kShare) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            close(pipeFds[0]);
            int n = OpenEndpointShare(std::min(left, kShare));
            if (write(pipeFds[1], &n, sizeof n) != sizeof n) _exit(1);
            close(pipeFds[1]);
            for (;;) pause();
        }
        close(pipeFds[1]);
        int n = 0;
        if (pid > 0 && read(pipeFds[0], &n, sizeof n) == sizeof n) opened += n;
        close(pipeFds[0]);
    }
    return opened;
}

void BM_ProcessTableRefresh(benchmark::State& state) {
    ProcessTable table;
    for (auto _ : state) {
        table.Refresh();
        benchmark::DoNotOptimize(table.Records().data());
    }
    state.counters["processes"] = static_cast<double>(table.Records().size());
}

// The same without image sizes (the Active Ports page's snapshot).
void BM_ProcessTableRefreshWithoutSizes(benchmark::State& state) {
    ProcessTable table;
    for (auto _ : state) table.RefreshWithoutImageSizes();
    state.counters["processes"] = static_cast<double>(table.Records().size());
}

std::shared_ptr<const ProcessTable> TakeProcesses(const std::shared_ptr<const ProcessTable>& base) {
    auto table = std::make_shared<ProcessTable>();
    if (base)
        table->RefreshAfter(*base, true);
    else
        table->Refresh();
    return table;
}

std::shared_ptr<const EndpointTable> TakeEndpoints(const std::shared_ptr<const EndpointTable>& base) {
    auto table = std::make_shared<EndpointTable>();
    if (base)
        table->RefreshAfter(*base);
    else
        table->Refresh();
    return table;
}

// A refresh's run on its worker: the snapshot after the last one and its
// difference.
void BM_ProcessListSnapshotRun(benchmark::State& state) {
    struct Keep : ProcessListSink {
        std::shared_ptr<const ProcessTable> last;
        void Snapshot(ProcessListChange change) override { last = change.table; }
    } sink;
    StopToken stop;
    RunProcessListSnapshot(nullptr, stop, sink);
    for (auto _ : state) RunProcessListSnapshot(sink.last, stop, sink);
    state.counters["processes"] = static_cast<double>(sink.last->Records().size());
}

// What a timer tick costs the GUI thread once the list is filled: the page
// applies the difference of a snapshot taken on the worker (here outside
// the timing), empty when nothing changed.
void BM_ProcessListPageApply(benchmark::State& state) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    page->ApplySnapshot(DiffProcesses(page->Snapshot(), TakeProcesses(page->Snapshot())));
    for (auto _ : state) {
        state.PauseTiming();
        ProcessListChange change = DiffProcesses(page->Snapshot(), TakeProcesses(page->Snapshot()));
        state.ResumeTiming();
        page->ApplySnapshot(std::move(change));
    }
    state.counters["rows"] = page->List()->GetItemCount();
}

// The first snapshot: every row appended to an empty list.
void BM_ProcessListPageFirstFill(benchmark::State& state) {
    ProcessListPage* page = guitest::Page<ProcessListPage>();
    for (auto _ : state) {
        state.PauseTiming();
        page->ClearRows();
        ProcessListChange change = DiffProcesses(nullptr, TakeProcesses(nullptr));
        state.ResumeTiming();
        page->ApplySnapshot(std::move(change));
    }
    state.counters["rows"] = page->List()->GetItemCount();
}

void BM_SocketOwners(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state) n = MapSocketOwners().size();
    state.counters["sockets"] = static_cast<double>(n);
}

void BM_EndpointTableRefresh(benchmark::State& state) {
    EndpointTable table;
    for (auto _ : state) table.Refresh();
    state.counters["endpoints"] = static_cast<double>(table.Records().size());
}

void BM_EndpointSnapshotRun(benchmark::State& state) {
    struct Keep : EndpointSink {
        std::shared_ptr<const EndpointTable> last;
        void Snapshot(EndpointChange change) override { last = change.table; }
    } sink;
    StopToken stop;
    RunEndpointSnapshot(nullptr, stop, sink);
    for (auto _ : state) RunEndpointSnapshot(sink.last, stop, sink);
    state.counters["endpoints"] = static_cast<double>(sink.last->Records().size());
}

void BM_ActivePortsPageApply(benchmark::State& state) {
    ActivePortsPage* page = guitest::Page<ActivePortsPage>();
    for (int i = 0; i < 2; ++i) page->ApplySnapshot(DiffEndpoints(page->Snapshot(), TakeEndpoints(page->Snapshot())));
    for (auto _ : state) {
        state.PauseTiming();
        EndpointChange change = DiffEndpoints(page->Snapshot(), TakeEndpoints(page->Snapshot()));
        state.ResumeTiming();
        page->ApplySnapshot(std::move(change));
    }
    state.counters["rows"] = page->List()->GetItemCount();
}

void BM_ActivePortsPageFirstFill(benchmark::State& state) {
    ActivePortsPage* page = guitest::Page<ActivePortsPage>();
    for (auto _ : state) {
        state.PauseTiming();
        page->ClearRows();
        EndpointChange change = DiffEndpoints(nullptr, TakeEndpoints(nullptr));
        state.ResumeTiming();
        page->ApplySnapshot(std::move(change));
    }
    state.counters["rows"] = page->List()->GetItemCount();
}

// The tools on the same load, started as a user would (fork and exec
// included), their output thrown away.
void BM_Tool(benchmark::State& state, const char* command) {
    for (auto _ : state)
        if (std::system(command) != 0) state.SkipWithError("the tool failed");
}

// Types into the page's filter box as a user does (a key every 60 ms): each
// text in turn, a character at a time, then takes it back the same way.
// Prints the longest time one key's handling (the rows narrowed or widened)
// took, apart from the painting that follows it.
void TypeIntoFilter(wxSearchCtrl* box, const std::vector<std::string>& texts) {
    auto pause = [] { benchsupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(60)); };
    double longest = 0;
    auto type = [&](const std::string& value) {
        const auto start = std::chrono::steady_clock::now();
        box->SetValue(value);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        pause();
    };
    for (const std::string& text : texts) {
        for (std::size_t n = 1; n <= text.size(); ++n) type(text.substr(0, n));
        for (std::size_t n = text.size(); n-- > 0;) type(text.substr(0, n));
    }
    std::printf("longest key handled in %.1f ms (the rows narrowed or widened, before painting)\n", longest);
}

// The event loop's longest stalls while a page refreshes on its own timer,
// as the program runs it: from the first click on the page (which builds
// it) until the first fill has listed `expectedRows`, then `seconds` with
// the page shown, then while the filter box is typed into (its rows
// narrowed and widened again at each key, refreshes going on), then
// `seconds` with another page shown. The window has been shown and painted
// before.
void MeasureStalls(int position, std::function<wxListCtrl*()> listOf, std::function<wxSearchCtrl*()> filterOf,
                   const std::vector<std::string>& typed, long expectedRows, int seconds) {
    using Clock = std::chrono::steady_clock;
    auto elapsed = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    static benchsupport::StallWatch watch;
    watch.Start();

    watch.Begin();
    auto t0 = Clock::now();
    static_cast<MainFrame*>(wxTheApp->GetTopWindow())->PageBook()->SetSelection(position);
    wxListCtrl* list = listOf();
    benchsupport::RunLoopUntil([&] { return list->GetItemCount() >= expectedRows; }, std::chrono::seconds(60));
    // The watcher's calls that waited for the fill.
    benchsupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    std::printf("rows listed: %d of %ld expected\n", list->GetItemCount(), expectedRows);
    watch.Report("first fill, page shown", elapsed(t0));

    watch.Begin();
    t0 = Clock::now();
    benchsupport::RunLoopUntil([] { return false; }, std::chrono::seconds(seconds));
    watch.Report("refreshes, page shown", elapsed(t0));

    watch.Begin();
    t0 = Clock::now();
    TypeIntoFilter(filterOf(), typed);
    std::printf("rows after the filter was emptied again: %d\n", list->GetItemCount());
    watch.Report("filter typed, page shown", elapsed(t0));

    static_cast<MainFrame*>(wxTheApp->GetTopWindow())->PageBook()->SetSelection(kInformationPage);
    watch.Begin();
    t0 = Clock::now();
    benchsupport::RunLoopUntil([] { return false; }, std::chrono::seconds(seconds));
    watch.Report("page hidden", elapsed(t0));
    watch.Stop();
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

BENCHMARK(BM_ProcessTableRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessTableRefreshWithoutSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessListSnapshotRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessListPageApply)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProcessListPageFirstFill)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tool, ps_e, "ps -e >/dev/null")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketOwners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndpointTableRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndpointSnapshotRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivePortsPageApply)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ActivePortsPageFirstFill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tool, ss_tuanp, "ss -tuanp >/dev/null")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    int procs = 0, endpoints = 0, stallSeconds = 0;
    bool processPage = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--procs=", 8) == 0)
            procs = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--endpoints=", 12) == 0)
            endpoints = std::atoi(argv[i] + 12);
        else if (std::strncmp(argv[i], "--stall=", 8) == 0)
            stallSeconds = std::atoi(argv[i] + 8);
        else if (std::strcmp(argv[i], "--page=processes") == 0)
            processPage = true;
        else
            rest.push_back(argv[i]);
    }
    // Before any thread exists: the children are plain forks.
    if (procs > 0) FillProcesses(procs);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    wxApp::SetInstance(new BenchApp);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "cannot start the GUI (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    if (stallSeconds > 0) {
        int opened = endpoints > 0 ? OpenEndpoints(endpoints) : 0;
        const int processes = CountProcesses();
        std::fprintf(stderr, "endpoints opened: %d, processes in /proc: %d\n", opened, processes);
        wxTheApp->SetExitOnFrameDelete(false);
        // The window's own first layout and paint are start-up's, not the page's.
        benchsupport::RunLoopUntil([] { return false; }, std::chrono::milliseconds(500));
        if (processPage)
            MeasureStalls(
                kProcessListPage, [] { return guitest::Page<ProcessListPage>()->List(); },
                [] { return guitest::Page<ProcessListPage>()->FilterBox(); }, {"procnet_refresh", "root", "99"},
                processes - 5, stallSeconds);
        else
            MeasureStalls(
                kActivePortsPage, [] { return guitest::Page<ActivePortsPage>()->List(); },
                [] { return guitest::Page<ActivePortsPage>()->FilterBox(); }, {"127.0.0.1:4", "LISTEN", "[::1]:5"},
                opened, stallSeconds);
        // The watcher's last posted calls would find it gone: end here (the
        // children end with this process).
        std::fflush(stdout);
        std::_Exit(0);
    }
    // The pages' own timers would refresh in between: the benchmark drives
    // every refresh itself.
    frame->Book()->BuildPage(kProcessListPage);
    frame->Book()->BuildPage(kActivePortsPage);
    guitest::Page<ProcessListPage>()->PollTimer().Stop();
    guitest::Page<ActivePortsPage>()->PollTimer().Stop();
    wxTheApp->Yield(true);
    if (endpoints > 0) std::fprintf(stderr, "endpoints opened: %d\n", OpenEndpoints(endpoints));
    std::fprintf(stderr, "processes in /proc: %d\n", CountProcesses());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    frame->Destroy();
    wxTheApp->Yield(true);
    wxEntryCleanup();
    return 0;
}
