#include "core/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "core/spell.h"
#include "core/test_text.h"

// Counts every allocation of the test program, to show that keys allocate nothing.
namespace {
std::atomic<long> allocations{0};
}
// Out of line, so that the optimiser does not pair an inlined malloc with a sized
// delete and warn of a mismatch that is not there.
__attribute__((noinline)) void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace mirtel {
namespace {

using testing::utf8;

EngineOptions opts(Method m, ToneStyle s = ToneStyle::Old) { return {.tone_style = s, .method = m}; }

Engine engine_for(EngineOptions o) {
    Engine e;
    e.options = o;
    return e;
}

void type(Engine& e, std::string_view keys) {
    for (char c : keys) e.process(Input{static_cast<char32_t>(c)});
}

std::string keys_of(const Engine& e) { return std::string(e.keys.data(), e.keys_len); }

Outcome replace(std::uint64_t backspaces, std::u32string_view text) {
    return Outcome::with_edit(Outcome::Replace, Edit{.chars = WordBuf::from(text), .backspaces = backspaces});
}

std::string describe(const Outcome& o) {
    return std::string(outcome_name(o.code)) + " " + std::to_string(o.backspaces) + " \"" + utf8(o.text()) + "\"";
}

// After typing `before`, one more input gives `outcome` and leaves `out` on screen.
struct OutcomeRow {
    EngineOptions options;
    std::string_view before;
    Input input;
    Outcome outcome;
    std::u32string_view out;
};

TEST(EngineProcess, Outcomes) {
    const auto T = opts(Method::Telex), V = opts(Method::Vni), Q = opts(Method::Viqr);
    const Outcome pass{};
    const OutcomeRow rows[] = {
        // The application's own echo is used whenever it is exactly right.
        {T, "", Input{U'a'}, pass, U"a"},
        {T, "a", Input{U'a'}, replace(1, U"â"), U"â"},
        {T, "t", Input{U'h'}, pass, U"th"},
        {T, "vieej", Input{U't'}, pass, U"việt"},
        {T, "vieet", Input{U'j'}, replace(2, U"ệt"), U"việt"},
        {T, "aa", Input{U'a'}, replace(1, U"aa"), U"aa"},
        // A digit ends a Telex word; under VNI it is a key of the open word.
        {T, "ba", Input{U'1'}, pass, U""},
        {V, "ba", Input{U'1'}, replace(1, U"á"), U"bá"},
        {V, "b", Input{U'1'}, pass, U"b1"},
        {V, "", Input{U'1'}, pass, U""},
        // VIQR signs are keys only inside a word.
        {Q, "a", Input{U'\''}, replace(1, U"á"), U"á"},
        {Q, "", Input{U'\''}, pass, U""},
        {Q, "a", Input{U','}, pass, U""},
        // Word ends.
        {T, "", Input::WordBreak, pass, U""},
        {T, "vieejt", Input{U' '}, pass, U""},
        {T, "vieejt", Input{U'ệ'}, pass, U""},
        {T, "vieejt", Input{0x7FFFFFFF}, pass, U""},
        {T, "vieejt", Input{0x110003}, pass, U""},
        // Escape puts the typed keys back and keeps the word open.
        {T, "vieejt", Input::Escape, replace(2, U"eejt"), U"vieejt"},
        {T, "ba", Input::Escape, pass, U""},
        // Backspace lets the application delete and re-derives the word.
        {T, "", Input::Backspace, pass, U""},
        {T, "a", Input::Backspace, pass, U""},
        {T, "vieejt", Input::Backspace, pass, U"việ"},
    };
    for (const OutcomeRow& row : rows) {
        Engine e = engine_for(row.options);
        type(e, row.before);
        const Outcome got = e.process(row.input);
        EXPECT_EQ(got, row.outcome) << "keys " << row.before << " then " << static_cast<std::uint32_t>(row.input)
                                    << ": expected " << describe(row.outcome) << ", got " << describe(got);
        EXPECT_EQ(utf8(e.out), utf8(row.out)) << "keys " << row.before << " then "
                                              << static_cast<std::uint32_t>(row.input);
    }
}

TEST(EngineProcess, SeventeenthKeyTurnsTheWordLiteral) {
    Engine e = engine_for(opts(Method::Telex));
    type(e, "nghieengsnghieen");  // 16 keys, rendered
    ASSERT_EQ(e.keys_len, 16U);
    ASSERT_FALSE(e.raw);
    const Outcome o = e.process(Input{U'g'});
    EXPECT_EQ(o.code, Outcome::Replace);
    EXPECT_EQ(utf8(e.out), "nghieengsnghieeng");
    EXPECT_TRUE(e.raw);
    EXPECT_EQ(e.keys_len, 16U);
    // 17 literal characters: the next key goes through untracked, the one after it
    // starts a new word.
    EXPECT_EQ(e.process(Input{U'a'}), Outcome{});
    EXPECT_TRUE(e.out.empty());
    EXPECT_EQ(e.process(Input{U'a'}), Outcome{});
    EXPECT_EQ(utf8(e.out), "a");
    EXPECT_EQ(e.process(Input{U'a'}), replace(1, U"â"));
}

// Backspace on the word typed as `typed` keeps these keys, or turns the word literal.
struct BackspaceRow {
    EngineOptions options;
    std::string_view typed;
    std::u32string_view shortened;
    std::string_view keys;
    bool raw;
};

TEST(EngineBackspace, RederivesTheKeys) {
    const auto T = opts(Method::Telex), V = opts(Method::Vni), Q = opts(Method::Viqr);
    const BackspaceRow rows[] = {
        {T, "vieejt", U"việ", "vieej", false},        // the canonical keys
        {T, "nguwowif", U"ngườ", "nguwowf", false},
        {T, "Dduwowngf", U"Đườn", "Dduwownf", false},
        {V, "vie65t", U"việ", "vie65", false},
        {Q, "vie^.t", U"việ", "vie^.", false},
        {T, "VIEEJT", U"VIỆ", "VIEEJ", false},         // capitals keep their case
        {T, "irgw", U"ỉg", "irg", false},             // no canonical keys: a prefix of the typed ones
        {T, "oooy", U"oo", "ooo", false},
        {T, "ireq", U"iẻ", "ireq", true},             // no keys render iẻ
        {T, "aaas", U"aa", "aaa", false},
    };
    for (const BackspaceRow& row : rows) {
        Engine e = engine_for(row.options);
        type(e, row.typed);
        EXPECT_EQ(e.process(Input::Backspace), Outcome{}) << row.typed;
        EXPECT_EQ(utf8(e.out), utf8(row.shortened)) << row.typed;
        EXPECT_EQ(e.raw, row.raw) << row.typed;
        if (!row.raw) {
            EXPECT_EQ(keys_of(e), row.keys) << row.typed;
        }
    }
}

TEST(EngineBackspace, TypingGoesOnFromTheShortenedWord) {
    Engine e = engine_for(opts(Method::Telex));
    type(e, "vieejt");
    e.process(Input::Backspace);
    EXPECT_EQ(e.process(Input{U'n'}), Outcome{});
    EXPECT_EQ(utf8(e.out), "viện");
    // In a literal word Backspace only shortens it.
    Engine l = engine_for(opts(Method::Telex));
    type(l, "vieejt");
    l.process(Input::Escape);
    l.process(Input::Backspace);
    EXPECT_EQ(utf8(l.out), "vieej");
    EXPECT_TRUE(l.raw);
}

TEST(EngineBackspace, CapitalsComeBackInCapitals) {
    Engine e = engine_for(opts(Method::Telex));
    type(e, "VIEEJT");
    e.process(Input::Backspace);
    const Outcome o = e.process(Input::Escape);
    EXPECT_EQ(utf8(o.text()), "EEJ");
    EXPECT_EQ(utf8(e.out), "VIEEJ");
}

TEST(Engine, TypedIfChanged) {
    Engine e = engine_for(opts(Method::Telex));
    EXPECT_FALSE(e.typed_if_changed());
    type(e, "ba");
    EXPECT_FALSE(e.typed_if_changed());  // all ASCII: putting keys back changes nothing
    type(e, "s");
    ASSERT_TRUE(e.typed_if_changed());
    EXPECT_EQ(utf8(*e.typed_if_changed()), "bas");
    e.process(Input::Escape);
    EXPECT_FALSE(e.typed_if_changed());  // literal now
}

TEST(Engine, ResetKeepsOptionsAndShared) {
    Engine e = engine_for(opts(Method::Vni));
    e.pending = "x";
    type(e, "a1");
    e.reset();
    EXPECT_TRUE(e.out.empty());
    EXPECT_EQ(e.keys_len, 0U);
    EXPECT_EQ(e.options.method, Method::Vni);
    EXPECT_EQ(e.pending, "x");
}

TEST(Engine, OptionsChangedMidWordStillRenderFromTheKeys) {
    Engine e = engine_for(opts(Method::Telex));
    type(e, "ho");
    e.options = opts(Method::Telex, ToneStyle::New);
    type(e, "af");
    EXPECT_EQ(utf8(e.out), "hoà");
}

TEST(Engine, OutIsTheRenderingOfTheKeys) {
    std::mt19937 rng(7);
    const std::string alphabet = "aeiouydwsfrxjzngthcq1679'^+(.<";
    for (int run = 0; run < 3000; ++run) {
        const auto m = static_cast<Method>(run % 4);
        Engine e = engine_for(opts(m, run % 2 ? ToneStyle::Old : ToneStyle::New));
        e.options.telex_ext = static_cast<std::uint8_t>(run % 3 == 0);
        std::string typed;
        for (int i = 0; i < 20; ++i) {
            const char c = alphabet[rng() % alphabet.size()];
            typed.push_back(c);
            e.process(c == '<' ? Input::Backspace : Input{static_cast<char32_t>(c)});
            if (!e.raw) {
                ASSERT_EQ(e.out, render_word(e.keys.data(), e.keys_len, e.options)) << "typed " << typed;
            }
        }
    }
}

TEST(CanonicalKeys, RenderBackToTheWord) {
    // Words rendered from random keys that spell a valid syllable with a vowel come back from
    // their canonical keys under every method and tone style.
    std::mt19937 rng(11);
    const std::string alphabet = "aeiouydwsfrxjngthcmpbklqvAEOUDW";
    int checked = 0;
    for (int run = 0; run < 40000; ++run) {
        std::string keys;
        for (std::size_t i = 0, n = 1 + rng() % 9; i < n; ++i) keys.push_back(alphabet[rng() % alphabet.size()]);
        const auto style = run % 2 ? ToneStyle::Old : ToneStyle::New;
        const WordBuf word = render_word(keys.data(), keys.size(), opts(Method::Telex, style));
        bool vowel = false;
        for (char32_t c : word.view()) vowel = vowel || is_vowel(decompose_letter(c).base);
        if (!vowel || !is_valid_syllable(word.chars.data(), word.count)) continue;
        ++checked;
        for (Method m : {Method::Telex, Method::TelexSimple, Method::Vni, Method::Viqr}) {
            std::size_t n = 0;
            const auto canon = Engine::canonical_keys(word, m, n);
            ASSERT_TRUE(canon) << utf8(word);
            EXPECT_EQ(utf8(render_word(canon->data(), n, opts(m, style))), utf8(word))
                << "typed " << keys << ", method " << static_cast<int>(m) << ", canonical "
                << std::string(canon->data(), n);
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(CanonicalKeys, Examples) {
    struct Row {
        Method method;
        std::u32string_view word;
        std::string_view keys;
    };
    const Row rows[] = {
        {Method::Telex, U"Đường", "Dduwowngf"}, {Method::Telex, U"VIỆT", "VIEETJ"},
        {Method::Vni, U"Đường", "D9u7o7ng2"},  {Method::Viqr, U"việt", "vie^t."},
        {Method::Viqr, U"ĐƯỢC", "DDU+O+C."},
    };
    for (const Row& row : rows) {
        std::size_t n = 0;
        const auto canon = Engine::canonical_keys(WordBuf::from(row.word), row.method, n);
        ASSERT_TRUE(canon) << utf8(row.word);
        EXPECT_EQ(std::string(canon->data(), n), row.keys) << utf8(row.word);
    }
    std::size_t n = 0;
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"áá"), Method::Telex, n));   // two tones
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"ç"), Method::Telex, n));    // not Vietnamese
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"đđđđđđđđđ"), Method::Telex, n));  // 18 keys
}

TEST(Engine, KeysAllocateNothing) {
    const std::string text = "Tieengs Vieetj laf ngoon nguwx cuar nguwowif Vieetj Nam, vieejt< ddaayf ddur";
    Engine e = engine_for(opts(Method::Telex));
    const long before = allocations.load();
    for (int round = 0; round < 50; ++round) {
        for (char c : text) e.process(c == '<' ? Input::Backspace : Input{static_cast<char32_t>(c)});
        e.process(Input::Escape);
        e.process(Input::WordBreak);
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace mirtel
