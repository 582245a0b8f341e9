#include "core/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "core/spell.h"
#include "core/test_screen.h"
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
// The nothrow forms must come from the same allocator (std::stable_sort uses them).
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(n != 0 ? n : 1);
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace mirtel {
namespace {

using testing::utf8;

EngineOptions opts(Method m, ToneStyle s = ToneStyle::Old) {
    return {.tone_style = s, .method = m};
}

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
    return Outcome::with_edit(Outcome::Replace,
                              Edit{.chars = WordBuf::from(text), .backspaces = backspaces});
}

std::string describe(const Outcome& o) {
    return std::string(outcome_name(o.code)) + " " + std::to_string(o.backspaces) + " \"" +
           utf8(o.text()) + "\"";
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
        EXPECT_EQ(got, row.outcome)
            << "keys " << row.before << " then " << static_cast<std::uint32_t>(row.input)
            << ": expected " << describe(row.outcome) << ", got " << describe(got);
        EXPECT_EQ(utf8(e.out), utf8(row.out))
            << "keys " << row.before << " then " << static_cast<std::uint32_t>(row.input);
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
        {T, "vieejt", U"việ", "vieej", false},  // the canonical keys
        {T, "nguwowif", U"ngườ", "nguwowf", false},
        {T, "Dduwowngf", U"Đườn", "Dduwownf", false},
        {V, "vie65t", U"việ", "vie65", false},
        {Q, "vie^.t", U"việ", "vie^.", false},
        {T, "VIEEJT", U"VIỆ", "VIEEJ", false},  // capitals keep their case
        {T, "irgw", U"ỉg", "irg", false},       // no canonical keys: a prefix of the typed ones
        {T, "oooy", U"oo", "ooo", false},
        // No keys render iươ, and the word before the v, iưo, begins no syllable.
        {T, "iuwov", U"iươ", "", true},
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

// Backspace right after a key that only added a letter and moved the tone with it,
// or after any key when no keys render what is left: the word comes back as it was
// before that key, and the keys without it stay.
TEST(EngineBackspace, TakesBackTheLastKey) {
    const auto T = opts(Method::Telex), N = opts(Method::Telex, ToneStyle::New),
               V = opts(Method::Vni), Q = opts(Method::Viqr);
    const struct {
        EngineOptions options;
        std::string_view typed;
        Outcome answer;
        std::u32string_view out;
        std::string_view keys;
    } rows[] = {
        {T, "Caisv", replace(3, U"ái"), U"Cái", "Cais"},  // Caív would leave Caí
        {N, "Caisv", replace(3, U"ái"), U"Cái", "Cais"},
        {V, "tiu2v", replace(3, U"ìu"), U"tìu", "tiu2"},
        {Q, "Cai'v", replace(3, U"ái"), U"Cái", "Cai'"},
        {N, "Dufy", replace(2, U"ù"), U"Dù", "Duf"},  // Duỳ would leave Du
        {T, "gifu", replace(2, U"ì"), U"gì", "gif"},  // giù would leave gi
        {T, "ireq", replace(3, U"ỉe"), U"ỉe", "ire"},
        // The w put the horn on the u, and no keys render bưậ.
        {T, "buaanjw", replace(3, U"uận"), U"buận", "buaanj"},
    };
    for (const auto& row : rows) {
        Engine e = engine_for(row.options);
        type(e, row.typed);
        const Outcome got = e.process(Input::Backspace);
        EXPECT_EQ(got, row.answer) << row.typed << ": " << describe(got);
        EXPECT_EQ(utf8(e.out), utf8(row.out)) << row.typed;
        EXPECT_EQ(keys_of(e), row.keys) << row.typed;
        EXPECT_FALSE(e.raw) << row.typed;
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

// What the application shows of the open word, given each Outcome: a word that
// ended or was reset leaves nothing of itself to follow.
void follow(std::u32string& screen, const Engine& e, Input input, const Outcome& o) {
    testing::apply_answer(screen, input, o);
    if (e.out.empty()) screen.clear();
}

// The screen is always the engine's word, and while not literal that word is the
// rendering of the keys the engine keeps, after a Backspace too.
TEST(Engine, OutIsTheRenderingOfTheKeys) {
    std::mt19937 rng(7);
    const std::string alphabets[] = {"aeiouydwsfrxjzngthcq1679'^+(.<", "aeosfrxjznw<"};
    auto pick = [&](std::initializer_list<std::string_view> choices) {
        return std::string(choices.begin()[rng() % choices.size()]);
    };
    int moved = 0;
    for (int run = 0; run < 6000; ++run) {
        // Every other run types a syllable with a final and a tone, whose Backspace
        // leaves the tone on another vowel, then random keys.
        const bool tones = run % 2 == 1;
        const std::string& alphabet = alphabets[tones ? 1 : 0];
        const auto m = tones ? static_cast<Method>(run / 2 % 2) : static_cast<Method>(run / 2 % 4);
        Engine e = engine_for(opts(m, run / 4 % 2 ? ToneStyle::Old : ToneStyle::New));
        e.options.telex_ext = static_cast<std::uint8_t>(run % 3 == 0);
        std::string keys;
        if (tones) {
            keys = pick({"", "h", "l", "kh", "ng", "T"}) + pick({"oa", "oe", "uy", "oai", "OA"}) +
                   pick({"n", "ng", "c", "t", "nh"}) + pick({"s", "f", "r", "x", "j"}) + "<";
        }
        for (int i = 0; i < 20; ++i) keys.push_back(alphabet[rng() % alphabet.size()]);
        std::string typed;
        std::u32string screen;
        for (char c : keys) {
            typed.push_back(c);
            const Input input = c == '<' ? Input::Backspace : Input{static_cast<char32_t>(c)};
            const Outcome o = e.process(input);
            follow(screen, e, input, o);
            ASSERT_EQ(utf8(screen), utf8(e.out)) << "typed " << typed;
            if (!e.raw) {
                ASSERT_EQ(e.out, render_word(e.keys.data(), e.keys_len, e.options))
                    << "typed " << typed;
            }
            moved += input == Input::Backspace && o.code == Outcome::Replace;
        }
    }
    EXPECT_GT(moved, 50);
}

TEST(CanonicalKeys, RenderBackToTheWord) {
    // Words rendered from random keys that spell a valid syllable with a vowel come back from
    // their canonical keys under every method and tone style.
    std::mt19937 rng(11);
    const std::string alphabet = "aeiouydwsfrxjngthcmpbklqvAEOUDW";
    int checked = 0;
    for (int run = 0; run < 40000; ++run) {
        std::string keys;
        for (std::size_t i = 0, n = 1 + rng() % 9; i < n; ++i)
            keys.push_back(alphabet[rng() % alphabet.size()]);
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

// Backspace on any such word keeps its shortened form, or, when the canonical keys
// of that form place the tone elsewhere, shows what they render and keeps them.
TEST(CanonicalKeys, BackspaceTakesThemWhenOnlyTheToneMoves) {
    std::mt19937 rng(13);
    const std::string alphabet = "aeiouydwsfrxjngthcmpbklqvAEOUDW";
    auto untoned = [](std::u32string_view w) {
        std::u32string out;
        for (char32_t c : w) {
            const LetterParts p = decompose_letter(c);
            out.push_back(compose_letter(p.letter_case == 1, p.mark, p.base, Tone::None));
        }
        return out;
    };
    int moved[2] = {0, 0};
    for (int run = 0; run < 100000; ++run) {
        std::string keys;
        for (std::size_t i = 0, n = 2 + rng() % 8; i < n; ++i)
            keys.push_back(alphabet[rng() % alphabet.size()]);
        const auto style = run % 2 ? ToneStyle::Old : ToneStyle::New;
        const auto m = static_cast<Method>(run / 2 % 4);
        const WordBuf word = render_word(keys.data(), keys.size(), opts(Method::Telex, style));
        bool vowel = false;
        for (char32_t c : word.view()) vowel = vowel || is_vowel(decompose_letter(c).base);
        if (!vowel || !is_valid_syllable(word.chars.data(), word.count) || word.count < 2) continue;
        std::size_t n = 0;
        const auto canon = Engine::canonical_keys(word, m, n);
        ASSERT_TRUE(canon) << utf8(word);
        Engine e = engine_for(opts(m, style));
        type(e, std::string_view(canon->data(), n));
        ASSERT_EQ(e.out, word) << std::string(canon->data(), n);
        WordBuf shortened = word;
        shortened.pop();
        const Outcome o = e.process(Input::Backspace);
        const std::string context =
            "word " + utf8(word) + ", method " + std::to_string(static_cast<int>(m));
        if (o.code == Outcome::Pass) {
            EXPECT_EQ(utf8(e.out), utf8(shortened)) << context;
            continue;
        }
        ASSERT_EQ(o.code, Outcome::Replace) << context;
        ++moved[style == ToneStyle::Old];
        std::size_t kept = 0;
        const auto keys_of_shortened = Engine::canonical_keys(shortened, m, kept);
        ASSERT_TRUE(keys_of_shortened) << context;
        EXPECT_EQ(keys_of(e), std::string(keys_of_shortened->data(), kept)) << context;
        EXPECT_EQ(e.out, render_word(e.keys.data(), e.keys_len, e.options)) << context;
        EXPECT_NE(utf8(e.out), utf8(shortened)) << context;
        EXPECT_EQ(utf8(untoned(e.out.view())), utf8(untoned(shortened.view()))) << context;
        EXPECT_EQ(utf8(diff_words(word, e.out).chars), utf8(o.text())) << context;
        EXPECT_FALSE(e.raw) << context;
    }
    // The old style moves the tone after oa, oe and uy lose their final; the new
    // style keeps it where it was, so nothing moves.
    EXPECT_GT(moved[1], 10);
    EXPECT_EQ(moved[0], 0);
}

TEST(CanonicalKeys, Examples) {
    struct Row {
        Method method;
        std::u32string_view word;
        std::string_view keys;
    };
    const Row rows[] = {
        {Method::Telex, U"Đường", "Dduwowngf"}, {Method::Telex, U"VIỆT", "VIEETJ"},
        {Method::Vni, U"Đường", "D9u7o7ng2"},   {Method::Viqr, U"việt", "vie^t."},
        {Method::Viqr, U"ĐƯỢC", "DDU+O+C."},
    };
    for (const Row& row : rows) {
        std::size_t n = 0;
        const auto canon = Engine::canonical_keys(WordBuf::from(row.word), row.method, n);
        ASSERT_TRUE(canon) << utf8(row.word);
        EXPECT_EQ(std::string(canon->data(), n), row.keys) << utf8(row.word);
    }
    std::size_t n = 0;
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"áá"), Method::Telex, n));  // two tones
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"ç"), Method::Telex, n));   // not Vietnamese
    EXPECT_FALSE(Engine::canonical_keys(WordBuf::from(U"đđđđđđđđđ"), Method::Telex, n));  // 18 keys
}

TEST(Engine, KeysAllocateNothing) {
    const std::string text =
        "Tieengs Vieetj laf ngoon nguwx cuar nguwowif Vieetj Nam, vieejt< ddaayf ddur hoanf<s "
        "giwax Ddawks Caisv< Dufy< ireq<";
    Engine e = engine_for(opts(Method::Telex));
    const long before = allocations.load();
    for (int round = 0; round < 50; ++round) {
        for (char c : text)
            e.process(c == '<' ? Input::Backspace : Input{static_cast<char32_t>(c)});
        e.process(Input::Escape);
        e.process(Input::WordBreak);
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

// Types text through the engine and returns what the application shows, applying
// each Outcome as the hook does: words split at spaces, "<" is Backspace, and the
// text ends with a word break.
std::u32string screen_after(Engine& e, std::string_view text) {
    std::u32string screen;
    auto feed = [&](Input input) {
        const Outcome o = e.process(input);
        testing::apply_answer(screen, input, o, e.pending);
    };
    for (char c : text) {
        if (c == '<') {
            feed(Input::Backspace);
        } else {
            feed(Input{static_cast<char32_t>(c)});
        }
    }
    feed(Input::WordBreak);
    return screen;
}

// Upper case of text: ASCII and the letters of the alphabet.
std::u32string upper(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) {
        const LetterParts p = decompose_letter(c);
        out.push_back(p.letter_case == 2 ? c : compose_letter(true, p.mark, p.base, p.tone));
    }
    return out;
}

std::string upper_keys(std::string_view keys) {
    std::string out(keys);
    for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

// Each word with its first letter in upper case.
std::u32string capitalised(std::u32string_view text) {
    std::u32string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 0 || out[i - 1] == U' ') out[i] = upper(out.substr(i, 1))[0];
    }
    return out;
}

std::string capitalised_keys(std::string_view keys) {
    std::string out(keys);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((i == 0 || out[i - 1] == ' ') && out[i] >= 'a' && out[i] <= 'z')
            out[i] = static_cast<char>(out[i] - 32);
    }
    return out;
}

enum Styles : std::uint8_t { OLD = 1, NEW = 2, BOTH = 3 };
enum Methods : std::uint8_t { TELEX = 1, SIMPLE = 2, VNI = 4, VIQR = 8, TELEXES = TELEX | SIMPLE };

// Typed in lower case, in capitals and capitalised, under each named method and
// style, with the English restore on (`restored`) and off (`kept`).
struct WordRow {
    std::uint8_t methods;
    std::uint8_t styles;
    std::string_view keys;
    std::u32string_view restored;
    std::u32string_view kept{};  // empty: the same as `restored`
};

void expect_words(std::initializer_list<WordRow> rows) {
    for (const WordRow& row : rows) {
        for (std::uint8_t m = 0; m < 4; ++m) {
            if ((row.methods >> m & 1U) == 0) continue;
            for (ToneStyle style : {ToneStyle::Old, ToneStyle::New}) {
                if ((row.styles & (style == ToneStyle::Old ? OLD : NEW)) == 0) continue;
                for (std::uint8_t restore : {1, 0}) {
                    const std::u32string_view want =
                        restore || row.kept.empty() ? row.restored : row.kept;
                    const std::pair<std::string, std::u32string> cases[] = {
                        {std::string(row.keys), std::u32string(want)},
                        {upper_keys(row.keys), upper(want)},
                        {capitalised_keys(row.keys), capitalised(want)},
                    };
                    for (const auto& [keys, expected] : cases) {
                        Engine e = engine_for(opts(static_cast<Method>(m), style));
                        e.options.auto_restore = restore;
                        EXPECT_EQ(utf8(screen_after(e, keys)), utf8(expected))
                            << "keys " << keys << ", method " << int{m} << ", style "
                            << (style == ToneStyle::Old ? "old" : "new") << ", restore "
                            << int{restore};
                    }
                }
            }
        }
    }
}

// After the onset gi alone, the Telex w gives ư as after any other consonant.
TEST(EngineWords, WAfterGi) {
    expect_words({
        {TELEX, BOTH, "giwax", U"giữa"},
        {TELEX, BOTH, "giwx", U"giữ"},
        {TELEX, BOTH, "giw", U"giư"},
        {TELEX, BOTH, "giwa giwaf giwax<", U"giưa giừa giữ"},
        {TELEX, BOTH, "giww", U"giw"},  // the second w takes the ư back, as tww gives tw
        {TELEXES, BOTH, "giuwx", U"giữ"},
        {TELEX, BOTH, "tw", U"tư"},
        // A marked or toned i is the vowel: the w is a letter.
        {TELEX, BOTH, "gisw", U"gisw", U"gíw"},
        // Simple Telex has no lone w.
        {SIMPLE, BOTH, "giwax", U"giwax"},
    });
}

// A Backspace that leaves a word whose tone its keys place elsewhere shows it as
// they place it, and the tone can be changed afterwards.
TEST(EngineWords, BackspaceKeepsTheToneChangeable) {
    expect_words({
        {TELEXES, OLD, "hoanf<", U"hòa"},
        {TELEXES, NEW, "hoanf<", U"hoà"},
        {TELEXES, OLD, "hoanf<s", U"hóa"},
        {TELEXES, NEW, "hoanf<s", U"hoá"},
        {TELEXES, OLD, "loanj<", U"lọa"},
        {TELEXES, NEW, "loanj<", U"loạ"},
        {TELEXES, BOTH, "loanj<j", U"loaj"},  // the same tone key again takes the tone off
        {TELEXES, BOTH, "bawngf<", U"bằn"},   // nothing to move: the marked vowel keeps it
        {TELEXES, BOTH, "hoangf<", U"hoàn"},
        {TELEXES, OLD, "hoaif<", U"hòa"},
        {TELEXES, NEW, "hoaif<", U"hoà"},
        {VNI, OLD, "hoan2<1", U"hóa"},
        {VNI, NEW, "hoan2<", U"hoà"},
        {VIQR, OLD, "hoan`<'", U"hóa"},
        {VIQR, NEW, "loan.<", U"loạ"},
        // Letters that begin no syllable stay as they are, and literal.
        {TELEXES, BOTH, "iuwov<", U"iươ"},
    });
}

// W, a key, then Backspace. A key that only adds itself gives W back, also when
// the new word placed the tone elsewhere. A key that acts (a tone or mark) leaves
// Backspace deleting the last character, and so does a tone or mark key typed
// again, which takes its tone or mark off and stands as a letter.
TEST(EngineWords, BackspaceAfterAKey) {
    expect_words({
        {TELEXES, BOTH, "Caisv< Ngayfv< Vaofv< Muafv< Ngoaifv< chiujv<",
         U"Cái Ngày Vào Mùa Ngoài chịu"},
        {TELEXES, BOTH, "Caisq< Dufy< gifu<", U"Cái Dù gì"},
        {VNI, BOTH, "tiu2v< Cai1q< Du2y<", U"tìu Cái Dù"},
        {VIQR, BOTH, "Cai'v< Du`y<", U"Cái Dù"},
        // A Telex digit ends the word; Backspace deletes the digit.
        {TELEXES, BOTH, "Cais1<", U"Cái"},
        // The tone key again takes the tone off, the circumflex key or w its mark.
        {TELEXES, BOTH, "Caiss< caana< muwaw<", U"Cai can mua"},
        {VNI, BOTH, "Cai11< ca6n6< mu7a7<", U"Cai can mua"},
        {VIQR, BOTH, "Cai''< ca^n^<", U"Cai can"},
        // The key changed the tone: Backspace deletes the i.
        {TELEXES, BOTH, "Caisf<", U"Cà"},
        {VNI, BOTH, "Cai12<", U"Cà"},
        // Taking the circumflex off moved the tone, and no keys render aũ: ẫu again.
        {TELEXES, BOTH, "aauxa<", U"ẫu"},
        {VNI, BOTH, "a6u46<", U"ẫu"},
    });
}

TEST(EngineWords, FinalK) {
    expect_words({
        {TELEXES, BOTH, "Ddawks Lawks", U"Đắk Lắk"},
        {TELEXES, BOTH, "ddawks nooong", U"đắk noong"},
        {TELEXES, BOTH, "buks", U"búk"},
        {TELEXES, BOTH, "ddawkj", U"đặk"},
        {VNI, BOTH, "d9a8k1 La8k1", U"đắk Lắk"},
        {VIQR, BOTH, "dda(k' Bu'k", U"đắk Búk"},
        // k stops tones as c does: only the acute and the dot below.
        {TELEXES, BOTH, "ddawkf", U"ddawkf", U"đằk"},
        {VNI, BOTH, "d9a8k2", U"d9a8k2", U"đằk"},
        // Other rhymes with k are no syllable: English words are put back.
        {TELEXES, BOTH, "baks", U"baks", U"bák"},
        {TELEXES, BOTH, "desk", U"desk", U"dék"},
        {TELEXES, BOTH, "books", U"books", U"bốk"},
    });
}

}  // namespace
}  // namespace mirtel
