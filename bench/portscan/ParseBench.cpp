// Parsing the largest lists a user can type.
#include <benchmark/benchmark.h>

#include "portscan/PortList.h"

namespace {

void Parse(benchmark::State& state, const char* text) {
    std::size_t ports = 0;
    for (auto _ : state) {
        auto list = ParsePortList(text);
        ports = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["ports"] = static_cast<double>(ports);
}

BENCHMARK_CAPTURE(Parse, full_range, "1-65535")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, full_range_twice, "1-65535,1-65535")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, negative_to_full, "-65535-65535,1-65535")->Unit(benchmark::kMillisecond);

}  // namespace
