/*
 * Turns macros text into maps of lower-cased keys, expands typed words from them, and writes
 * entries back as text. Parsing cuts the text into lines, unescapes each expansion and hands it to
 * the table, which picks the global map or an application's map. Storing, prefix listing and word
 * lookup share one lower-case mapping, and matches depend on that. The formatting functions undo
 * the unescaping, so a written expansion reads back unchanged.
 */
#include "core/macros.h"

#include <algorithm>

#include "core/unicode.h"

namespace mirtel {
namespace {

// Maps each character alone, without looking at its neighbours, exactly as lookup does. One
// character may become several, so the reserved size is only a starting guess.
std::string lower_each(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        unicode::CaseMapped lowered = unicode::lower_mapping(c);
        for (char32_t l : lowered.view()) unicode::append_utf8(out, l);
    }
    return out;
}

// "\\" is one backslash and "\n" a line feed; any other backslash is kept and the
// character after it is read normally.
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no partner and is kept. Both characters of a pair are
        // consumed together, so two backslashes and an n give one backslash and a plain n, not a
        // line feed.
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '\\') {
                out.push_back('\\');
                ++i;
                continue;
            }
            if (text[i + 1] == 'n') {
                out.push_back('\n');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Writes one code point as UTF-8 into out (room for 4 bytes); returns the length.
std::size_t encode_utf8_into(char32_t c, char* out) {
    std::string bytes;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    unicode::append_utf8(bytes, c);  // at most 4 bytes: no heap
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
    return bytes.size();
}

void sort_pairs(std::vector<MacroPair>& pairs) { std::sort(pairs.begin(), pairs.end()); }

}  // namespace

std::optional<std::string> macro_key(std::string_view key) {
    auto cps = unicode::decode_utf8(key);
    if (!cps) return std::nullopt;
    return lower_each(*cps);
}

// ----- MacroMap -----

void MacroMap::insert(std::string_view key, std::string_view expansion) {
    auto lowered = macro_key(key);
    if (!lowered) return;
    entries_.insert_or_assign(std::move(*lowered), std::string(expansion));
}

// The hash and comparison accept a view, so no string is built for the search. The pointer leads
// into the map: adding other keys leaves it valid, while replacing this key changes the text
// behind it.
const std::string* MacroMap::find(std::string_view lowered_key) const {
    auto it = entries_.find(lowered_key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::string> MacroMap::lookup(std::u32string_view word) const {
    if (word.empty() || entries_.empty()) return std::nullopt;
    // This limit and the buffer size below belong together: raising one without the other would
    // let the loop write past the end.
    if (word.size() > 17) return std::nullopt;
    // A word has at most 17 characters of at most 4 bytes: the key fits on the stack.
    char key[17 * 4];
    std::size_t len = 0;
    // A single capital must not count as all capitals: a one-letter word gets only its first
    // character raised.
    bool all_upper = word.size() >= 2;
    for (char32_t c : word) {
        unicode::CaseMapped l = unicode::lower_mapping(c);
        // "İ" is such a character. Stopping here also keeps each character within its 4 bytes of
        // the buffer.
        if (l.count != 1) return std::nullopt;
        len += encode_utf8_into(l.chars[0], key + len);
        if (!unicode::is_uppercase(c)) all_upper = false;
    }
    const std::string* found = find(std::string_view(key, len));
    if (!found) return std::nullopt;

    // Tested before the first-letter case, since "BTW" satisfies both. "BTw" fails here and is
    // treated like "Btw".
    if (all_upper) {
        return unicode::encode_utf8(unicode::to_upper(*unicode::decode_utf8(*found)));
    }
    if (unicode::is_uppercase(word[0]) && !found->empty()) {
        std::u32string text = *unicode::decode_utf8(*found);
        // The upper case may be longer than one character ("ß" gives "SS"), so a new string is
        // built. The 1 in the append is a start position: everything after the first character is
        // copied.
        std::u32string out(unicode::upper_mapping(text[0]).view());
        out.append(text, 1);
        return unicode::encode_utf8(out);
    }
    return *found;
}

std::vector<MacroPair> MacroMap::sorted() const {
    std::vector<MacroPair> pairs(entries_.begin(), entries_.end());
    sort_pairs(pairs);
    return pairs;
}

std::vector<MacroPair> MacroMap::with_prefix(std::string_view prefix) const {
    std::vector<MacroPair> pairs;
    if (prefix.empty()) return pairs;
    auto lowered = macro_key(prefix);
    if (!lowered) return pairs;
    // Hash order says nothing about prefixes, so the whole map is scanned.
    for (const auto& [key, value] : entries_) {
        if (key.starts_with(*lowered)) pairs.emplace_back(key, value);
    }
    sort_pairs(pairs);
    return pairs;
}

// ----- MacroTable -----

std::string MacroParseError::fmt() const {
    return "dòng " + std::to_string(line) + ": cần dạng `tắt<TAB>đầy đủ`";
}

void MacroTable::insert(std::string_view app, std::string_view key, std::string_view expansion) {
    if (app.empty()) {
        global.insert(key, expansion);
        return;
    }
    auto name = macro_key(app);
    // An entry whose application name is not UTF-8 is dropped; it does not fall back to the global
    // map.
    if (!name) return;
    apps[*name].insert(key, expansion);
}

std::size_t MacroTable::size() const {
    std::size_t n = global.size();
    for (const auto& [name, map] : apps) n += map.size();
    return n;
}

std::variant<MacroTable, MacroParseError> MacroTable::parse(std::string_view text) {
    MacroTable table;
    std::string app;  // empty: the global section
    std::uint64_t number = 0;
    std::size_t pos = 0;
    // The comparison admits a last line without a line feed. For a text of 4 bytes ending in one,
    // a final empty line is read at position 4, then position 5 ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        MacroParseError bad{number};
        // Checked before any cutting. Later cuts fall at ASCII characters or trimmed space, so the
        // pieces remain UTF-8.
        if (!unicode::is_utf8(line)) return bad;
        if (unicode::trim_utf8(line).empty() || line.front() == '#') continue;

        // The tab decides before the bracket does: "[x]", a tab and "y" make an entry with the key
        // "[x]".
        if (std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            std::string_view key = unicode::trim_utf8(line.substr(0, tab));
            std::string_view expansion = line.substr(tab + 1);
            if (key.empty() || expansion.empty()) return bad;
            table.insert(app, key, unescape(expansion));
            continue;
        }
        std::string_view header = unicode::trim_utf8(line);
        if (header.front() != '[') return bad;
        if (header.size() < 2 || header.back() != ']') return bad;
        std::string_view name = unicode::trim_utf8(header.substr(1, header.size() - 2));
        // An empty name must be refused because the empty string stands for the global section.
        if (name.empty()) return bad;
        // Only the current section changes here. A section with no entries under it never appears
        // in the table.
        app = name == "*" ? std::string() : *macro_key(name);
    }
    return table;
}

// ----- Rows and lines -----

std::vector<MacroEntry> to_macro_items(const std::vector<MacroPair>& pairs, std::string_view app) {
    std::vector<MacroEntry> rows;
    rows.reserve(pairs.size());
    for (const auto& [key, value] : pairs) rows.push_back(MacroEntry{key, value, std::string(app)});
    return rows;
}

std::string format_macro_line(std::string_view key, std::string_view expansion) {
    std::string line(key);
    line.push_back('\t');
    for (char c : expansion) {
        // One pass over the input, so the backslash written for a line feed is not doubled again.
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    return line;
}

// Writes no section header, so these lines parse as global entries unless a "[name]" line is put
// before them.
std::string format_macro_lines(const std::vector<MacroPair>& pairs) {
    std::string text;
    for (const auto& [key, value] : pairs) text += format_macro_line(key, value);
    return text;
}

}  // namespace mirtel
