// Engine::process on realistic typing: a corpus of Vietnamese words typed as Telex
// keys, one word a line, each fed as its keys and then a space. The VNI and VIQR
// streams are the canonical keys of the same words.
//
//   engine_bench --corpus=FILE [benchmark flags]   nanoseconds per key by method
//   engine_bench --corpus=FILE --callgrind=METHOD  one pass each of feed_stream and
//                                                  feed_letters, for callgrind's count
//
// Two figures per method: every key with its word ends (process/), and the letters
// alone (letters/): the same keys with each space replaced by a reset, which is
// all that a word end leaves behind. Callgrind leaves the resets out of the count.
//
// It fails only on its own checks: every word must come back the same under
// every method.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine.h"

namespace {

using namespace mirtel;

struct Stream {
    const char* name;
    Method method;
    std::vector<char> keys;  // word keys, each word followed by a space
    std::size_t words = 0;
};

std::vector<Stream> streams;

EngineOptions options_for(Method m) {
    return EngineOptions{
        .tone_style = ToneStyle::Old, .telex_ext = 0, .auto_restore = 1, .method = m};
}

bool load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "engine_bench: cannot read %s\n", path.c_str());
        return false;
    }
    streams = {{"telex", Method::Telex, {}}, {"vni", Method::Vni, {}}, {"viqr", Method::Viqr, {}}};
    std::string line;
    std::size_t unconverted = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const WordBuf word = render_word(line.data(), line.size(), options_for(Method::Telex));
        for (Stream& s : streams) {
            if (s.method == Method::Telex) {
                s.keys.insert(s.keys.end(), line.begin(), line.end());
            } else {
                std::size_t n = 0;
                const auto canon = Engine::canonical_keys(word, s.method, n);
                if (!canon || render_word(canon->data(), n, options_for(s.method)) != word) {
                    ++unconverted;
                    s.keys.insert(s.keys.end(), line.begin(), line.end());
                } else {
                    s.keys.insert(s.keys.end(), canon->begin(),
                                  canon->begin() + static_cast<std::ptrdiff_t>(n));
                }
            }
            s.keys.push_back(' ');
            ++s.words;
        }
    }
    if (unconverted != 0)
        std::fprintf(stderr, "engine_bench: %zu words without canonical keys\n", unconverted);
    return unconverted == 0 && !streams[0].keys.empty();
}

// Types a whole stream; returns a checksum of the outcomes so nothing is optimised away.
__attribute__((noinline)) std::uint64_t feed_stream(Engine& engine, const std::vector<char>& keys) {
    std::uint64_t sum = 0;
    for (char c : keys) {
        const Outcome o =
            engine.process(Input{static_cast<char32_t>(static_cast<unsigned char>(c))});
        sum += o.code + o.backspaces + o.count;
    }
    return sum;
}

// In place of a word end: the state it leaves, without its checks. Kept out of line
// so that callgrind can leave it out of the letters' count.
__attribute__((noinline)) void skip_word_end(Engine& engine) { engine.reset(); }

// The letters of a stream alone, each word ended by skip_word_end.
__attribute__((noinline)) std::uint64_t feed_letters(Engine& engine,
                                                     const std::vector<char>& keys) {
    std::uint64_t sum = 0;
    for (char c : keys) {
        if (c == ' ') {
            skip_word_end(engine);
            continue;
        }
        const Outcome o =
            engine.process(Input{static_cast<char32_t>(static_cast<unsigned char>(c))});
        sum += o.code + o.backspaces + o.count;
    }
    return sum;
}

// What each word shows on screen must not depend on the method.
bool same_words_everywhere() {
    std::vector<std::u32string> first;
    for (const Stream& s : streams) {
        Engine e;
        e.options = options_for(s.method);
        std::vector<std::u32string> words;
        std::u32string word;
        for (char c : s.keys) {
            const Outcome o =
                e.process(Input{static_cast<char32_t>(static_cast<unsigned char>(c))});
            if (c == ' ') {
                words.push_back(word);
                word.clear();
                continue;
            }
            if (o.code == Outcome::Pass) {
                word.push_back(static_cast<unsigned char>(c));
            } else {
                word.resize(word.size() - o.backspaces);
                word += o.text();
            }
        }
        if (first.empty()) {
            first = words;
        } else if (words != first) {
            std::fprintf(stderr, "engine_bench: %s types other words than telex\n", s.name);
            return false;
        }
    }
    return true;
}

void per_key(benchmark::State& state, std::size_t count) {
    const auto keys = static_cast<double>(count);
    state.counters["keys"] = keys;
    state.counters["ns_per_key"] = benchmark::Counter(
        keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_process(benchmark::State& state, const Stream* s) {
    Engine engine;
    engine.options = options_for(s->method);
    for (auto _ : state) benchmark::DoNotOptimize(feed_stream(engine, s->keys));
    per_key(state, s->keys.size());
}

void bm_letters(benchmark::State& state, const Stream* s) {
    Engine engine;
    engine.options = options_for(s->method);
    for (auto _ : state) benchmark::DoNotOptimize(feed_letters(engine, s->keys));
    per_key(state, s->keys.size() - s->words);
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = MIRTEL_CORPUS;
    std::string callgrind;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--corpus=", 0) == 0) {
            corpus = a.substr(9);
        } else if (a.rfind("--callgrind=", 0) == 0) {
            callgrind = a.substr(12);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!load(corpus) || !same_words_everywhere()) return 1;
    if (!callgrind.empty()) {
        for (const Stream& s : streams) {
            if (callgrind != s.name) continue;
            Engine engine, letters;
            engine.options = letters.options = options_for(s.method);
            const std::uint64_t sum = feed_stream(engine, s.keys);
            const std::uint64_t letters_sum = feed_letters(letters, s.keys);
            std::printf(
                "method %s: %zu words, %zu keys, %zu letters, checksums %llu %llu, built %s\n",
                s.name, s.words, s.keys.size(), s.keys.size() - s.words,
                static_cast<unsigned long long>(sum), static_cast<unsigned long long>(letters_sum),
                MIRTEL_BUILD_FLAGS);
            return 0;
        }
        std::fprintf(stderr, "engine_bench: unknown method %s\n", callgrind.c_str());
        return 2;
    }
    std::printf("engine_bench, built %s\n", MIRTEL_BUILD_FLAGS);
    for (const Stream& s : streams) {
        std::printf("%s: %zu words, %zu keys\n", s.name, s.words, s.keys.size());
        benchmark::RegisterBenchmark((std::string("process/") + s.name).c_str(), bm_process, &s);
        benchmark::RegisterBenchmark((std::string("letters/") + s.name).c_str(), bm_letters, &s);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
