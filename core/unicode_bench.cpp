// Normalisation of a long run of combining marks: a letter followed by 80,000 marks
// alternating U+0301 and U+0323, as a selection or a paste may hold. The canonical
// ordering sorts the run, so the time grows as n log n, not n squared; the target
// is under 20 ms for the whole run in an optimised build.
//
//   unicode_bench [benchmark flags]
//
// It fails only on its own check: the forms agree with each other.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/charset.h"
#include "core/unicode.h"

namespace {

using namespace mirtel;

std::u32string mark_run(std::size_t marks) {
    std::u32string text = U"a";
    for (std::size_t i = 0; i < marks; ++i) text.push_back(i % 2 ? U'\u0323' : U'\u0301');
    return text;
}

void BM_NfcOfMarkRun(benchmark::State& state) {
    const std::u32string text = mark_run(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(unicode::to_nfc(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NfcOfMarkRun)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DetectLegacyOfMarkRun(benchmark::State& state) {
    const std::string text =
        unicode::encode_utf8(mark_run(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(detect_legacy_charset(text));
}
BENCHMARK(BM_DetectLegacyOfMarkRun)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::u32string text = mark_run(80000);
    const std::u32string nfc = unicode::to_nfc(text);
    if (unicode::to_nfc(unicode::to_nfd(text)) != nfc ||
        unicode::to_nfd(nfc) != unicode::to_nfd(text)) {
        std::fprintf(stderr, "unicode_bench: the normal forms of the mark run disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
