// What a refresh of the Process List and Active Ports pages costs on the
// GUI thread, with the engine's share of it and `ps -e` / `ss -tuanp` on
// the same load for scale.
//
//   procnet_refresh_bench --procs=N      first fills /proc up to N processes
//                                        (children that wait; meant for a PID
//                                        namespace of its own)
//   procnet_refresh_bench --endpoints=M  first opens about M TCP and UDP
//                                        endpoints on loopback, held by a few
//                                        children (meant for a network
//                                        namespace of its own)
// then the usual Google Benchmark flags. It needs an X display (Xvfb).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "bench/support/BenchSupport.h"
#include "procnet/ActivePortsPage.h"
#include "procnet/EndpointTable.h"
#include "procnet/ProcessListPage.h"
#include "procnet/ProcessTable.h"
#include "tests/support/Listener.h"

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
        // Short addresses: no allocation.
        testsupport::Listener listener(i % 2 ? "::1" : "127.0.0.1", 0, 4096);
        if (!listener.ok()) continue;
        listeners[listenerCount++] = {listener.Release(), i % 2 ? AF_INET6 : AF_INET, listener.port()};
        ++opened;
    }
    for (int i = 0; opened + 2 <= target && listenerCount > 0; ++i) {
        const Listener& l = listeners[i % listenerCount];
        if (testsupport::ConnectTo(l.family == AF_INET ? "127.0.0.1" : "::1", l.port) < 0) break;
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

// A timer tick of the Process List page once its list is filled: nothing
// changes, so this is the cost the user pays every two seconds.
void BM_ProcessListPageRefresh(benchmark::State& state) {
    processListPage->RefreshList();
    for (auto _ : state) processListPage->RefreshList();
    state.counters["rows"] = processListPage->List()->GetItemCount();
}

// The first tick: every row appended to an empty list.
void BM_ProcessListPageFirstFill(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        processListPage->List()->DeleteAllItems();
        state.ResumeTiming();
        processListPage->RefreshList();
    }
    state.counters["rows"] = processListPage->List()->GetItemCount();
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

void BM_ActivePortsPageRefresh(benchmark::State& state) {
    activePortsPage->RefreshList();
    activePortsPage->RefreshList();
    for (auto _ : state) activePortsPage->RefreshList();
    state.counters["rows"] = activePortsPage->List()->GetItemCount();
}

void BM_ActivePortsPageFirstFill(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        activePortsPage->ClearRows();
        state.ResumeTiming();
        activePortsPage->RefreshList();
    }
    state.counters["rows"] = activePortsPage->List()->GetItemCount();
}

// The tools on the same load, started as a user would (fork and exec
// included), their output thrown away.
void BM_Tool(benchmark::State& state, const char* command) {
    for (auto _ : state)
        if (std::system(command) != 0) state.SkipWithError("the tool failed");
}

}  // namespace

BENCHMARK(BM_ProcessTableRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessTableRefreshWithoutSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessListPageRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessListPageFirstFill)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tool, ps_e, "ps -e >/dev/null")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketOwners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndpointTableRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivePortsPageRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivePortsPageFirstFill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tool, ss_tuanp, "ss -tuanp >/dev/null")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    int procs = 0, endpoints = 0;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--procs=", 8) == 0)
            procs = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--endpoints=", 12) == 0)
            endpoints = std::atoi(argv[i] + 12);
        else
            rest.push_back(argv[i]);
    }
    // Before any thread exists: the children are plain forks.
    if (procs > 0) FillProcesses(procs);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    MainFrame* frame = benchsupport::StartMainWindow(argv);
    if (frame == nullptr) {
        std::fprintf(stderr, "cannot start the GUI (no display?)\n");
        return 1;
    }
    // The pages' own timers would refresh in between: the benchmark drives
    // every refresh itself.
    processListPage->PollTimer().Stop();
    activePortsPage->PollTimer().Stop();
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
