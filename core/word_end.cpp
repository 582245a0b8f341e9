#include "core/word_end.h"

#include <optional>

#include "core/macros.h"
#include "core/spell.h"

namespace mirtel {
namespace {

constexpr bool is_sorted_unique(const std::array<std::string_view, ENGLISH_WORDS.size()>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!(words[i - 1] < words[i])) return false;
    }
    return true;
}
static_assert(is_sorted_unique(ENGLISH_WORDS), "ENGLISH_WORDS must be sorted in byte order without duplicates");

constexpr bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The typed keys in ASCII lower case, when every one is a letter. A word holds at
// most 16 keys, so the text lives in the caller's buffer.
std::optional<std::string_view> lower_letters(const WordBuf& typed, std::array<char, WordBuf::capacity>& buffer) {
    for (std::size_t i = 0; i < typed.count; ++i) {
        const char32_t c = typed.chars[i];
        if (!is_ascii_letter(c)) return std::nullopt;
        buffer[i] = static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
    return std::string_view(buffer.data(), typed.count);
}

// The checks in order, on the word as it stands; the caller resets it afterwards.
WordEnd decide(Engine& e) {
    const std::optional<WordBuf> typed = e.typed_if_changed();

    if (e.macros && !e.out.empty()) {
        std::optional<std::string> expansion = e.macros->lookup(e.out.view());
        if (!expansion && typed) expansion = e.macros->lookup(typed->view());
        if (expansion) {
            e.pending = std::move(*expansion);
            return WordEnd::macro(e.out.count);
        }
    }

    if (!typed) return WordEnd::keep();
    if (!e.options.auto_restore) return WordEnd::keep();
    const auto restore = [&] { return WordEnd::restore(diff_words(e.out, *typed), *typed); };

    std::array<char, WordBuf::capacity> buffer{};
    const std::optional<std::string_view> letters = lower_letters(*typed, buffer);
    if (e.english && letters) {
        if (e.english->always_vietnamese.contains(*letters)) return WordEnd::keep();
        if (e.english->always_english.contains(*letters)) return restore();
    }

    if (!is_valid_syllable(e.out.chars.data(), e.out.count)) return restore();

    if (e.options.method == Method::Vni || e.options.method == Method::Viqr) return WordEnd::keep();
    if (letters && is_english_word(*letters)) return restore();
    return WordEnd::keep();
}

}  // namespace

WordEnd Engine::finish_word() {
    const WordEnd end = decide(*this);
    reset();
    return end;
}

}  // namespace mirtel
