/*
 * Keeps the list of macros that match what is typed after a trigger character. Each key goes
 * through track, which updates the typed prefix and the engine's word and then rebuilds the rows
 * from both. navigate moves through those rows or accepts one, and accept returns the expansion
 * with the number of word characters it replaces. Leaving the capture goes through reset, which
 * keeps the recently accepted keys.
 */
#include "hookcore/command_list.h"

#include <algorithm>

#include "core/unicode.h"

namespace mirtel {

namespace {

bool is_letter(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return true;
    // U+00AA is the first alphabetic character after ASCII, so lower ones need no lookup.
    return c >= 0xAA && unicode::is_alphabetic(c);
}

void append_lower(std::string& out, char32_t c) {
    // One character can lower to several, so the whole mapping is appended.
    const unicode::CaseMapped lower = unicode::lower_mapping(c);
    for (char32_t l : lower.view()) unicode::append_utf8(out, l);
}

ListAction action(ListAction::Kind kind) {
    ListAction a;
    a.kind = kind;
    return a;
}

}  // namespace

void CommandList::reset(bool at_boundary) {
    capturing = false;
    dismissed = false;
    prefix.clear();
    word.clear();
    word_chars = 0;
    items.clear();
    selected = 0;
    navigated = false;
    boundary = at_boundary;
}

void CommandList::note_word(std::u32string_view engine_word) {
    word.clear();
    for (char32_t c : engine_word) append_lower(word, c);
    // Counts characters before lower-casing, not the UTF-8 bytes in word: đc is 2 characters but 3
    // bytes.
    word_chars = engine_word.size();
}

void CommandList::track(std::uint32_t input, std::u32string_view engine_word, const MacroMap* map) {
    if (input > TRACK_BACKSPACE) {
        reset(true);
    } else if (input == TRACK_BACKSPACE) {
        // With nothing typed after the trigger, this backspace removes the trigger itself, so the
        // capture ends.
        if (!capturing || (prefix.empty() && word_chars == 0)) {
            reset(true);
        } else {
            note_word(engine_word);
            // The prefix loses one character per backspace, however many keys made the shown one:
            // from ddc shown as đc, it becomes dd.
            if (word_chars > 0) {
                // Drop the last character of the prefix (one UTF-8 sequence).
                std::size_t end = prefix.size();
                // Steps back over continuation bytes (10xxxxxx) to just after the lead byte, which
                // the resize then drops too.
                while (end > 0 && (static_cast<unsigned char>(prefix[end - 1]) & 0xC0) == 0x80)
                    --end;
                prefix.resize(end > 0 ? end - 1 : 0);
            } else {
                prefix.clear();
            }
        }
    } else {
        const auto c = static_cast<char32_t>(input);
        if (c == trigger_char && !capturing) {
            // Read before reset overwrites it. A trigger opens a capture only at a boundary, so
            // one typed in the middle of a word does not.
            const bool was_boundary = boundary;
            reset(false);
            capturing = was_boundary;
        } else if (capturing && is_letter(c)) {
            append_lower(prefix, c);
            note_word(engine_word);
        } else {
            // White space makes a boundary for the next trigger; a digit or punctuation mark does
            // not.
            reset(unicode::is_white_space(c));
        }
    }
    rebuild(map);
}

void CommandList::rebuild(const MacroMap* map) {
    std::optional<std::string> kept;
    // The selection is remembered by key because the row's index can change as the list narrows.
    if (selected < items.size()) kept = items[selected].key;
    std::vector<CommandRow> rows;
    if (capturing && map != nullptr) {
        for (auto& [key, expansion] : map->with_prefix(word))
            rows.push_back({std::move(key), std::move(expansion)});
        // The shown word and the typed keys can differ, as đc and ddc do, so both are looked up. A
        // row is skipped only when key and expansion both match one from the first lookup.
        if (prefix != word) {
            const std::size_t from_word = rows.size();
            for (auto& [key, expansion] : map->with_prefix(prefix)) {
                const auto same = [&](const CommandRow& r) {
                    return r.key == key && r.expansion == expansion;
                };
                if (std::none_of(rows.begin(),
                                 rows.begin() + static_cast<std::ptrdiff_t>(from_word), same))
                    rows.push_back({std::move(key), std::move(expansion)});
            }
        }
        if (rows.size() >= 2) {
            const auto recency = [&](const std::string& key) {
                const auto it = std::find(recent.begin(), recent.end(), key);
                // A key never accepted gets the length of recent, which places it after the
                // accepted ones.
                return static_cast<std::size_t>(it - recent.begin());
            };
            // Exact matches come first, then recent keys, then key order: with word b and bb
            // accepted last, the rows run b, bb, ba. Sorting precedes the cut to MAX_ITEMS so that
            // the preferred rows survive it.
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const CommandRow& a, const CommandRow& b) {
                                 const int ea = a.key == word || a.key == prefix ? 0 : 1;
                                 const int eb = b.key == word || b.key == prefix ? 0 : 1;
                                 if (ea != eb) return ea < eb;
                                 const std::size_t ra = recency(a.key), rb = recency(b.key);
                                 if (ra != rb) return ra < rb;
                                 return a.key < b.key;
                             });
        }
        if (rows.size() > MAX_ITEMS) rows.resize(MAX_ITEMS);
    }
    items = std::move(rows);
    if (kept) {
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const CommandRow& r) { return r.key == *kept; });
        if (it != items.end()) {
            selected = static_cast<std::size_t>(it - items.begin());
            // Returning here keeps navigated, so Enter still accepts the row the user moved to. If
            // that row is gone, the flag is cleared below.
            return;
        }
    }
    selected = 0;
    navigated = false;
}

std::optional<ListAction> CommandList::navigate(ListKey key) {
    if (items.empty() || dismissed) return std::nullopt;
    const std::size_t n = items.size();
    switch (key) {
        case ListKey::Down:
            selected = (selected + 1) % n;
            navigated = true;
            return action(ListAction::Kind::Redraw);
        case ListKey::Up:
            // Adding n first keeps the unsigned value from wrapping below zero: from row 0 of 3 it
            // goes to 2.
            selected = (selected + n - 1) % n;
            navigated = true;
            return action(ListAction::Kind::Redraw);
        case ListKey::Tab:
            return accept(selected);
        case ListKey::Enter:
            // Enter accepts only after an arrow key has moved the selection; otherwise the capture
            // ends.
            if (navigated) return accept(selected);
            reset(true);
            return action(ListAction::Kind::HidePass);
        case ListKey::Escape:
            // The capture goes on and rows are still rebuilt, but navigate ignores keys until the
            // next reset.
            dismissed = true;
            return action(ListAction::Kind::Hide);
        case ListKey::None:
            break;
    }
    return std::nullopt;
}

ListAction CommandList::accept(std::size_t row) {
    if (items.empty()) return action(ListAction::Kind::Hide);
    const std::size_t at = std::min(row, items.size() - 1);
    // Key, expansion and count are copied out before reset clears the rows and word_chars.
    std::string key = items[at].key;
    std::string expansion = items[at].expansion;
    const std::uint64_t chars = word_chars;
    // Removing the old entry first keeps a key from appearing twice when it moves to the front.
    std::erase(recent, key);
    recent.insert(recent.begin(), std::move(key));
    if (recent.size() > MAX_RECENT) recent.resize(MAX_RECENT);
    reset(false);
    return {.kind = ListAction::Kind::Accept, .expansion = std::move(expansion), .chars = chars};
}

std::u32string replaced_text(char32_t trigger, std::u32string_view engine_word,
                             std::uint64_t chars) {
    std::u32string deleted(1, trigger);
    deleted.append(engine_word.substr(0, 17));
    // The extra one is the trigger, which chars does not count: trigger /, word đc and 2 give /đc.
    // The minimum keeps the start of the substring from going below zero.
    const std::uint64_t take = std::min<std::uint64_t>(chars + 1, deleted.size());
    return deleted.substr(deleted.size() - take);
}

}  // namespace mirtel
