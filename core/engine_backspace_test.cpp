// Backspace right after one more key, over every word of the corpus: a key that
// only adds itself is taken back whole, so the word comes back as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/test_screen.h"
#include "core/test_text.h"

namespace mirtel {
namespace {

using testing::utf8;

std::set<std::string> corpus_words() {
    std::ifstream in(MIRTEL_CORPUS);
    std::set<std::string> words;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) words.insert(line);
    }
    return words;
}

std::string capitals(std::string keys) {
    for (char& c : keys) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return keys;
}

// The word with every tone taken off: its letters, marks and case.
std::u32string letters_of(std::u32string_view word) {
    std::u32string out;
    for (char32_t c : word) {
        const LetterParts p = decompose_letter(c);
        out.push_back(p.letter_case == 2
                          ? c
                          : compose_letter(p.letter_case == 1, p.mark, p.base, Tone::None));
    }
    return out;
}

Tone tone_in(std::u32string_view word) {
    for (char32_t c : word) {
        const LetterParts p = decompose_letter(c);
        if (p.letter_case != 2 && p.tone != Tone::None) return p.tone;
    }
    return Tone::None;
}

// What the canonical keys of a word render; nothing when it has none.
std::u32string canonical_rendering(std::u32string_view word, const EngineOptions& o) {
    std::size_t n = 0;
    const auto keys = Engine::canonical_keys(WordBuf::from(word), o.method, n);
    if (!keys) return {};
    return std::u32string(render_word(keys->data(), n, o).view());
}

// The keys typed after a word: the letters in the word's case; the digits, which
// end a Telex word and are keys of a VNI one; the VIQR signs.
std::string keys_after(Method method, bool in_capitals) {
    std::string keys;
    for (char c = 'a'; c <= 'z'; ++c) keys.push_back(in_capitals ? static_cast<char>(c - 32) : c);
    if (method != Method::Viqr) keys += "0123456789";
    if (method == Method::Viqr) keys += "'`?~.^(+";
    return keys;
}

struct Typed {
    Engine engine;
    std::u32string screen;
    void feed(Input input) { testing::apply_answer(screen, input, engine.process(input)); }
};

// W, one more key, then Backspace:
// - the key ends the word (a Telex digit): Backspace deletes it, and W is shown;
// - the key only adds itself (its letter after W's letters, the tone kept, wherever
//   the new word places it): W is shown, with the keys that render it;
// - the key sets, changes or takes off a mark or tone (a tone key or a mark key
//   typed again undoes it, the key then standing as a letter): Backspace deletes
//   the last character as it always does; the tone goes where that word's keys
//   put it, and when no keys render what is left, W is shown again.
TEST(EngineBackspace, AfterAnyKeyOverTheCorpus) {
    const std::set<std::string> words = corpus_words();
    ASSERT_GT(words.size(), 1000U);
    const char* names[] = {"telex", "telex-simple", "vni", "viqr"};
    std::size_t strays[4] = {}, others[4] = {};
    std::vector<std::string> failures;
    for (const std::string& line : words) {
        for (const bool in_capitals : {false, true}) {
            const std::string telex = in_capitals ? capitals(line) : line;
            for (const auto method :
                 {Method::Telex, Method::TelexSimple, Method::Vni, Method::Viqr}) {
                for (const auto style : {ToneStyle::Old, ToneStyle::New}) {
                    const EngineOptions options{.tone_style = style, .method = method};
                    const WordBuf word =
                        render_word(telex.data(), telex.size(), {.tone_style = style});
                    std::string keys = telex;
                    if (method != Method::Telex) {
                        std::size_t n = 0;
                        const auto canon = Engine::canonical_keys(word, method, n);
                        ASSERT_TRUE(canon) << telex;
                        keys.assign(canon->data(), n);
                    }
                    Typed typed{.engine = {}, .screen = {}};
                    typed.engine.options = options;
                    for (char c : keys) typed.feed(Input{static_cast<char32_t>(c)});
                    const std::u32string w(word.view());
                    ASSERT_EQ(utf8(typed.screen), utf8(w)) << keys;
                    const auto m = static_cast<std::size_t>(method);
                    for (const char key : keys_after(method, in_capitals)) {
                        Typed t = typed;
                        t.feed(Input{static_cast<char32_t>(key)});
                        const std::u32string after_key = t.screen;
                        const bool ended = t.engine.out.empty();
                        t.feed(Input::Backspace);
                        const std::u32string& shown = t.screen;
                        bool ok = false;
                        if (ended || (letters_of(after_key) == letters_of(w + char32_t(key)) &&
                                      tone_in(after_key) == tone_in(w))) {
                            ++strays[m];
                            ok = shown == w && (ended || t.engine.out == word);
                        } else {
                            ++others[m];
                            const std::u32string left = after_key.substr(0, after_key.size() - 1);
                            const std::u32string rendered = canonical_rendering(left, options);
                            ok = shown == left ||
                                 (shown == rendered && letters_of(left) == letters_of(shown)) ||
                                 (shown == w && rendered != left);
                        }
                        if (!ok && failures.size() < 20) {
                            failures.push_back(std::string(names[m]) +
                                               (style == ToneStyle::Old ? " old: " : " new: ") +
                                               keys + key + "< shows " + utf8(shown) + " after " +
                                               utf8(after_key) + ", word " + utf8(w));
                        }
                    }
                }
            }
        }
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
    for (std::size_t m = 0; m < 4; ++m) {
        // Most keys after a whole word add only themselves; every method has both kinds.
        EXPECT_GT(strays[m], 100000U) << names[m];
        EXPECT_GT(others[m], 10000U) << names[m];
    }
}

}  // namespace
}  // namespace mirtel
