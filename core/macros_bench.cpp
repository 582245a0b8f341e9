// MacroMap::lookup at a word end with a map of 5,000 entries: hits in lower case,
// capitalised and all in capitals (which builds the changed expansion), and misses
// on Vietnamese and on ASCII words.
//
//   macros_bench [benchmark flags]
//
// It fails only on its own checks: every hit must find its expansion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/macros.h"
#include "core/unicode.h"

namespace {

using namespace mirtel;

MacroMap map;
std::vector<std::u32string> hits, capitalised, capitals, misses_vi, misses_ascii;

// Keys like "kđaw", varied enough to spread over the map: three to six letters,
// some of them Vietnamese.
std::u32string make_key(unsigned n, bool miss) {
    static const std::u32string letters = U"abcdeghiklmnopqrstuvxyđâêôơưă";
    std::u32string key;
    unsigned x = n * 2654435761u + (miss ? 97u : 0u);
    std::size_t len = 3 + n % 4;
    for (std::size_t i = 0; i < len; ++i) {
        key.push_back(letters[x % letters.size()]);
        x = x / static_cast<unsigned>(letters.size()) + n * 31u + static_cast<unsigned>(i);
    }
    if (miss) key.push_back(U'q');  // no key ends in q
    return key;
}

bool setup() {
    for (unsigned n = 0; map.size() < 5000; ++n) {
        std::u32string key = make_key(n, false);
        map.insert(unicode::encode_utf8(key), "mở rộng của " + unicode::encode_utf8(key));
        if (hits.size() < 256) hits.push_back(key);
    }
    for (const std::u32string& k : hits) {
        if (!map.lookup(k)) {
            std::fprintf(stderr, "macros_bench: key %s not found\n",
                         unicode::encode_utf8(k).c_str());
            return false;
        }
        std::u32string cap = k, all = unicode::to_upper(k);
        cap[0] = unicode::upper_mapping(k[0]).chars[0];
        capitalised.push_back(cap);
        capitals.push_back(all);
    }
    for (unsigned n = 0; n < 256; ++n) misses_vi.push_back(make_key(n, true));
    for (unsigned n = 0; n < 256; ++n) {
        misses_ascii.push_back(std::u32string(U"word") + static_cast<char32_t>(U'a' + n % 26) +
                               U"q");
    }
    return true;
}

void run(benchmark::State& state, const std::vector<std::u32string>& words) {
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = map.lookup(words[i++ & 255]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_LookupHit(benchmark::State& s) { run(s, hits); }
void BM_LookupHitCapitalised(benchmark::State& s) { run(s, capitalised); }
void BM_LookupHitCapitals(benchmark::State& s) { run(s, capitals); }
void BM_LookupMissVietnamese(benchmark::State& s) { run(s, misses_vi); }
void BM_LookupMissAscii(benchmark::State& s) { run(s, misses_ascii); }
BENCHMARK(BM_LookupHit);
BENCHMARK(BM_LookupHitCapitalised);
BENCHMARK(BM_LookupHitCapitals);
BENCHMARK(BM_LookupMissVietnamese);
BENCHMARK(BM_LookupMissAscii);

}  // namespace

int main(int argc, char** argv) {
    if (!setup()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
