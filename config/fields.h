// The one description of every setting: the sections of config.toml in file order,
// and in each its fields in file order, each with its key, the record member that
// holds it and, for a choice, its words. The kind follows from the member's type:
//   bool                      true or false
//   std::string               text
//   std::vector<std::string>  list of texts
//   an enumeration            one of its words
//   std::optional<...>        a rule field: present only when set
// A field's default is the record's own member initialiser in config.h, so it is
// written down once too (Config::defaults() is a default-constructed Config).
//
// The readers of the table form (table.cpp), the table form itself, the file writer
// (toml_writer.cpp), the JSON form (json_form.cpp) and the test generator
// (test_configs.h) all walk these lists: a new setting is one line here plus its
// member in config.h.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "config/config.h"

namespace mirtel {

// ----- The words of each choice (CHARSET_WORDS is the character sets' own, in core) -----

inline constexpr std::array<WordRow<Method>, 4> METHOD_WORDS{{
    {.value = Method::Telex, .word = "telex"},
    {.value = Method::TelexSimple, .word = "telex-simple"},
    {.value = Method::Vni, .word = "vni"},
    {.value = Method::Viqr, .word = "viqr"},
}};
inline constexpr std::array<WordRow<ToneStyle>, 2> TONE_STYLE_WORDS{{
    {.value = ToneStyle::New, .word = "new"},
    {.value = ToneStyle::Old, .word = "old"},
}};
inline constexpr std::array<WordRow<OutputMode>, 2> OUTPUT_MODE_WORDS{{
    {.value = OutputMode::Compat, .word = "compat"},
    {.value = OutputMode::Tsf, .word = "tsf"},
}};
// The codes are stored in option bytes and rules; the lists are looked up by them.
static_assert(indexed_by_code(METHOD_WORDS) && indexed_by_code(TONE_STYLE_WORDS) &&
              indexed_by_code(OUTPUT_MODE_WORDS));

template <class E>
using Words = std::span<const WordRow<E>>;

template <class E>
std::string_view word_of(Words<E> words, E value) {
    const auto code = static_cast<std::size_t>(value);
    return code < words.size() ? words[code].word : std::string_view{};
}

template <class E>
std::optional<E> from_word(Words<E> words, std::string_view word) {
    for (const auto& row : words) {
        if (row.word == word) return row.value;
    }
    return std::nullopt;
}

// ----- Fields and sections -----

namespace fields {

struct NoWords {};

template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};

// The member's type without its optional: bool, text, list or an enumeration.
template <class T>
using ValueOf = typename Unwrapped<T>::type;

template <class T>
inline constexpr bool is_optional = !std::is_same_v<ValueOf<T>, T>;

template <class Record, class T, class WordList = NoWords>
struct Field {
    using RecordType = Record;
    using Member = T;
    using Value = ValueOf<T>;

    std::string_view key;
    T Record::*member;
    WordList words{};

    static_assert(std::is_same_v<Value, bool> || std::is_same_v<Value, std::string> ||
                      std::is_same_v<Value, std::vector<std::string>> || std::is_enum_v<Value>,
                  "a setting is a bool, a text, a list of texts or a choice");
    static_assert(std::is_enum_v<Value> == !std::is_same_v<WordList, NoWords>,
                  "a choice, and only a choice, has words");
};

template <class Record, class T>
constexpr auto field(std::string_view key, T Record::*member) {
    return Field<Record, T>{key, member};
}

template <class Record, class T, class E, std::size_t N>
constexpr auto field(std::string_view key, T Record::*member,
                     const std::array<WordRow<E>, N>& words) {
    static_assert(std::is_same_v<ValueOf<T>, E>);
    return Field<Record, T, Words<E>>{key, member, Words<E>(words)};
}

template <class Record, class... Fields>
struct Section {
    using RecordType = Record;

    std::string_view key;
    std::string_view record;  // the record's name, as the reader's failure texts give it
    Record Config::*member;
    std::tuple<Fields...> fields;
};

template <class Record, class... Fields>
constexpr auto section(std::string_view key, std::string_view record, Record Config::*member,
                       Fields... fields) {
    return Section<Record, Fields...>{key, record, member, std::tuple<Fields...>(fields...)};
}

// Calls `f` with each element of a tuple in order.
template <class Tuple, class F>
constexpr void for_each(const Tuple& tuple, F&& f) {
    std::apply([&](const auto&... element) { (f(element), ...); }, tuple);
}

}  // namespace fields

// Every section after schema_version, in file order. The rules under [apps] follow them.
inline constexpr auto CONFIG_SECTIONS = std::make_tuple(
    fields::section("typing", "struct Typing", &Config::typing,
                    fields::field("method", &Typing::method, METHOD_WORDS),
                    fields::field("tone_style", &Typing::tone_style, TONE_STYLE_WORDS),
                    fields::field("telex_ext", &Typing::telex_ext),
                    fields::field("auto_restore", &Typing::auto_restore),
                    fields::field("macros", &Typing::macros),
                    fields::field("macros_per_app", &Typing::macros_per_app),
                    fields::field("charset", &Typing::charset, CHARSET_WORDS)),
    fields::section("keys", "struct Keys", &Config::keys, fields::field("toggle", &Keys::toggle),
                    fields::field("remove_diacritics", &Keys::remove_diacritics),
                    fields::field("change_case", &Keys::change_case),
                    fields::field("convert_charset", &Keys::convert_charset),
                    fields::field("ai", &Keys::ai)),
    fields::section("behaviour", "struct Behaviour", &Config::behaviour,
                    fields::field("game_mode", &Behaviour::game_mode),
                    fields::field("remember_per_app", &Behaviour::remember_per_app),
                    fields::field("fix_autocomplete", &Behaviour::fix_autocomplete)),
    fields::section("english", "struct English", &Config::english,
                    fields::field("always_english", &English::always_english),
                    fields::field("always_vietnamese", &English::always_vietnamese)),
    fields::section("diagnostics", "struct Diagnostics", &Config::diagnostics,
                    fields::field("log", &Diagnostics::log)),
    fields::section("update", "struct Update", &Config::update,
                    fields::field("check", &Update::check), fields::field("url", &Update::url)),
    fields::section("commands", "struct Commands", &Config::commands,
                    fields::field("enabled", &Commands::enabled),
                    fields::field("trigger", &Commands::trigger)),
    fields::section("ai", "struct Ai", &Config::ai, fields::field("provider", &Ai::provider),
                    fields::field("anthropic_model", &Ai::anthropic_model),
                    fields::field("openai_model", &Ai::openai_model),
                    fields::field("gemini_model", &Ai::gemini_model),
                    fields::field("custom_url", &Ai::custom_url),
                    fields::field("custom_model", &Ai::custom_model),
                    fields::field("send_allowed", &Ai::send_allowed),
                    fields::field("consented", &Ai::consented), fields::field("bar", &Ai::bar),
                    fields::field("translate_to", &Ai::translate_to)),
    fields::section("account", "struct Account", &Config::account,
                    fields::field("server", &Account::server)));

// The fields of one rule under [apps."name"], in file order; all optional.
inline constexpr auto RULE_FIELDS = std::make_tuple(
    fields::field("enabled", &AppRule::enabled),
    fields::field("method", &AppRule::method, METHOD_WORDS),
    fields::field("output", &AppRule::output, OUTPUT_MODE_WORDS),
    fields::field("charset", &AppRule::charset, CHARSET_WORDS),
    fields::field("vietnamese", &AppRule::vietnamese),
    fields::field("fix_autocomplete", &AppRule::fix_autocomplete),
    fields::field("macros", &AppRule::macros), fields::field("commands", &AppRule::commands),
    fields::field("ai_bar", &AppRule::ai_bar));

namespace fields {

template <class Tuple>
constexpr bool all_optional(const Tuple& tuple) {
    bool all = true;
    for_each(tuple, [&](const auto& f) {
        all = all && is_optional<typename std::decay_t<decltype(f)>::Member>;
    });
    return all;
}
static_assert(all_optional(RULE_FIELDS), "an absent rule field inherits the global setting");

// Keys are unique within their table.
template <class Tuple>
constexpr bool unique_keys(const Tuple& tuple) {
    std::array<std::string_view, std::tuple_size_v<Tuple>> keys{};
    std::size_t n = 0;
    for_each(tuple, [&](const auto& element) { keys[n++] = element.key; });
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (keys[i] == keys[j]) return false;
        }
    }
    return true;
}
static_assert(unique_keys(CONFIG_SECTIONS) && unique_keys(RULE_FIELDS));
static_assert(std::apply([](const auto&... s) { return (unique_keys(s.fields) && ...); },
                         CONFIG_SECTIONS));

// Every member of every record is in the table: a member added to config.h without
// its line here fails the build instead of being dropped at the next save. The
// members of an aggregate are counted by initialising it from placeholders.
struct AnyMember {
    template <class U>
    operator U() const;  // never called: used in unevaluated checks only
};

template <class T, class... Placeholders>
constexpr std::size_t member_count(Placeholders... placeholders) {
    if constexpr (requires { T{placeholders..., AnyMember{}}; }) {
        return member_count<T>(placeholders..., AnyMember{});
    } else {
        return sizeof...(Placeholders);
    }
}

static_assert(member_count<AppRule>() == std::tuple_size_v<decltype(RULE_FIELDS)>);
static_assert(std::apply(
    [](const auto&... s) {
        return ((member_count<typename std::decay_t<decltype(s)>::RecordType>() ==
                 std::tuple_size_v<decltype(s.fields)>)&&...);
    },
    CONFIG_SECTIONS));
// schema_version, the sections, apps.
static_assert(member_count<Config>() == std::tuple_size_v<decltype(CONFIG_SECTIONS)> + 2);

}  // namespace fields

}  // namespace mirtel
