/*
 * Turns an answer into small replacements and writes them into a Word selection through
 * WordDocument. word_way drives it: word_edits compares the texts, word_probe_steps finds
 * positions that show no text, and word_edits_overlap shifts each edit past them. Diffs work on
 * UTF-8 bytes and Word on UTF-16 units, so offsets are converted in between. As long as nothing
 * has been written a failure ends in a fallback to pasting; after the first write the result is a
 * WordDone.
 */
#include "ai/word.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "ai/diff.h"
#include "core/unicode.h"

namespace mirtel {

namespace {

// UTF-16 length of UTF-8 text (a malformed byte is one U+FFFD unit).
std::int64_t units(std::string_view text) {
    return static_cast<std::int64_t>(utf8_to_utf16(text).size());
}

// Swaps one ASCII byte for another; such bytes never occur inside a longer UTF-8 sequence, so no
// character is damaged.
std::string replace_all(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Smallest e with 2^e >= n, for n >= 1.
std::int64_t ceil_log2(std::int64_t n) { return std::bit_width(static_cast<std::uint64_t>(n) - 1); }

// Word takes its positions as 32-bit integers.
constexpr std::int64_t MAX_WORD_POSITION = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::string com_error_text(const ComError& error) {
    char code[16];
    // The cast makes a negative code print as eight hex digits: -2147352567 becomes 0x80020009.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.code));
    if (error.text.empty()) return code;
    return error.text + " (" + code + ")";
}

std::string cell_normalise(std::string_view word_text) {
    std::string out;
    out.reserve(word_text.size());
    for (std::size_t i = 0; i < word_text.size(); ++i) {
        // Only a CR directly before a BEL is dropped, so "a\r\a" becomes "a\a". A lone CR is a
        // paragraph mark and stays.
        if (word_text[i] == '\r' && i + 1 < word_text.size() && word_text[i + 1] == '\a') continue;
        out.push_back(word_text[i]);
    }
    return out;
}

std::string compare_normalise(std::string_view word_text) {
    // Has to run first: once a CR has become a line feed, the "\r\a" pair can no longer be
    // recognised.
    std::string out = cell_normalise(word_text);
    for (char& c : out) {
        if (c == '\r' || c == '\v') c = '\n';
    }
    return out;
}

std::string normalise_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Skips the LF of a pair so that it yields one line feed: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back('\n');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::u16string word_units(std::string_view word_text) {
    return utf8_to_utf16(cell_normalise(word_text));
}

// Makes two diffs that share the original as their common scale. Word's text against the original
// gives the anchors; the original against the answer gives the changes, each then placed through
// an anchor.
std::optional<std::vector<WordEdit>> word_edits(std::string_view word_text,
                                                std::string_view original,
                                                std::string_view new_text) {
    const std::string w = compare_normalise(word_text);
    const std::string o = normalise_line_breaks(original);
    const std::string n = normalise_line_breaks(new_text);

    // Where Word's text and the original agree: the only places an edit can be
    // put, since only there is a position in one a position in the other.
    struct Anchor {
        std::string text;
        std::size_t opos = 0;   // bytes of o
        std::int64_t wpos = 0;  // UTF-16 units of w
    };
    std::vector<Anchor> anchors;
    std::size_t opos = 0;
    std::int64_t wpos = 0;
    std::size_t matched = 0;
    for (const Piece& piece : diff_pieces(w, o)) {
        if (!piece.changed) {
            anchors.push_back({.text = piece.after, .opos = opos, .wpos = wpos});
            matched += piece.after.size();
        }
        // Each offset advances by its own side of the piece, changed or not, so the next anchor
        // starts at the right place in both texts.
        wpos += units(piece.before);
        opos += piece.after.size();
    }
    // Both sides count bytes of the original. With 10 trimmed bytes, 4 matched give up (8 < 10)
    // and 5 go on. An empty original passes.
    if (2 * matched < unicode::trim_utf8(o).size()) return std::nullopt;

    std::vector<WordEdit> edits;
    std::size_t v = 0;
    for (const Piece& piece : diff_pieces(o, n)) {
        const std::size_t k = v + piece.before.size();
        if (piece.changed) {
            // The change must lie within a single anchor. Touching an edge counts, so an insertion
            // at the very end of an anchor can still be placed.
            const auto inside = [&](const Anchor& a) {
                return a.opos <= v && k <= a.opos + a.text.size();
            };
            const auto a = std::find_if(anchors.begin(), anchors.end(), inside);
            if (a != anchors.end()) {
                const std::string_view text = a->text;
                // In an anchor "đi xa" at offset 0 in both texts, a change of "xa" covers bytes 4
                // to 6, as đ takes two bytes. The edit becomes units 3 to 5.
                edits.push_back({.text = replace_all(piece.after, '\n', '\r'),
                                 .start = a->wpos + units(text.substr(0, v - a->opos)),
                                 .end = a->wpos + units(text.substr(0, k - a->opos))});
            }
        }
        v = k;
    }
    return edits;
}

std::optional<WordEdit> word_edits_overlap(const WordEdit& edit,
                                           std::span<const std::int64_t> hidden) {
    // The Word position of text position x: x plus the hidden positions before it.
    const auto word_position = [&](std::int64_t x) {
        for (std::size_t k = 0; k < hidden.size(); ++k) {
            const std::int64_t p = x + static_cast<std::int64_t>(k);
            if (p < hidden[k]) return p;
        }
        return x + static_cast<std::int64_t>(hidden.size());
    };
    const std::int64_t d = word_position(edit.start);
    // Maps the last unit and adds one, so a hidden position right after the edit stays outside:
    // with 5 hidden, [3, 5) stays [3, 5), while mapping 5 itself would give 6. An insertion has no
    // last unit and ends where it starts.
    const std::int64_t c = edit.start < edit.end ? word_position(edit.end - 1) + 1 : d;
    for (const std::int64_t h : hidden) {
        if (d <= h && h < c) return std::nullopt;
    }
    return WordEdit{.text = edit.text, .start = d, .end = c};
}

ComResult<std::optional<HiddenPositions>> word_probe_steps(std::int64_t span,
                                                           std::int64_t text_length,
                                                           WordDocument& document,
                                                           std::int64_t base) {
    const std::int64_t missing = span - text_length;
    // An empty list means that nothing is hidden; an empty optional means that the caller should
    // give up.
    if (missing == 0) return std::optional<HiddenPositions>{HiddenPositions{}};
    if (missing < 0 || missing > MAX_HIDDEN_POSITIONS) return std::optional<HiddenPositions>{};

    // An honest document needs at most ceil(log2 span) reads per hidden position;
    // the bound keeps a document whose answers contradict each other from keeping
    // the probe going.
    const std::int64_t max_reads = (missing + 1) * ceil_log2(span) + 1;
    struct Interval {
        std::int64_t p0, p1, t0, t1;
    };
    // Each interval pairs a range of Word positions with the text units it holds. Equal lengths
    // hide nothing, and a single position of another length is recorded. For span 4, length 3 and
    // position 2 hidden, reading prefixes of 2 and 3 positions gives 2 units both times, which
    // isolates position 2.
    std::vector<Interval> stack{{0, span, 0, text_length}};
    HiddenPositions hidden;
    std::int64_t reads = 0;
    while (!stack.empty()) {
        const Interval top = stack.back();
        if (top.p1 - top.p0 == top.t1 - top.t0) {
            stack.pop_back();
        } else if (top.p1 - top.p0 == 1) {
            stack.pop_back();
            hidden.push_back(top.p0);
            if (static_cast<std::int64_t>(hidden.size()) > missing) {
                return std::optional<HiddenPositions>{};
            }
        } else {
            if (++reads > max_reads) return std::optional<HiddenPositions>{};
            const std::int64_t m = (top.p0 + top.p1) / 2;
            auto text = document.range_text(base, base + m);
            if (!text) return fail(std::move(text).error());
            const auto tm = static_cast<std::int64_t>(word_units(*text).size());
            if (tm < top.t0 || tm > top.t1) return std::optional<HiddenPositions>{};
            // The left half replaces the interval and the right half goes on top, so later
            // positions are found first. That is why the list is sorted at the end.
            stack.back() = {top.p0, m, top.t0, tm};
            stack.push_back({m, top.p1, tm, top.t1});
        }
    }
    std::sort(hidden.begin(), hidden.end());
    return std::optional<HiddenPositions>{std::move(hidden)};
}

WordWayResult word_way(WordDocument& document, std::string_view original, std::string_view new_text,
                       const ReportLine& report) {
    auto selection = document.selection();
    if (!selection) return LoggedFallback{selection.error()};
    const std::int64_t start = selection->start;
    const std::int64_t end = selection->end;
    // Word's numbers are not trusted to be sane: nothing is computed from them
    // unless they make a selection Word could take back.
    if (start < 0 || end < start || end > MAX_WORD_POSITION) return SilentFallback{};
    const std::u16string u = word_units(selection->text);
    const auto length = static_cast<std::int64_t>(u.size());
    if (end - start < length) return SilentFallback{};

    // The edit positions also index `u`: both normalised forms of Word's text differ only in
    // characters swapped one for one.
    const auto edits = word_edits(selection->text, original, new_text);
    if (!edits) return SilentFallback{};
    if (edits->empty()) return WordDone{.selected = true, .steps = 0};

    if (auto opened = document.open_document(); !opened) return LoggedFallback{opened.error()};
    auto probe = word_probe_steps(end - start, length, document, start);
    if (!probe) return LoggedFallback{probe.error()};
    if (!probe->has_value()) return SilentFallback{};
    const HiddenPositions& hidden = **probe;

    const bool undo_record = document.start_undo_record();
    std::uint32_t applied = 0;
    std::uint32_t skipped = 0;
    std::int64_t delta = 0;
    std::optional<ComError> stopped;
    // Last to first, so that the positions of the edits still to make stay valid.
    for (auto edit = edits->rbegin(); edit != edits->rend(); ++edit) {
        const auto moved = word_edits_overlap(*edit, hidden);
        // The bounds are checked before `u` is cut below, where a start past its end would throw.
        if (!moved || edit->start < 0 || edit->end > length) {
            ++skipped;
            continue;
        }
        auto cur = document.range_text(start + moved->start, start + moved->end);
        if (!cur) {
            // Leaves the loop instead of returning, so that the undo record is still closed below.
            stopped = cur.error();
            break;
        }
        const std::u16string_view expected =
            std::u16string_view(u).substr(static_cast<std::size_t>(edit->start),
                                          static_cast<std::size_t>(edit->end - edit->start));
        // Reads the place again just before writing, and leaves it alone unless it holds exactly
        // the units the edit was computed from.
        if (word_units(*cur) != expected) {
            ++skipped;
            continue;
        }
        auto written =
            document.set_range_text(start + moved->start, start + moved->end, edit->text);
        if (!written) {
            stopped = written.error();
            break;
        }
        ++applied;
        // Sums the growth in document positions: five units written over [3, 5) add 3. The new
        // selection ends at the old end plus this sum.
        delta += moved->start - moved->end + units(edit->text);
    }
    if (skipped > 0) {
        report("Word: bỏ qua " + std::to_string(skipped) + " chỗ sửa không khớp vị trí");
    }
    if (undo_record) (void)document.end_undo_record();
    // An open record gathers the edits into one undo step; without it each write counts as its
    // own.
    const std::uint32_t steps = undo_record ? 1 : applied;

    if (stopped) {
        // With no edit applied, pasting can still replace the whole selection. After a write it
        // would not start from the old text.
        if (applied == 0) return LoggedFallback{*stopped};
        report("Word: dừng giữa chừng (" + com_error_text(*stopped) + ")");
        return WordDone{.selected = false, .steps = steps};
    }
    // Every edit skipped: the document still holds the old text, so the answer is
    // pasted over the unchanged selection rather than reported as written.
    if (applied == 0) return SilentFallback{};
    // The start needs no shift, as the edits lie inside the selection. The text is already written
    // here, so a failure only reports it as not selected.
    if (auto selected = document.set_selection(start, end + delta); !selected) {
        report("Word: dừng giữa chừng (" + com_error_text(selected.error()) + ")");
        return WordDone{.selected = false, .steps = steps};
    }
    return WordDone{.selected = true, .steps = steps};
}

}  // namespace mirtel
