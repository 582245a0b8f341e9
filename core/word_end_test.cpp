#include "core/word_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/macros.h"
#include "core/test_text.h"

namespace mirtel {
namespace {

using testing::utf8;

std::shared_ptr<const MacroMap> macro_map(
    std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    auto map = std::make_shared<MacroMap>();
    for (const auto& [key, expansion] : rows) map->insert(key, expansion);
    return map;
}

std::shared_ptr<const EnglishLists> lists(std::initializer_list<std::string_view> english,
                                          std::initializer_list<std::string_view> vietnamese) {
    auto l = std::make_shared<EnglishLists>();
    for (auto w : english) l->always_english.emplace(w);
    for (auto w : vietnamese) l->always_vietnamese.emplace(w);
    return l;
}

// The word end as a line: "pass", "restore <backspaces> <text>" or
// "macro <backspaces> <pending>".
std::string describe(const Outcome& o, const Engine& e) {
    switch (o.code) {
        case Outcome::Pass:
            return "pass";
        case Outcome::RestoreThenPass:
            return "restore " + std::to_string(o.backspaces) + " " + utf8(o.text());
        case Outcome::Macro:
            return "macro " + std::to_string(o.backspaces) + " " + e.pending;
        default:
            return std::string(outcome_name(o.code)) + " " + std::to_string(o.backspaces) + " " +
                   utf8(o.text());
    }
}

enum class Setup { None, Macros, TypedMacro, Lists };

struct Row {
    std::string_view keys;
    std::string_view expected;
    Method method = Method::Telex;
    bool restore = true;
    Setup setup = Setup::None;
    Input end = Input::WordBreak;
};

Engine set_up(const Row& row) {
    Engine e;
    e.options = EngineOptions{.tone_style = ToneStyle::Old,
                              .auto_restore = static_cast<std::uint8_t>(row.restore),
                              .method = row.method};
    switch (row.setup) {
        case Setup::None:
            break;
        case Setup::Macros:
            e.macros = macro_map({{"btw", "by the way"},
                                  {"đc", "được"},
                                  {"a", "anh ấy"},
                                  {"a1", "xin chào"},
                                  {"ba", "bố mẹ"},
                                  {"ơ", "ơi"},
                                  {"boom", "bùm"}});
            break;
        case Setup::TypedMacro:
            e.macros = macro_map({{"ddc", "đi đâu cũng được"}});
            break;
        case Setup::Lists:
            e.english = lists({"booj", "bo6m", "vieetj"}, {"boom", "caws"});
            break;
    }
    for (char c : row.keys)
        e.process(c == '\x1b' ? Input::Escape : Input{static_cast<char32_t>(c)});
    return e;
}

// Types the keys (\x1b for Escape), ends the word and describes what the word end did.
std::string word_end(const Row& row) {
    Engine e = set_up(row);
    const Outcome o = e.process(row.end);
    return describe(o, e);
}

// The same through Engine::finish_word, in the words of describe.
std::string finished(const Row& row) {
    Engine e = set_up(row);
    const WordEnd end = e.finish_word();
    switch (end.kind) {
        case WordEnd::Keep:
            return "pass";
        case WordEnd::Restore:
            return "restore " + std::to_string(end.edit.backspaces) + " " + utf8(end.edit.chars);
        case WordEnd::Macro:
            return "macro " + std::to_string(end.length) + " " + e.pending;
    }
    return "?";
}

// Each row through the key path; a word break also through finish_word, which
// must agree with it.
void expect_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(word_end(row), row.expected) << "keys: " << row.keys;
        if (row.end == Input::WordBreak) {
            EXPECT_EQ(finished(row), row.expected) << "finish_word, keys: " << row.keys;
        }
    }
}

TEST(WordEnd, Macros) {
    expect_rows({
        {.keys = "btw", .expected = "macro 3 by the way", .setup = Setup::Macros},
        {.keys = "BTW", .expected = "macro 3 BY THE WAY", .setup = Setup::Macros},
        {.keys = "Btw", .expected = "macro 3 By the way", .setup = Setup::Macros},
        {.keys = "bTW", .expected = "macro 3 by the way", .setup = Setup::Macros},
        // One letter in upper case is capitalised, not upper-cased.
        {.keys = "A", .expected = "macro 1 Anh ấy", .setup = Setup::Macros},
        // The rendered word is looked up first: ddc shows đc.
        {.keys = "ddc", .expected = "macro 2 được", .setup = Setup::Macros},
        {.keys = "DDc", .expected = "macro 2 Được", .setup = Setup::Macros},
        {.keys = "ow", .expected = "macro 1 ơi", .setup = Setup::Macros},
        // Then the typed keys; the length is still that of the shown word.
        {.keys = "ddc", .expected = "macro 2 đi đâu cũng được", .setup = Setup::TypedMacro},
        {.keys = "DDC", .expected = "macro 2 ĐI ĐÂU CŨNG ĐƯỢC", .setup = Setup::TypedMacro},
        // VNI A1 shows Á; the typed keys find a1 and, 1 being no capital, capitalise.
        {.keys = "A1",
         .expected = "macro 1 Xin chào",
         .method = Method::Vni,
         .setup = Setup::Macros},
        // Macros expand whatever the restore switch says, and before any restore.
        {.keys = "btw", .expected = "macro 3 by the way", .restore = false, .setup = Setup::Macros},
        {.keys = "boom", .expected = "macro 3 bùm", .setup = Setup::Macros},
        // Escape on a word that it cannot put back is a word end.
        {.keys = "ba", .expected = "macro 2 bố mẹ", .setup = Setup::Macros, .end = Input::Escape},
        {.keys = "btw",
         .expected = "macro 3 by the way",
         .setup = Setup::Macros,
         .end = Input{U' '}},
        {.keys = "btww", .expected = "pass", .setup = Setup::Macros},
        {.keys = "", .expected = "pass", .setup = Setup::Macros},
    });
}

TEST(WordEnd, EnglishRestore) {
    const Method TS = Method::TelexSimple, V = Method::Vni, Q = Method::Viqr;
    expect_rows({
        // Valid syllables come back only when the typed keys are a listed English word.
        {.keys = "Boom", .expected = "restore 2 oom"},  // Bôm
        {.keys = "peer", .expected = "restore 1 eer"},  // pể
        {.keys = "boom", .expected = "restore 2 oom", .method = TS},
        {.keys = "booj", .expected = "pass"},  // bộ
        {.keys = "vieetj", .expected = "pass"},
        // Not a Vietnamese syllable: back to the keys.
        {.keys = "caws", .expected = "restore 1 aws"},  // cắ
        {.keys = "Caws", .expected = "restore 1 aws"},
        {.keys = "ca81", .expected = "restore 1 a81", .method = V},
        {.keys = "ca('", .expected = "restore 1 a('", .method = Q},
        // VNI and VIQR never consult the English words.
        {.keys = "bo6m", .expected = "pass", .method = V},
        // The switch is off: nothing comes back.
        {.keys = "Boom", .expected = "pass", .restore = false},
        {.keys = "caws", .expected = "pass", .restore = false},
        // Nothing to put back: plain ASCII, a literal word.
        {.keys = "bat", .expected = "pass"},
        {.keys = "boom\x1b", .expected = "pass"},           // Escape already put it back
        {.keys = "boomxxxxxxxxxxxxx", .expected = "pass"},  // 17 keys: literal
    });
}

TEST(WordEnd, UserLists) {
    expect_rows({
        // always_vietnamese wins over the English words and over the spelling check.
        {.keys = "boom", .expected = "pass", .setup = Setup::Lists},
        {.keys = "BOOM", .expected = "pass", .setup = Setup::Lists},
        {.keys = "caws", .expected = "pass", .setup = Setup::Lists},
        // always_english puts back even a valid syllable, in any case.
        {.keys = "booj", .expected = "restore 1 ooj", .setup = Setup::Lists},
        {.keys = "BOOJ", .expected = "restore 1 OOJ", .setup = Setup::Lists},
        {.keys = "vieetj", .expected = "restore 2 eetj", .setup = Setup::Lists},
        // Typed keys that are not all letters skip both lists.
        {.keys = "bo6m", .expected = "pass", .method = Method::Vni, .setup = Setup::Lists},
        // The lists only act with the switch on.
        {.keys = "booj", .expected = "pass", .restore = false, .setup = Setup::Lists},
        // Without an entry the usual checks decide.
        {.keys = "peer", .expected = "restore 1 eer", .setup = Setup::Lists},
    });
}

// Every listed English word, typed in lower or upper case under Telex, ends up on
// screen exactly as typed.
TEST(WordEnd, EveryEnglishWordComesBackAsTyped) {
    for (std::string_view word : ENGLISH_WORDS) {
        for (bool upper : {false, true}) {
            std::string keys(word);
            if (upper) {
                for (char& c : keys) c = static_cast<char>(c - 'a' + 'A');
            }
            Engine e;
            e.options = EngineOptions{.auto_restore = 1, .method = Method::Telex};
            for (char c : keys) e.process(Input{static_cast<char32_t>(c)});
            std::u32string shown(e.out.view());
            const Outcome o = e.process(Input::WordBreak);
            if (o.code == Outcome::RestoreThenPass) {
                shown.resize(shown.size() - o.backspaces);
                shown += o.text();
            } else {
                EXPECT_EQ(o.code, Outcome::Pass) << keys;
            }
            EXPECT_EQ(utf8(shown), keys);
        }
    }
}

// The hashed lookup of the English words agrees with a search of the sorted list:
// every word, each with one letter changed, added or dropped, in capitals, and
// every word of up to three letters.
TEST(WordEnd, EnglishLookupAgreesWithTheList) {
    auto listed = [](std::string_view w) {
        return std::binary_search(ENGLISH_WORDS.begin(), ENGLISH_WORDS.end(), w);
    };
    std::vector<std::string> words;
    for (std::string_view word : ENGLISH_WORDS) {
        const std::string w(word);
        words.push_back(w);
        std::string upper = w;
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        words.push_back(upper);
        words.push_back(w + w);
        for (std::size_t i = 0; i <= w.size(); ++i) {
            if (i < w.size()) words.push_back(w.substr(0, i) + w.substr(i + 1));
            for (char c = 'a'; c <= 'z'; ++c) {
                words.push_back(w.substr(0, i) + c + w.substr(i));
                if (i < w.size()) words.push_back(w.substr(0, i) + c + w.substr(i + 1));
            }
        }
    }
    for (char a = 'a' - 1; a <= 'z'; ++a) {
        for (char b = 'a' - 1; b <= 'z'; ++b) {
            for (char c = 'a'; c <= 'z'; ++c) {
                std::string w{c};
                if (b >= 'a') w = b + w;
                if (a >= 'a') w = a + w;
                words.push_back(w);
            }
        }
    }
    for (auto odd : {"", "a1", "bo-om", "is\x80", "Is", "perjuress"}) words.emplace_back(odd);
    std::size_t found = 0;
    for (const std::string& w : words) {
        ASSERT_EQ(is_english_word(w), listed(w)) << w;
        found += listed(w);
    }
    EXPECT_GT(found, ENGLISH_WORDS.size());
}

TEST(WordEnd, ResetsTheWordAndKeepsTheRest) {
    Engine e;
    e.options = EngineOptions{.auto_restore = 1, .method = Method::Telex};
    e.macros = macro_map({{"btw", "by the way"}});
    for (char c : std::string_view("btw")) e.process(Input{static_cast<char32_t>(c)});
    const WordEnd macro = e.finish_word();
    EXPECT_EQ(macro.kind, WordEnd::Macro);
    EXPECT_EQ(macro.length, 3u);
    EXPECT_EQ(e.pending, "by the way");
    EXPECT_TRUE(e.out.empty());
    EXPECT_EQ(e.keys_len, 0u);

    // A restore carries the typed keys and leaves the last expansion alone.
    for (char c : std::string_view("Boom")) e.process(Input{static_cast<char32_t>(c)});
    const WordEnd restore = e.finish_word();
    EXPECT_EQ(restore.kind, WordEnd::Restore);
    EXPECT_EQ(utf8(restore.typed), "Boom");
    EXPECT_EQ(restore.edit, diff_words(WordBuf::from(U"Bôm"), WordBuf::from(U"Boom")));
    EXPECT_EQ(e.pending, "by the way");
    EXPECT_TRUE(e.out.empty());
    EXPECT_EQ(e.keys_len, 0u);
    EXPECT_FALSE(e.raw);
    EXPECT_EQ(e.options.auto_restore, 1);
    EXPECT_NE(e.macros, nullptr);
}

}  // namespace
}  // namespace mirtel
