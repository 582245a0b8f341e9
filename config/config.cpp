#include "config/config.h"

#include <array>

namespace mirtel {

std::mutex CONFIG_LOCK;

namespace {

template <class E>
struct WordRow {
    E value;
    std::string_view word;
};

// Indexed by the enumeration's code; the codes are stored in option bytes and rules.
constexpr std::array<WordRow<Method>, 4> METHOD_WORDS{{
    {.value = Method::Telex, .word = "telex"},
    {.value = Method::TelexSimple, .word = "telex-simple"},
    {.value = Method::Vni, .word = "vni"},
    {.value = Method::Viqr, .word = "viqr"},
}};
constexpr std::array<WordRow<ToneStyle>, 2> TONE_STYLE_WORDS{{
    {.value = ToneStyle::New, .word = "new"},
    {.value = ToneStyle::Old, .word = "old"},
}};
constexpr std::array<WordRow<Charset>, 4> CHARSET_WORDS{{
    {.value = Charset::Unicode, .word = "unicode"},
    {.value = Charset::UnicodeComposite, .word = "unicode-composite"},
    {.value = Charset::Tcvn3, .word = "tcvn3"},
    {.value = Charset::VniWindows, .word = "vni-windows"},
}};
constexpr std::array<WordRow<OutputMode>, 2> OUTPUT_MODE_WORDS{{
    {.value = OutputMode::Compat, .word = "compat"},
    {.value = OutputMode::Tsf, .word = "tsf"},
}};

template <class E, std::size_t N>
constexpr bool indexed_by_code(const std::array<WordRow<E>, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i) return false;
    }
    return true;
}
static_assert(indexed_by_code(METHOD_WORDS) && indexed_by_code(TONE_STYLE_WORDS) &&
              indexed_by_code(CHARSET_WORDS) && indexed_by_code(OUTPUT_MODE_WORDS));

template <class E, std::size_t N>
std::string_view word_of(const std::array<WordRow<E>, N>& rows, E value) {
    const auto code = static_cast<std::size_t>(value);
    return code < N ? rows[code].word : std::string_view{};
}

template <class E, std::size_t N>
std::optional<E> from_word(const std::array<WordRow<E>, N>& rows, std::string_view word) {
    for (const auto& row : rows) {
        if (row.word == word) return row.value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view method_word(Method method) { return word_of(METHOD_WORDS, method); }
std::string_view tone_style_word(ToneStyle style) { return word_of(TONE_STYLE_WORDS, style); }
std::string_view charset_word(Charset charset) { return word_of(CHARSET_WORDS, charset); }
std::string_view output_mode_word(OutputMode mode) { return word_of(OUTPUT_MODE_WORDS, mode); }
std::optional<Method> method_from_word(std::string_view word) {
    return from_word(METHOD_WORDS, word);
}
std::optional<ToneStyle> tone_style_from_word(std::string_view word) {
    return from_word(TONE_STYLE_WORDS, word);
}
std::optional<Charset> charset_from_word(std::string_view word) {
    return from_word(CHARSET_WORDS, word);
}
std::optional<OutputMode> output_mode_from_word(std::string_view word) {
    return from_word(OUTPUT_MODE_WORDS, word);
}

Keys Keys::defaults() { return Keys{}; }
Ai Ai::defaults() { return Ai{}; }

Config Config::defaults() {
    Config config;
    config.keys = Keys::defaults();
    config.ai = Ai::defaults();
    return config;
}

}  // namespace mirtel
