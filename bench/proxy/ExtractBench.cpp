// Speed of the table extraction over a 5 MB page of table rows, and of the
// site script reader over 10,000 lines (in memory and from a file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "proxy/ProxySiteList.h"
#include "proxy/ProxyTable.h"

namespace {

std::string RowsPage(std::size_t bytes) {
    std::string page = "<html><body><table class=\"table table-striped\">\n";
    for (int i = 0; page.size() < bytes; ++i) {
        page += "<tr class=\"r\"><td>10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                "." + std::to_string(i % 256) + "</td><td>" + std::to_string(1024 + i % 60000) +
                "</td><td>NL</td><td class=\"hm\">Netherlands</td><td>elite proxy</td><td class=\"hm\">no</td>"
                "<td class=\"hx\">yes</td><td class=\"hm\">1 min ago</td></tr>\n";
    }
    return page + "</table></body></html>\n";
}

ProxySiteRecord Site() {
    ProxySiteRecord s;
    s.addressColumn = 0;
    s.portColumn = 1;
    s.countryColumn = 3;
    s.anonymityColumn = 4;
    s.cellLimit = 5;
    s.defaultProtocol = "HTTP";
    return s;
}

void BM_ExtractPage5MB(benchmark::State& state) {
    const std::string page = RowsPage(5u << 20);
    const ProxySiteRecord site = Site();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        ExtractPageRows({page.data(), page.size()}, site, [&](const ProxyFields&) { ++rows; });
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ExtractPage5MB)->Unit(benchmark::kMillisecond);

// A hostile page of the same size: one cell of digits and dots.
void BM_ExtractDigits5MB(benchmark::State& state) {
    std::string page = "<tr><td>";
    while (page.size() < (5u << 20)) page += "1234567.89:";
    const ProxySiteRecord site = Site();
    for (auto _ : state) {
        int rows = 0;
        ExtractPageRows({page.data(), page.size()}, site, [&](const ProxyFields&) { ++rows; });
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractDigits5MB)->Unit(benchmark::kMillisecond);

std::string Script(int lines) {
    std::string s = "# generated\nPAUSE 1000\n";
    for (int i = 0; i < lines - 2; ++i) {
        if (i % 10 == 0) s += "DEFAULT_COUNTRY \"C" + std::to_string(i) + "\"\n";
        else s += "CHECK_IP \"https://list" + std::to_string(i) + ".example/proxies?page=" + std::to_string(i) +
                  "\",0,1,3,-1,4\n";
    }
    return s;
}

void BM_ParseScript10k(benchmark::State& state) {
    const std::string script = Script(10000);
    for (auto _ : state) {
        ProxySiteList list;
        ParseProxySiteScript(script.data(), script.size(), list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_ParseScript10k)->Unit(benchmark::kMicrosecond);

void BM_LoadScriptFile10k(benchmark::State& state) {
    const std::string script = Script(10000);
    char path[] = "/tmp/tarvelo-scriptbench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
        state.SkipWithError("cannot write the script");
        return;
    }
    close(fd);
    std::size_t records = 0;
    for (auto _ : state) {
        ProxySiteList list;
        LoadProxySiteList(path, list);
        records = list.size();
    }
    unlink(path);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_LoadScriptFile10k)->Unit(benchmark::kMicrosecond);

}  // namespace
