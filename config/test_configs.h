// Configurations made up for round-trip tests: every field varied, texts with
// quotes, backslashes, control characters and Vietnamese letters, rules with
// any mix of present fields.
#pragma once

#include <random>

#include "config/config.h"

namespace mirtel::testing {

class ConfigGenerator {
  public:
    explicit ConfigGenerator(unsigned seed) : random_(seed) {}

    Config next() {
        Config c;
        c.typing.method = static_cast<Method>(below(4));
        c.typing.tone_style = static_cast<ToneStyle>(below(2));
        c.typing.telex_ext = coin();
        c.typing.auto_restore = coin();
        c.typing.macros = coin();
        c.typing.macros_per_app = coin();
        c.typing.charset = static_cast<Charset>(below(4));
        c.keys.toggle = text();
        c.keys.remove_diacritics = text();
        c.keys.change_case = text();
        c.keys.convert_charset = text();
        c.keys.ai = text();
        c.behaviour = {.game_mode = coin(), .remember_per_app = coin(), .fix_autocomplete = coin()};
        c.english.always_english = list();
        c.english.always_vietnamese = list();
        c.diagnostics.log = coin();
        c.update = {.check = coin(), .url = text()};
        c.commands = {.enabled = coin(), .trigger = text()};
        c.ai.provider = text();
        c.ai.anthropic_model = text();
        c.ai.openai_model = text();
        c.ai.gemini_model = text();
        c.ai.custom_url = text();
        c.ai.custom_model = text();
        c.ai.send_allowed = coin();
        c.ai.consented = list();
        c.ai.bar = coin();
        c.ai.translate_to = text();
        c.account.server = text();
        const std::size_t rules = below(4);
        for (std::size_t i = 0; i < rules; ++i) c.apps[pick(NAMES)] = rule();
        return c;
    }

  private:
    static constexpr const char* NAMES[] = {
        "zalo.exe",        "notepad", "winword.exe", "tiếng việt.exe", "a\"b.exe",
        "back\\slash.exe", "",        "my-app_2",
    };
    static constexpr const char* TEXTS[] = {
        "",
        "ctrl+shift",
        "alt+z",
        "/",
        "Đường phố",
        "say \"hi\"",
        "C:\\path\\to",
        "tab\there",
        "line\nbreak",
        "bell\x07",
        "del\x7F",
        "  spaced  ",
        "https://example.test/v1",
        "'single'",
        "#not a comment",
        "[x]",
    };

    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    bool coin() { return below(2) == 1; }
    template <std::size_t N>
    const char* pick(const char* const (&pool)[N]) {
        return pool[below(N)];
    }
    std::string text() { return pick(TEXTS); }
    std::vector<std::string> list() {
        std::vector<std::string> items(below(4));
        for (auto& item : items) item = text();
        return items;
    }
    std::optional<bool> maybe_bool() {
        return below(3) == 0 ? std::nullopt : std::optional<bool>(coin());
    }
    template <class E>
    std::optional<E> maybe_enum(std::size_t count) {
        return below(3) == 0 ? std::nullopt : std::optional<E>(static_cast<E>(below(count)));
    }
    AppRule rule() {
        return AppRule{
            .enabled = maybe_bool(),
            .method = maybe_enum<Method>(4),
            .output = maybe_enum<OutputMode>(2),
            .charset = maybe_enum<Charset>(4),
            .vietnamese = maybe_bool(),
            .fix_autocomplete = maybe_bool(),
            .macros = maybe_bool(),
            .commands = maybe_bool(),
            .ai_bar = maybe_bool(),
        };
    }

    std::mt19937 random_;
};

}  // namespace mirtel::testing
