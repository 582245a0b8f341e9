// Word diff between the selected text and an AI answer: both cut into tokens
// (runs of letters and digits, runs of white space, single other characters) and
// aligned into pieces that are the same on both sides or changed. Pure.
//
// Invariants: the `before` fields concatenate to the original, the `after` fields
// to the answer; neighbours never share `changed`; an unchanged piece is never
// empty. Beyond MAX_DIFF_EDITS token edits the whole texts form one piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirtel {

inline constexpr std::size_t MAX_DIFF_EDITS = 2000;

struct Piece {
    std::string before;
    std::string after;
    bool changed = false;

    friend bool operator==(const Piece&, const Piece&) = default;
};

// Slices into `text`; concatenated they give `text` again.
std::vector<std::string_view> tokenize(std::string_view text);

// Appends to the last piece when it has the same `changed`, else a new piece.
void push_piece(std::vector<Piece>& pieces, std::string_view before, std::string_view after,
                bool changed);

std::vector<Piece> diff_pieces(std::string_view original, std::string_view answer);

// Indices of the changed pieces that change more than white space.
std::vector<std::size_t> changed_pieces(const std::vector<Piece>& pieces);

}  // namespace mirtel
