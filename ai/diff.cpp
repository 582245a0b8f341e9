/*
 * Compares two texts token by token and returns the stretches that are equal or changed. Both
 * texts are cut into tokens, then a greedy shortest-edit search (Myers) runs forward over
 * diagonals and stores a row of its state for each edit count. Walking those rows backwards marks
 * the tokens common to both sides, and a forward pass turns the marks into pieces. A last pass
 * joins changes that are separated only by spaces or punctuation, so a rewritten phrase reads as
 * one change.
 */
#include "ai/diff.h"

#include <algorithm>
#include <cstdint>

#include "core/unicode.h"

namespace mirtel {
namespace {

enum class CharClass : std::uint8_t { Word, Space, Other };

CharClass class_of(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return CharClass::Word;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
        return CharClass::Other;
    }
    // Outside ASCII the Unicode tables decide, so "Đường" stays one token; combining marks that
    // are not alphabetic end up as Other.
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) return CharClass::Word;
    if (unicode::is_white_space(c)) return CharClass::Space;
    return CharClass::Other;
}

// The character at `at` and its length; a malformed byte counts as one other
// character.
std::size_t next_char(std::string_view text, std::size_t at, CharClass& cls) {
    char32_t c = 0;
    std::size_t length = unicode::decode_utf8_char(text, at, c);
    // Stepping over one byte keeps the calling loops moving and keeps the bad byte in the output.
    if (length == 0) {
        cls = CharClass::Other;
        return 1;
    }
    cls = class_of(c);
    return length;
}

bool has_word_char(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        CharClass cls;
        at += next_char(text, at, cls);
        if (cls == CharClass::Word) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        CharClass first;
        std::size_t end = at + next_char(text, at, first);
        // Only words and white space grow into runs; "!!" stays two tokens, so a single mark can
        // change alone.
        if (first != CharClass::Other) {
            while (end < text.size()) {
                CharClass cls;
                const std::size_t length = next_char(text, end, cls);
                if (cls != first) break;
                end += length;
            }
        }
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// `before` and `after` are appended separately, so a deletion followed by an insertion becomes one
// replacement: "c" to "" and then "" to "d" gives "c" to "d".
void push_piece(std::vector<Piece>& pieces, std::string_view before, std::string_view after,
                bool changed) {
    if (!pieces.empty() && pieces.back().changed == changed) {
        pieces.back().before += before;
        pieces.back().after += after;
        return;
    }
    pieces.push_back(Piece{std::string(before), std::string(after), changed});
}

std::vector<Piece> diff_pieces(std::string_view original, std::string_view answer) {
    const std::vector<std::string_view> a = tokenize(original);
    const std::vector<std::string_view> b = tokenize(answer);
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    // Deleting all of `a` and inserting all of `b` always works, so short texts need no more than
    // that many edits. The cap bounds time and memory: rows for 0 to 2000 edits take about 4
    // million entries, or 16 MB.
    const int limit = static_cast<int>(std::min<std::size_t>(a.size() + b.size(), MAX_DIFF_EDITS));

    // v[at(k)] is the farthest x reached on diagonal k = x - y. The 3 extra places cover k = 0 and
    // the two border diagonals that are read but never searched. The zeros let edit count 0 start
    // at x = 0.
    std::vector<std::int32_t> v(static_cast<std::size_t>(2 * limit + 3), 0);
    const auto at = [limit](int k) { return static_cast<std::size_t>(k + limit + 1); };
    std::vector<std::int32_t> trace;  // the rows of all edit counts, one after the other
    // Where the row of each edit count starts in the trace: V over the diagonals
    // -d-1 .. d+1 as it stood before that edit count was searched.
    std::vector<std::size_t> rows;

    int found = -1;
    int end_x = 0;
    int end_y = 0;
    for (int d = 0; d <= limit && found < 0; ++d) {
        rows.push_back(trace.size());
        // Copied before the search changes v, because the walk back needs the state that each
        // choice was based on. Row d has 2d + 3 entries, so the rows start at 0, 3, 8 and so on.
        trace.insert(trace.end(), v.begin() + static_cast<std::ptrdiff_t>(at(-d - 1)),
                     v.begin() + static_cast<std::ptrdiff_t>(at(d + 1)) + 1);
        // After d edits only diagonals of the same parity as d can be reached. The neighbours k -
        // 1 and k + 1 therefore still hold the values of d - 1, and one array is enough.
        for (int k = -d; k <= d; k += 2) {
            // Coming from k + 1 inserts a token of `b` and keeps x; coming from k - 1 deletes a
            // token of `a` and adds 1. A tie goes to the deletion.
            int x = (k == -d || (k != d && v[at(k - 1)] < v[at(k + 1)])) ? v[at(k + 1)]
                                                                         : v[at(k - 1)] + 1;
            int y = x - k;
            // Equal tokens cost nothing, so the path follows them as far as it can.
            while (x < n && y < m &&
                   a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            v[at(k)] = x;
            if (x >= n && y >= m) {
                found = d;
                end_x = x;
                end_y = y;
                break;
            }
        }
    }

    std::vector<Piece> result;
    // More edits than the limit allows: one piece holds both texts whole.
    if (found < 0) {
        const bool same = original == answer;
        if (!original.empty() || !answer.empty())
            result.push_back(Piece{std::string(original), std::string(answer), !same});
        return result;
    }

    std::vector<bool> common_a(a.size(), false);
    std::vector<bool> common_b(b.size(), false);
    int x = end_x;
    int y = end_y;
    for (int d = found; d >= 0; --d) {
        const std::size_t row = rows[static_cast<std::size_t>(d)];
        // Row entries cover diagonals -d-1 .. d+1.
        const auto t = [&](int k) { return trace[row + static_cast<std::size_t>(k + d + 1)]; };
        const int k = x - y;
        int px = 0;
        int py = 0;
        if (d > 0) {
            // Must repeat the choice of the forward search exactly, ties included, or the walk
            // would leave the path that was found.
            const int previous = (k == -d || (k != d && t(k - 1) < t(k + 1))) ? k + 1 : k - 1;
            px = t(previous);
            py = px - previous;
        }
        // The steps left after the edit are the equal tokens that followed it; at d = 0 they lead
        // back to the start of both texts.
        while (x > px && y > py) {
            common_a[static_cast<std::size_t>(x - 1)] = true;
            common_b[static_cast<std::size_t>(y - 1)] = true;
            --x;
            --y;
        }
        if (d > 0) {
            x = px;
            y = py;
        }
    }
    // Swapping with an empty vector releases the memory now; clear() would keep it until the
    // return.
    std::vector<std::int32_t>().swap(trace);

    std::vector<Piece> raw;
    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        // The path marks equal tokens in pairs and in order, so the next marked token on each side
        // belongs together.
        if (i < a.size() && j < b.size() && common_a[i] && common_b[j]) {
            push_piece(raw, a[i], b[j], false);
            ++i;
            ++j;
            continue;
        }
        if (i >= a.size() && j >= b.size()) break;
        std::string before;
        std::string after;
        while (i < a.size() && !common_a[i]) before += a[i++];
        while (j < b.size() && !common_b[j]) after += b[j++];
        // Unmarked tokens from both sides go into one piece, so a replaced word is not shown as a
        // deletion and an insertion.
        push_piece(raw, before, after, true);
    }

    for (std::size_t r = 0; r < raw.size(); ++r) {
        Piece& piece = raw[r];
        bool joins = piece.changed;
        // Only a piece between two others can be a bridge. "đi học" to "đến trường" shares just
        // the space, so the two changes join into one; a line end or a word in between keeps them
        // apart.
        if (!piece.changed && r > 0 && r + 1 < raw.size() &&
            piece.before.find('\n') == std::string::npos && !has_word_char(piece.before))
            joins = raw[r + 1].changed;
        if (!result.empty() && result.back().changed && joins) {
            result.back().before += piece.before;
            result.back().after += piece.after;
        } else {
            result.push_back(std::move(piece));
        }
    }
    return result;
}

std::vector<std::size_t> changed_pieces(const std::vector<Piece>& pieces) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        // Both sides are tested, since a deleted word has an empty `after` and an inserted one an
        // empty `before`.
        if (piece.changed &&
            (!unicode::trim_utf8(piece.before).empty() || !unicode::trim_utf8(piece.after).empty()))
            out.push_back(i);
    }
    return out;
}

}  // namespace mirtel
