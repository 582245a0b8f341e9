// The one-byte enumerations and the option bytes shared by the typing engine, the
// character sets and the configuration. The numeric values are stored in option
// words and rules, so they never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirtel {

enum class Method : std::uint8_t { Telex = 0, TelexSimple = 1, Vni = 2, Viqr = 3 };

// Where the tone goes in oa, oe, uy: New puts it on the second vowel (hoà, thuý).
enum class ToneStyle : std::uint8_t { New = 0, Old = 1 };

enum class Charset : std::uint8_t { Unicode = 0, UnicodeComposite = 1, Tcvn3 = 2, VniWindows = 3 };

// The word of one value of an enumeration, as files and command lines spell it.
// A list of them is indexed by the values' codes.
template <class E>
struct WordRow {
    E value;
    std::string_view word;
};

template <class E, std::size_t N>
constexpr bool indexed_by_code(const std::array<WordRow<E>, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i) return false;
    }
    return true;
}

// The one spelling of each character set, compared exactly (case included).
inline constexpr std::array<WordRow<Charset>, 4> CHARSET_WORDS{{
    {.value = Charset::Unicode, .word = "unicode"},
    {.value = Charset::UnicodeComposite, .word = "unicode-composite"},
    {.value = Charset::Tcvn3, .word = "tcvn3"},
    {.value = Charset::VniWindows, .word = "vni-windows"},
}};
static_assert(indexed_by_code(CHARSET_WORDS));

// The four option bytes the engine works with, in this order. The configuration
// packs them into one 32-bit word: tone style + (telex_ext << 8) +
// (auto_restore << 16) + (method << 24).
struct EngineOptions {
    ToneStyle tone_style = ToneStyle::New;
    std::uint8_t telex_ext = 0;     // 0 or 1: double-consonant shortcuts
    std::uint8_t auto_restore = 0;  // 0 or 1: restore English words at word end
    Method method = Method::Telex;

    constexpr std::uint32_t pack() const {
        return static_cast<std::uint32_t>(tone_style) | (std::uint32_t{telex_ext} << 8) |
               (std::uint32_t{auto_restore} << 16) | (static_cast<std::uint32_t>(method) << 24);
    }
    static constexpr EngineOptions unpack(std::uint32_t word) {
        return EngineOptions{static_cast<ToneStyle>(word & 0xFF),
                             static_cast<std::uint8_t>((word >> 8) & 0xFF),
                             static_cast<std::uint8_t>((word >> 16) & 0xFF),
                             static_cast<Method>((word >> 24) & 0xFF)};
    }
    friend constexpr bool operator==(const EngineOptions&, const EngineOptions&) = default;
};

}  // namespace mirtel
