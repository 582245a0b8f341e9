// encode_charset and decode_legacy over a long Vietnamese text: the corpus words
// (Telex keys, one word a line) rendered and joined by spaces, repeated to about
// 1 MiB. Throughput is counted in bytes of the UTF-8 text.
//
//   charset_bench [--corpus=FILE] [benchmark flags]
//
// It fails only on its own checks: decoding a legacy encoding must give the text
// back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/render.h"
#include "core/unicode.h"

namespace {

using namespace mirtel;

// Filled once by load() before the benchmarks start and only read after that, so the runs share
// one input.
std::u32string text;     // precomposed Unicode
std::size_t text_bytes;  // its UTF-8 size
// Indexed by the numeric value of Charset, which the benchmark arguments also use, so the four
// values must lie in 0 to 3. A legacy byte is held as the character of the same number, so a byte
// from 0x80 up takes two bytes here.
std::string legacy[4];   // the text encoded in each set, as UTF-8

constexpr const char* FALLBACK =
    "Tooi yeeu tieengs Vieetj cuar chungs ta, Haf Nooij muaf thu cos nhuwngx con dduwowngf "
    "vangf lasm lanhf vaf nhuwngx tieengs cuwowif trong treo cuar trer thow";

bool load(const std::string& path) {
    std::vector<std::string> keys;
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "charset_bench: cannot read %s\n", path.c_str());
            return false;
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) keys.push_back(line);
        }
    } else {
        std::string all = FALLBACK;
        // "Tooi yeeu" gives p = 0 and e = 4, then p = 5. The last word has no space after it, so e
        // becomes the length and p steps past it, which ends the loop.
        for (std::size_t p = 0; p < all.size();) {
            std::size_t e = all.find(' ', p);
            if (e == std::string::npos) e = all.size();
            keys.push_back(all.substr(p, e - p));
            p = e + 1;
        }
    }
    const EngineOptions telex{};
    // One pass over the words, with a space after each so that repeated copies do not run
    // together. Whole copies are added until the UTF-8 size reaches 1048576 bytes: a copy of 200
    // bytes would be added 5243 times, giving 1048600.
    std::u32string once;
    for (const std::string& k : keys) {
        WordBuf w = render_word(k.data(), k.size(), telex);
        once.append(w.view());
        once.push_back(U' ');
    }
    while (unicode::encode_utf8(text).size() < (1u << 20)) text += once;
    text_bytes = unicode::encode_utf8(text).size();
    for (Charset c :
         {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3, Charset::VniWindows}) {
        legacy[static_cast<int>(c)] = unicode::encode_utf8(encode_charset(text, c));
    }
    std::string original = unicode::encode_utf8(text);
    // TCVN3 is left out of this comparison because it writes Á and á as the same byte, so a text
    // with toned capitals would not come back equal.
    if (decode_legacy(legacy[static_cast<int>(Charset::VniWindows)], Charset::VniWindows) !=
        original) {
        std::fprintf(stderr, "charset_bench: VNI-Windows does not decode back to the text\n");
        return false;
    }
    return true;
}

void BM_Encode(benchmark::State& state) {
    auto charset = static_cast<Charset>(state.range(0));
    for (auto _ : state) {
        // The result is built anew in each iteration, so its allocation is part of the measured
        // time.
        std::u32string out = encode_charset(text, charset);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
    state.SetLabel(std::string(charset_name(charset)));
}
BENCHMARK(BM_Encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    auto charset = static_cast<Charset>(state.range(0));
    const std::string& in = legacy[state.range(0)];
    for (auto _ : state) {
        std::string out = decode_legacy(in, charset);
        benchmark::DoNotOptimize(out.data());
    }
    // The same size as in BM_Encode, whatever the length of the legacy input, so that the two
    // rates can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
    state.SetLabel(std::string(charset_name(charset)));
}
BENCHMARK(BM_Decode)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DetectLegacy(benchmark::State& state) {
    // The convert-charset hotkey on a selection of a few thousand characters.
    std::string selection = legacy[state.range(0)].substr(0, 4096);
    while (!selection.empty() && (static_cast<unsigned char>(selection.back()) & 0xC0) == 0x80)
        selection.pop_back();
    for (auto _ : state) benchmark::DoNotOptimize(detect_legacy_charset(selection));
    // Here the size is that of the selection itself, at most 4096 bytes, since the whole text is
    // not scanned.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * selection.size()));
}
BENCHMARK(BM_DetectLegacy)->Arg(0)->Arg(3);

}  // namespace

int main(int argc, char** argv) {
    std::string corpus;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // The corpus flag is taken out before the library parses the rest. An empty value leaves
        // corpus empty, which selects the built-in words.
        if (a.rfind("--corpus=", 0) == 0) {
            corpus = a.substr(9);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (!load(corpus)) return 1;
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
