// The cost of one word end as the agent runs it, Engine::process on a word break:
// macro lookup (hit and miss) in a map of 5,000 entries, the restore checks, and a
// whole corpus of words ended one after another. Each word is typed into its own
// engine with the timer paused, so only the word ends count.
//
//   word_end_bench [--corpus=FILE] [benchmark flags]
//
// It fails only on its own checks: each case must end the way it is named, and
// Engine::finish_word must give the same answer as the key path on every case and
// every corpus word, with the restore on and off, with and without macros.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/macros.h"
#include "core/word_end.h"

namespace {

using namespace mirtel;

EngineOptions options() {
    return {.tone_style = ToneStyle::Old, .auto_restore = 1, .method = Method::Telex};
}

// 5,000 keys of 2 to 8 letters with expansions of 12 to 40 characters, made
// deterministically, plus the keys the cases hit.
std::shared_ptr<const MacroMap> big_map() {
    auto map = std::make_shared<MacroMap>();
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    map->insert("btw", "by the way");
    map->insert("đc", "được");
    while (map->size() < 5000) {
        std::string key, value;
        for (std::uint32_t n = 2 + next() % 7; n > 0; --n)
            key.push_back(static_cast<char>('a' + next() % 26));
        for (std::uint32_t n = 12 + next() % 29; n > 0; --n)
            value.push_back(static_cast<char>('a' + next() % 27));
        if (key == "vieejt" || key == "boom" || key == "caws") continue;
        map->insert(key, value);
    }
    return map;
}

std::shared_ptr<const EnglishLists> user_lists() {
    auto lists = std::make_shared<EnglishLists>();
    for (int i = 0; i < 200; ++i) {
        lists->always_english.insert("word" + std::to_string(i));
        lists->always_vietnamese.insert("tu" + std::to_string(i));
    }
    return lists;
}

struct Case {
    const char* name;
    const char* keys;
    bool with_macros;
    WordEnd::Kind expected;
};

const Case CASES[] = {
    {"macro_hit", "btw", true, WordEnd::Macro},
    {"macro_hit_upper", "BTW", true, WordEnd::Macro},
    {"macro_hit_rendered", "ddc", true, WordEnd::Macro},
    {"macro_miss_keep", "vieejt", true, WordEnd::Keep},
    {"macro_miss_restore", "boom", true, WordEnd::Restore},
    {"restore_english", "Boom", false, WordEnd::Restore},
    {"restore_spelling", "caws", false, WordEnd::Restore},
    {"keep_syllable", "thuwowngf", false, WordEnd::Keep},
};

Engine engine_for(bool with_macros, const std::shared_ptr<const MacroMap>& map,
                  const std::shared_ptr<const EnglishLists>& lists, std::uint8_t restore = 1) {
    Engine e;
    e.options = options();
    e.options.auto_restore = restore;
    if (with_macros) e.macros = map;
    e.english = lists;
    return e;
}

// An engine holding a word as it stands just before its end.
Engine typed(const Engine& fresh, std::string_view keys) {
    Engine e = fresh;
    for (char c : keys) e.process(Input{static_cast<char32_t>(static_cast<unsigned char>(c))});
    return e;
}

WordEnd::Kind kind_of(const Outcome& o) {
    return o.code == Outcome::Macro             ? WordEnd::Macro
           : o.code == Outcome::RestoreThenPass ? WordEnd::Restore
                                                : WordEnd::Keep;
}

// Whether finish_word and the key path end the word the same way: the same kind,
// edit and macro length, and the same expansion left in `pending`.
bool agree(const Engine& word) {
    Engine finishing = word, keyed = word;
    const WordEnd end = finishing.finish_word();
    const Outcome o = keyed.process(Input::WordBreak);
    if (end.kind != kind_of(o) || finishing.pending != keyed.pending) return false;
    switch (end.kind) {
        case WordEnd::Keep:
            return o == Outcome{};
        case WordEnd::Restore:
            return o == Outcome::with_edit(Outcome::RestoreThenPass, end.edit);
        case WordEnd::Macro:
            return o.backspaces == end.length && o.count == 0;
    }
    return false;
}

// Ends every word of the batch per iteration; the words are typed again with the
// timer paused.
void end_words(benchmark::State& state, const std::vector<Engine>& words) {
    std::vector<Engine> batch = words;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (Engine& e : batch) sum += e.process(Input::WordBreak).code;
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        batch = words;
        state.ResumeTiming();
    }
    state.counters["ns_per_word"] = benchmark::Counter(
        static_cast<double>(words.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_case(benchmark::State& state, const Case* c, std::shared_ptr<const MacroMap> map,
             std::shared_ptr<const EnglishLists> lists) {
    const std::vector<Engine> words(1000, typed(engine_for(c->with_macros, map, lists), c->keys));
    end_words(state, words);
}

void bm_corpus(benchmark::State& state, const std::vector<Engine>* words) {
    end_words(state, *words);
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = MIRTEL_CORPUS;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--corpus=", 0) == 0) {
            corpus = a.substr(9);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const auto map = big_map();
    const auto lists = user_lists();
    bool ok = true;
    for (const Case& c : CASES) {
        Engine e = typed(engine_for(c.with_macros, map, lists), c.keys);
        const WordEnd::Kind kind = kind_of(e.process(Input::WordBreak));
        if (kind != c.expected) {
            std::fprintf(stderr, "word_end_bench: %s (%s) ended as %d, expected %d\n", c.name,
                         c.keys, kind, c.expected);
            ok = false;
        }
    }
    std::vector<std::string> lines;
    std::ifstream in(corpus);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.size() <= Engine::MAX_KEYS) lines.push_back(line);
    }
    if (lines.empty()) {
        std::fprintf(stderr, "word_end_bench: no words in %s\n", corpus.c_str());
        ok = false;
    }
    std::vector<std::string> checked = lines;
    for (const Case& c : CASES) checked.emplace_back(c.keys);
    for (std::uint8_t restore : {1, 0}) {
        for (bool with_macros : {true, false}) {
            const Engine fresh = engine_for(with_macros, map, lists, restore);
            for (const std::string& keys : checked) {
                if (agree(typed(fresh, keys))) continue;
                std::fprintf(stderr, "word_end_bench: finish_word and the key path differ on %s\n",
                             keys.c_str());
                ok = false;
            }
        }
    }
    if (!ok) return 1;
    std::vector<Engine> words;
    const Engine fresh = engine_for(true, map, lists);
    for (const std::string& keys : lines) words.push_back(typed(fresh, keys));

    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark((std::string("word_end/") + c.name).c_str(), bm_case, &c, map,
                                     lists);
    }
    benchmark::RegisterBenchmark("word_end/corpus", bm_corpus, &words);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
