// The macro suggestion list's tracker: what the list shows while the user types
// after the trigger, and what a list key does. Pure: the hook's state drives the
// popup and the injection from what these return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/macros.h"
#include "hookcore/keys.h"

namespace mirtel {

// One row of the list: a macro key and its expansion, both UTF-8.
struct CommandRow {
    std::string key;
    std::string expansion;
    friend bool operator==(const CommandRow&, const CommandRow&) = default;
};

// The tracker's inputs beyond code points: Backspace, and the two kinds of other
// key (treated alike).
inline constexpr std::uint32_t TRACK_BACKSPACE = 0x110000;
inline constexpr std::uint32_t TRACK_BREAK = 0x110001;
inline constexpr std::uint32_t TRACK_OTHER = 0x110002;

// What a list key asks for.
struct ListAction {
    enum class Kind : std::uint8_t { Redraw, Hide, HidePass, Accept };
    Kind kind = Kind::Redraw;
    std::string expansion;    // Accept: the text to type
    std::uint64_t chars = 0;  // Accept: characters of the engine's word to delete after the trigger
};

class CommandList {
  public:
    static constexpr std::size_t MAX_ITEMS = 8;
    static constexpr std::size_t MAX_RECENT = 16;

    std::string prefix;  // letters typed since the trigger, lower-cased
    std::string word;    // the engine's word lower-cased, as last noted
    std::size_t word_chars = 0;
    std::vector<CommandRow> items;
    std::vector<std::string> recent;  // most recently accepted keys first; survives resets
    std::size_t selected = 0;
    char32_t trigger_char = 0;
    bool boundary = false;  // the last input was white space or a key without a character
    bool capturing = false;
    bool dismissed = false;  // Esc closed the popup during this capture
    bool navigated = false;  // Up or Down moved the selection during this capture

    // Forgets the capture; `recent` and `trigger_char` stay.
    void reset(bool at_boundary);
    // Follows one key after the engine handled it: a code point, TRACK_BACKSPACE,
    // or TRACK_BREAK/TRACK_OTHER; `engine_word` is the engine's word after the key.
    void track(std::uint32_t input, std::u32string_view engine_word, const MacroMap* map);
    void note_word(std::u32string_view engine_word);
    // A list key while the list shows rows; nothing when the key has nothing to do here.
    std::optional<ListAction> navigate(ListKey key);
    ListAction accept(std::size_t row);

  private:
    void rebuild(const MacroMap* map);
};

// The trigger and the tail of the engine's word that an accepted macro replaces,
// in the output characters: the number of Backspaces, given the encoder of the
// output set (composite Unicode can take two characters for one letter).
std::u32string replaced_text(char32_t trigger, std::u32string_view engine_word,
                             std::uint64_t chars);

}  // namespace mirtel
