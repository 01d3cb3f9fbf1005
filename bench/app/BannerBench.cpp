// Speed of rebuilding a banner page for the view: a sound banner, and pages
// of 1 MiB shaped against the reader (picture tags closed once at the end,
// with and without values; closed picture tags; nested tags; plain text).
// Each must take time linear in its size.
#include <benchmark/benchmark.h>

#include <string>

#include "banner/BannerHtml.h"

namespace {

std::string Repeat(const std::string& s, std::size_t bytes) {
    std::string out;
    while (out.size() + s.size() <= bytes) out += s;
    return out;
}

void Rebuild(benchmark::State& state, const std::string& page) {
    std::size_t shown = 0;
    for (auto _ : state) {
        banner::ShownPage p = banner::SanitisePage(page, 8);
        shown = p.html.size();
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["shown_bytes"] = static_cast<double>(shown);
}

constexpr std::size_t kMiB = 1u << 20;

void BM_SoundBanner(benchmark::State& state) {
    Rebuild(state, "<html><body><!-- tarvelo ads --><a href=\"/click?id=3\"><img src=\"b.gif\" width=728 "
                   "height=90 border=0></a></body></html>");
}
void BM_PictureTagsClosedOnce(benchmark::State& state) { Rebuild(state, Repeat("<img src=a ", kMiB) + ">"); }
void BM_BarePictureTagsClosedOnce(benchmark::State& state) { Rebuild(state, Repeat("<img src ", kMiB) + ">"); }
void BM_ClosedPictureTags(benchmark::State& state) { Rebuild(state, Repeat("<img src=a.png>", kMiB)); }
void BM_NestedTags(benchmark::State& state) {
    Rebuild(state, Repeat("<font>", kMiB / 2) + "x" + Repeat("</font>", kMiB / 2));
}
void BM_Text(benchmark::State& state) { Rebuild(state, Repeat("deep words ", kMiB)); }

BENCHMARK(BM_SoundBanner);
BENCHMARK(BM_PictureTagsClosedOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePictureTagsClosedOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosedPictureTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);

}  // namespace
