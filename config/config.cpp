/*
 * Translates the configuration's enumerations to and from their file words and builds the default
 * records. Both directions of a pair read the same word table, so a word is changed in one place.
 */
#include "config/config.h"

#include "config/fields.h"

namespace mirtel {

// Not recursive: a thread that already holds it must not lock it again.
std::mutex CONFIG_LOCK;

std::string_view method_word(Method method) { return word_of<Method>(METHOD_WORDS, method); }
std::string_view tone_style_word(ToneStyle style) {
    return word_of<ToneStyle>(TONE_STYLE_WORDS, style);
}
std::string_view charset_word(Charset charset) { return word_of<Charset>(CHARSET_WORDS, charset); }
std::string_view output_mode_word(OutputMode mode) {
    return word_of<OutputMode>(OUTPUT_MODE_WORDS, mode);
}
std::optional<Method> method_from_word(std::string_view word) {
    return from_word<Method>(METHOD_WORDS, word);
}
std::optional<ToneStyle> tone_style_from_word(std::string_view word) {
    return from_word<ToneStyle>(TONE_STYLE_WORDS, word);
}
std::optional<Charset> charset_from_word(std::string_view word) {
    return from_word<Charset>(CHARSET_WORDS, word);
}
std::optional<OutputMode> output_mode_from_word(std::string_view word) {
    return from_word<OutputMode>(OUTPUT_MODE_WORDS, word);
}

// The default values are the member initializers in config.h; changing one there changes what this
// returns.
Keys Keys::defaults() { return Keys{}; }
Ai Ai::defaults() { return Ai{}; }

// Sections not assigned here take their defaults from their own initializers as well.
Config Config::defaults() {
    Config config;
    config.keys = Keys::defaults();
    config.ai = Ai::defaults();
    return config;
}

}  // namespace mirtel
