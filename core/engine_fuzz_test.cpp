// Random keys through Engine::process under every option combination, with the
// engine's invariants checked after each key.
#include <gtest/gtest.h>

#include <memory>

#include "core/engine.h"
#include "core/macros.h"
#include "core/test_fuzz.h"
#include "core/test_text.h"
#include "core/word_end.h"

namespace mirtel {
namespace {

using testing::FuzzRng;
using testing::FuzzTarget;

// Keys as the hook hands them over: mostly the letters and marks of the typing
// methods, some capitals, Vietnamese letters typed directly, the commands, and any
// 32-bit value now and then.
std::vector<std::uint32_t> random_keys(FuzzRng& rng) {
    static const std::u32string typing = U"aeiouydwsfrxjzngthcqbklmpv0123456789'`?~.^(+*-[]{}";
    static const std::u32string others = U"AEIOUDWSFRXJZ ,ăâêôơưđáàảãạếệ\u0301\u0323ﬃß";
    // A case holds 0 to 39 keys. The upper end is well past the 16 keys the engine keeps, so one
    // long word can reach the literal state; an empty case is valid and breaks nothing.
    std::vector<std::uint32_t> keys(rng.below(40));
    for (auto& key : keys) {
        const std::size_t kind = rng.below(100);
        // The thresholds split 100 into 70 typing keys, 12 other characters, 12 commands, 4 code
        // points of any kind and 2 raw 32-bit values.
        if (kind < 70) {
            key = typing[rng.below(typing.size())];
        } else if (kind < 82) {
            key = others[rng.below(others.size())];
        } else if (kind < 94) {
            key = 0x110000 +
                  static_cast<std::uint32_t>(rng.below(3));  // Backspace, Escape, WordBreak
        } else if (kind < 98) {
            // The bound stops just short of the commands, but surrogates are in range.
            key = static_cast<std::uint32_t>(rng.below(0x110000));
        } else {
            key = static_cast<std::uint32_t>(rng.next());
        }
    }
    return keys;
}

std::string show_keys(const std::vector<std::uint32_t>& keys) {
    std::string out;
    for (const auto key : keys) {
        if (!out.empty()) out += ' ';
        if (key == 0x110000) {
            out += "<BS>";
        } else if (key == 0x110001) {
            out += "<ESC>";
        } else if (key == 0x110002) {
            out += "<BREAK>";
        } else if (key > 0x20 && key < 0x7F) {
            // A plain space is left to the hex form below, because spaces separate the keys in the
            // report.
            out += static_cast<char>(key);
        } else {
            out += "U+" + testing::hex(std::u32string(1, static_cast<char32_t>(key)));
        }
    }
    return out;
}

std::string describe(const EngineOptions& o) {
    return "method " + std::to_string(static_cast<int>(o.method)) + ", tone " +
           std::to_string(static_cast<int>(o.tone_style)) + ", telex_ext " +
           std::to_string(o.telex_ext) + ", auto_restore " + std::to_string(o.auto_restore);
}

// The expansions cover plain ASCII, text with Vietnamese letters and empty text.
std::shared_ptr<const MacroMap> some_macros() {
    auto macros = std::make_shared<MacroMap>();
    macros->insert("btw", "by the way");
    macros->insert("vn", "Việt Nam");
    macros->insert("dc", "được");
    macros->insert("a", "");
    return macros;
}

// Both entries are spelled as typed keys that Telex renders differently, boom as bôm and dda as
// đa, so the typed and the shown word disagree when the word ends.
std::shared_ptr<const EnglishLists> some_english() {
    auto lists = std::make_shared<EnglishLists>();
    lists->always_english.insert("boom");
    lists->always_vietnamese.insert("dda");
    return lists;
}

// Every key of the case under one option combination; the first broken invariant.
std::optional<std::string> run_keys(const std::vector<std::uint32_t>& keys, EngineOptions options,
                                    bool shared) {
    Engine e;
    e.options = options;
    if (shared) {
        e.macros = some_macros();
        e.english = some_english();
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Copied before the call because process() changes `out`, while the deletions it asks for
        // count characters of the old word.
        const WordBuf before = e.out;
        const Outcome o = e.process(static_cast<Input>(keys[i]));
        auto broken = [&](const std::string& what) {
            return describe(options) + (shared ? ", macros" : "") + ", key " + std::to_string(i) +
                   ": " + what;
        };
        // This has to come before the screen is rebuilt below: the subtraction there is unsigned
        // and would wrap if more were deleted than the word holds.
        if (o.backspaces > before.count) {
            return broken("deletes " + std::to_string(o.backspaces) + " but the screen holds " +
                          std::to_string(before.count));
        }
        if (o.count > WordBuf::capacity) return broken("types more than a word holds");
        // Checked before rendering, which reads `keys_len` characters from an array of 16.
        if (e.keys_len > Engine::MAX_KEYS) return broken("more keys than the engine keeps");
        if (!e.raw && e.out != render_word(e.keys.data(), e.keys_len, e.options)) {
            return broken("the word \"" + testing::utf8(e.out) +
                          "\" is not the rendering of its keys \"" +
                          std::string(e.keys.data(), e.keys_len) + "\"");
        }
        // Only Replace leaves the screen fully described by the edit; the other codes also let the
        // key through. For vieet then j, the old word viêt has 4 characters and 2 are deleted, so
        // vi plus ệt must equal việt.
        if (o.code == Outcome::Replace) {
            std::u32string screen(before.view().substr(0, before.count - o.backspaces));
            screen += o.text();
            if (screen != e.out.view()) {
                return broken("the screen shows \"" + testing::utf8(screen) +
                              "\" but the word is \"" + testing::utf8(e.out) + "\"");
            }
        }
    }
    return std::nullopt;
}

// Bits 0 to 2 of `combo` pick tone style, telex_ext and auto_restore, bits 3 and 4 the method, bit
// 5 the shared records. So 45 (101101 in binary) means 1, 0, 1, method 1, with macros and word
// lists.
std::optional<std::string> check_keys(const std::vector<std::uint32_t>& keys) {
    for (std::uint32_t combo = 0; combo < 64; ++combo) {
        const EngineOptions options{
            .tone_style = static_cast<ToneStyle>(combo & 1),
            .telex_ext = static_cast<std::uint8_t>((combo >> 1) & 1),
            .auto_restore = static_cast<std::uint8_t>((combo >> 2) & 1),
            .method = static_cast<Method>((combo >> 3) & 3),
        };
        if (auto broken = run_keys(keys, options, (combo >> 5) & 1)) return broken;
    }
    return std::nullopt;
}

// One case costs at most 39 keys times 64 combinations, 2496 calls of process().
TEST(EngineFuzz, RandomKeysKeepTheInvariants) {
    testing::run_fuzz(FuzzTarget<std::vector<std::uint32_t>>{
        .name = "engine keys",
        .default_seed = 1000,
        .generate = random_keys,
        .check = check_keys,
        .show = show_keys,
    });
}

}  // namespace
}  // namespace mirtel
