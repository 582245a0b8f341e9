// Macros: short keys that expand into longer text when a word ends or when the user
// picks one from the suggestion list.
//
// The macros text, line by line (lines end with a line feed, carriage returns at the
// end of a line are dropped, every line counts for the line numbers):
//   empty or white space only     ignored
//   '#' in the first column       comment (" #x" without a tab is an error)
//   holds a tab                   key TAB expansion; the key is trimmed, the
//                                 expansion is not; "\\" stands for a backslash
//                                 and "\n" for a line break, any other backslash
//                                 stays as written
//   "[name]" (no tab)             the section of an executable, lower-cased;
//                                 "[*]" returns to the global section
//   anything else                 error: the parse stops at the first bad line
// A later entry with the same key (compared lower-cased) in the same section
// replaces the earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace mirtel {

using MacroPair = std::pair<std::string, std::string>;  // (key, expansion)

// The form in which keys are stored: each character by its full lower-case mapping.
// Nothing when the text is not UTF-8.
std::optional<std::string> macro_key(std::string_view key);

// Lower-cased key to expansion, both UTF-8. Iteration order is unspecified, so every
// listing is sorted. Handed to the engine shared and read-only.
struct MacroMap {
    // Adds or replaces an entry; the key is lower-cased first. A key that is not
    // UTF-8 is ignored.
    void insert(std::string_view key, std::string_view expansion);

    // The expansion stored under a key already lower-cased, or nullptr.
    const std::string* find(std::string_view lowered_key) const;

    // The case-keeping lookup at a word end. The word is lower-cased character by
    // character (a character whose lower case is longer than one character finds
    // nothing); the expansion comes back upper-cased when the word has two or more
    // characters and all are upper case (BTW -> BY THE WAY), with its first character
    // upper-cased when only the first one is (Btw -> By the way), else as stored.
    std::optional<std::string> lookup(std::u32string_view word) const;

    // Every pair, by key then expansion in byte order.
    std::vector<MacroPair> sorted() const;
    // The pairs whose key begins with the prefix lower-cased, sorted; an empty prefix
    // gives nothing.
    std::vector<MacroPair> with_prefix(std::string_view prefix) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

// The first bad line of a macros text, counted from 1.
struct MacroParseError {
    std::uint64_t line = 0;
    // "dòng {}: cần dạng `tắt<TAB>đầy đủ`"
    std::string fmt() const;
    friend bool operator==(const MacroParseError&, const MacroParseError&) = default;
};

struct MacroTable {
    MacroMap global;
    std::map<std::string, MacroMap> apps;  // by lower-cased executable name

    // The table of a macros text, or the first bad line (then no table at all). A
    // line that is not UTF-8 is a bad line.
    static std::variant<MacroTable, MacroParseError> parse(std::string_view text);

    // Adds an entry: an empty application name selects `global`, any other is
    // lower-cased and selects that application's map, created when missing.
    void insert(std::string_view app, std::string_view key, std::string_view expansion);

    // Entries of the global section and of every application section.
    std::size_t size() const;
};

// One macro as a row of the settings page: key, expansion, application (empty for
// every application).
struct MacroEntry {
    std::string key;
    std::string value;
    std::string app;
    friend bool operator==(const MacroEntry&, const MacroEntry&) = default;
};

std::vector<MacroEntry> to_macro_items(const std::vector<MacroPair>& pairs, std::string_view app);

// One line of macros text: the key, a tab, the expansion escaped (backslashes
// doubled, then line feeds written as "\n"), a line feed.
std::string format_macro_line(std::string_view key, std::string_view expansion);
std::string format_macro_lines(const std::vector<MacroPair>& pairs);

}  // namespace mirtel
