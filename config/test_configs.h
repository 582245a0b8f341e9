// Configurations made up for round-trip tests: every field of the field table
// varied, texts with quotes, backslashes, control characters and Vietnamese
// letters, rules with any mix of present fields.
#pragma once

#include <random>
#include <type_traits>

#include "config/config.h"
#include "config/fields.h"

namespace mirtel::testing {

// All draws come from the one generator, so the sequence depends on the seed and on the order of
// the draws: adding a field or a pool entry can change every later configuration.
class ConfigGenerator {
  public:
    explicit ConfigGenerator(unsigned seed) : random_(seed) {}

    Config next() {
        // schema_version is not part of the sections, so it keeps its initial value.
        Config c;
        fields::for_each(CONFIG_SECTIONS, [&](const auto& s) { fill(s.fields, c.*s.member); });
        // Draws 0 to 3 rules. The same name may be picked twice, and the later rule then replaces
        // the earlier, so the map can end up smaller.
        const std::size_t rules = below(4);
        for (std::size_t i = 0; i < rules; ++i) {
            AppRule rule;
            fill(RULE_FIELDS, rule);
            c.apps[pick(NAMES)] = rule;
        }
        return c;
    }

  private:
    // Names with a dot, space, quote, backslash or non-ASCII letter, and the empty one, cannot be
    // bare TOML keys; notepad and my-app_2 can.
    static constexpr const char* NAMES[] = {
        "zalo.exe",        "notepad", "winword.exe", "tiếng việt.exe", "a\"b.exe",
        "back\\slash.exe", "",        "my-app_2",
    };
    // A \x escape takes in every hex digit after it, so text added behind \x07 or \x7F could
    // change the character.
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

    // Both bounds are inclusive, hence n - 1: below(4) gives 0 to 3. n must be at least 1, since 0
    // - 1 wraps to the largest size_t.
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
    // A value of the field's kind; a rule's field is absent one time in three.
    template <class F>
    void fill_field(const F& field, typename F::RecordType& record) {
        auto& member = record.*field.member;
        if constexpr (fields::is_optional<typename F::Member>) {
            if (below(3) == 0) {
                member.reset();
            } else {
                // The empty F::Value only tells value which type to make.
                member = value(field, typename F::Value{});
            }
        } else {
            // The current member is passed for its type alone; its content is not read.
            member = value(field, member);
        }
    }
    template <class Fields, class Record>
    void fill(const Fields& list, Record& record) {
        fields::for_each(list, [&](const auto& field) { fill_field(field, record); });
    }
    template <class F, class T>
    T value(const F& field, const T&) {
        if constexpr (std::is_same_v<T, bool>) {
            return coin();
        } else if constexpr (std::is_same_v<T, std::string>) {
            return text();
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            return list();
        } else {
            // What remains are the choices: taking a row of the field's own words ensures the
            // value has a word to be written as. The list must not be empty.
            return field.words[below(field.words.size())].value;
        }
    }

    std::mt19937 random_;
};

}  // namespace mirtel::testing
