/*
 * Shows what a string of keys would produce, by feeding it to a real engine and applying each
 * outcome to a text buffer. The configuration is loaded afresh and used without any application's
 * settings. In the keys, '<' stands for Backspace, and one word break is added at the end so that
 * the last word is finished too. Engine and buffer are local to the call, so nothing carries over
 * to the next preview.
 */
#include <memory>
#include <string>

#include "config/loaded.h"
#include "core/engine.h"
#include "core/unicode.h"
#include "core/word_end.h"
#include "settings/commands.h"

namespace mirtel::settings {

namespace {

// The text as the application would hold it: one code point per character.
struct PreviewBuffer {
    std::u32string text;

    // Clamped, since the unsigned subtraction would wrap: removing 3 from 2 characters leaves
    // none.
    void remove(std::uint64_t count) {
        text.resize(count >= text.size() ? 0 : text.size() - static_cast<std::size_t>(count));
    }
    // The key reaching the application itself.
    void pass(char32_t key, bool end) {
        if (end) return;
        if (key == U'<') {
            remove(1);
        } else {
            text.push_back(key);
        }
    }
};

WordSet word_set(const std::vector<std::string>& entries) {
    const auto words = lowercase_set(entries);
    return WordSet(words.begin(), words.end());
}

}  // namespace

Reply preview_typing(SettingsContext& context, std::string_view keys) {
    LoadedConfig loaded = context.shell.load_effective();

    // A fresh engine: the hook thread's word is never touched.
    Engine engine;
    engine.options = loaded.config.engine_options_for("");
    if (loaded.config.typing.macros && loaded.macros) {
        auto table = std::make_shared<const MacroTable>(std::move(*loaded.macros));
        // Points at the global macros but shares ownership of the whole table, which therefore
        // outlives this block. Macros of single applications are left out.
        engine.macros = std::shared_ptr<const MacroMap>(table, &table->global);
    }
    engine.english = std::make_shared<const EnglishLists>(
        EnglishLists{.always_english = word_set(loaded.config.english.always_english),
                     .always_vietnamese = word_set(loaded.config.english.always_vietnamese)});

    PreviewBuffer buffer;
    const std::u32string typed = unicode::decode_utf8_lossy(keys);
    // One round more than there are keys: "vn" takes three, and the third, the word break, lets a
    // macro expand.
    for (std::size_t i = 0; i <= typed.size(); ++i) {
        const bool end = i == typed.size();
        const char32_t key = end ? U'\0' : typed[i];
        const Input input = end           ? Input::WordBreak
                            : key == U'<' ? Input::Backspace
                                          : Input{static_cast<std::uint32_t>(key)};
        const Outcome outcome = engine.process(input);
        switch (outcome.code) {
            // The engine has consumed the key here, so it is not passed on as in the next two
            // cases.
            case Outcome::Replace:
                buffer.remove(outcome.backspaces);
                buffer.text.append(outcome.text());
                break;
            case Outcome::RestoreThenPass:
                buffer.remove(outcome.backspaces);
                buffer.text.append(outcome.text());
                buffer.pass(key, end);
                break;
            case Outcome::Macro:
                buffer.remove(outcome.backspaces);
                // The expansion is read from engine.pending, not from the outcome.
                buffer.text.append(unicode::decode_utf8_lossy(engine.pending));
                buffer.pass(key, end);
                break;
            default:
                buffer.pass(key, end);
                break;
        }
    }
    return Json(unicode::encode_utf8(buffer.text));
}

}  // namespace mirtel::settings
