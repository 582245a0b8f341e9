// What our own scan adds to reading config.toml: a hand-edited file with comments
// and 20 per-application rules, read by Config::parse (scan, toml++, the typed
// reading) and scanned alone. The scan should add under 5 % to the rest of the
// read; the "scan adds %" counter of BM_Scan says how much it does.
//
//   toml_scan_bench [benchmark flags]
//
// It fails only on its own check: the file reads without error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "config/config.h"
#include "config/test_realistic_config.h"
#include "config/toml_scan.h"

namespace {

using namespace mirtel;

const std::string& text() {
    static const std::string t = testing::realistic_config_text();
    return t;
}

template <class F>
double seconds_per_call(F&& f) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int calls = 0;
    while (Clock::now() - start < std::chrono::milliseconds(200)) {
        f();
        ++calls;
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Config::parse(text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_Parse);

void BM_Scan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scan_toml(text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
    const double scan = seconds_per_call([] { benchmark::DoNotOptimize(scan_toml(text())); });
    const double parse = seconds_per_call([] { benchmark::DoNotOptimize(Config::parse(text())); });
    state.counters["scan adds %"] = 100.0 * scan / (parse - scan);
}
BENCHMARK(BM_Scan);

}  // namespace

int main(int argc, char** argv) {
    if (!Config::parse(text()).ok() || !scan_toml(text()).ok()) {
        std::fprintf(stderr, "toml_scan_bench: the realistic file does not read\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
