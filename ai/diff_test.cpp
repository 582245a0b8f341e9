/*
 * Checks the word diff with fixed examples, at its size limit and with random texts. The
 * tokenizer, the piece merging and the filter for visible changes are also tested alone, so a
 * failure in the diff can be narrowed down. The random test checks no particular alignment, only
 * the rules that hold for any result, such as both texts being rebuilt from the pieces.
 */
#include "ai/diff.h"

#include <gtest/gtest.h>

#include <random>

#include "core/unicode.h"

namespace mirtel {
namespace {

// For failure messages: an unchanged piece shows only `before`, as both of its sides should be
// equal.
std::string describe(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces)
        out += (p.changed ? "[" + p.before + "→" + p.after + "]" : "(" + p.before + ")");
    return out;
}

Piece same(std::string_view text) { return {std::string(text), std::string(text), false}; }
Piece change(std::string_view before, std::string_view after) {
    return {std::string(before), std::string(after), true};
}

// Covers the borders between the classes, where bytes, characters and letters differ: white space
// beyond ASCII, a combining mark that splits a word, and a stray byte that becomes a token of its
// own.
TEST(Tokenize, Classes) {
    struct Row {
        std::string_view text;
        std::vector<std::string_view> tokens;
    };
    const Row rows[] = {
        {"", {}},
        {"Xin chào, bạn!", {"Xin", " ", "chào", ",", " ", "bạn", "!"}},
        {"a1b2  \t\nc", {"a1b2", "  \t\n", "c"}},
        {"Đường ươn", {"Đường", " ", "ươn"}},
        {"½x", {"½x"}},  // No is a word character
        {"a\u00A0\u3000b", {"a", "\u00A0\u3000", "b"}},
        {"!!", {"!", "!"}},
        {"a\xCC\x81"
         "b",
         {"a", "\xCC\x81", "b"}},  // U+0301 is not alphabetic
        {"😀😀", {"😀", "😀"}},
        {"x\xFFy", {"x", "\xFF", "y"}},
    };
    for (const Row& row : rows) EXPECT_EQ(tokenize(row.text), row.tokens) << row.text;
}

TEST(DiffPieces, Examples) {
    struct Row {
        std::string_view original;
        std::string_view answer;
        std::vector<Piece> expected;
    };
    // "Tôi đi học." shows the joining of changes across a shared space, and the two-line text
    // shows that ".\nEm " keeps its neighbours apart. In "a b" and "b a" two alignments are
    // equally short, so that row also pins the tie rule.
    const Row rows[] = {
        {"", "", {}},
        {"", "abc", {change("", "abc")}},
        {"abc", "", {change("abc", "")}},
        {"giống nhau.", "giống nhau.", {same("giống nhau.")}},
        {"Xin chào bạn", "Xin chào các bạn", {same("Xin chào "), change("", "các "), same("bạn")}},
        {"Tôi đi học.",
         "Tôi đến trường.",
         {same("Tôi "), change("đi học", "đến trường"), same(".")}},
        {"Tôi đi học.\nEm đi chơi.",
         "Tôi đi làm.\nEm ở nhà.",
         {same("Tôi đi "), change("học", "làm"), same(".\nEm "), change("đi chơi", "ở nhà"),
          same(".")}},
        {"a b", "b a", {change("a ", ""), same("b"), change("", " a")}},
        {"ab", "ac", {change("ab", "ac")}},
        {"x, y", "u, v", {change("x, y", "u, v")}},
    };
    for (const Row& row : rows) {
        const auto pieces = diff_pieces(row.original, row.answer);
        EXPECT_EQ(pieces, row.expected)
            << row.original << " / " << row.answer << ": " << describe(pieces);
    }
}

// Each text has 1100 words and 1100 separators, and they share no token, so 2200 deletions and
// 2200 insertions would be needed, far above 2000.
TEST(DiffPieces, BeyondTheEditLimitOnePiece) {
    std::string original;
    std::string answer;
    for (int i = 0; i < 1100; ++i) {
        original += "a" + std::to_string(i) + " ";
        answer += "b" + std::to_string(i) + ",";
    }
    EXPECT_EQ(diff_pieces(original, answer), std::vector{change(original, answer)});
    // Within the limit the same kind of texts still align.
    const auto near = diff_pieces(original, original + "thêm");
    // The text is just as long but needs a single insertion: the limit counts edits, not tokens.
    EXPECT_EQ(near, (std::vector{same(original), change("", "thêm")}));
}

// The two spellings look alike but differ in bytes. The diff may align them in any way, but it
// must return the original bytes and not a normalised form.
TEST(DiffPieces, DecomposedLettersStillRoundTrip) {
    const std::string original = "Vie\xCC\xA3\xCC\x82t Nam";  // decomposed marks
    const std::string answer = "Việt Nam";
    std::string before;
    std::string after;
    for (const Piece& p : diff_pieces(original, answer)) {
        before += p.before;
        after += p.after;
    }
    EXPECT_EQ(before, original);
    EXPECT_EQ(after, answer);
}

TEST(ChangedPieces, IgnoresWhiteSpaceOnlyChanges) {
    // Two separate changes, a wider space and an extra line end, and neither counts.
    EXPECT_TRUE(changed_pieces(diff_pieces("a b\nc", "a  b\n\nc")).empty());
    EXPECT_EQ(changed_pieces(diff_pieces("a b", "a, b")), std::vector<std::size_t>{1});
    // The results are positions in the full list: the tab at 1 is skipped, and the comma keeps its
    // index 3 instead of becoming 0.
    EXPECT_EQ(changed_pieces({same("x"), change(" ", "\t"), same("y"), change("", ",")}),
              std::vector<std::size_t>{3});
}

TEST(PushPiece, MergesEqualFlags) {
    std::vector<Piece> pieces;
    push_piece(pieces, "a", "a", false);
    push_piece(pieces, "b", "b", false);
    push_piece(pieces, "c", "", true);
    // The deletion and the insertion share the flag, so they become one replacement although each
    // fills only one side.
    push_piece(pieces, "", "d", true);
    EXPECT_EQ(pieces, (std::vector{same("ab"), change("c", "d")}));
}

// Random texts from a small alphabet of words, spaces, punctuation and line ends:
// the invariants hold and an unchanged stretch really is equal on both sides.
TEST(DiffPieces, SeededInvariants) {
    // The first four entries are words, which the small edits below rely on. The combining mark
    // can follow a letter and cut a word apart.
    const std::vector<std::string> alphabet = {"a", "b", "ơ",  "đi", " ", "  ",
                                               ",", ".", "\n", "1",  "!", "\xCC\x81"};
    // A fixed seed and plain remainders instead of a library distribution give the same texts on
    // each platform, so a failing round can be repeated.
    std::mt19937 rng(20261226);
    const auto random_text = [&](std::size_t max_tokens) {
        std::string text;
        // Can be 0, so empty texts are covered too. With at most 40 parts a side the edit limit
        // stays out of reach.
        const std::size_t n = rng() % (max_tokens + 1);
        for (std::size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string original = random_text(40);
        std::string answer = original;
        // Mostly small edits of the original, sometimes an unrelated text.
        if (round % 5 == 0) {
            answer = random_text(40);
        } else {
            for (int e = 0; e < 3 && !answer.empty(); ++e) {
                // A byte position, not a character position: the insertion can split "ơ" or "đi"
                // in the middle, which also tests malformed UTF-8.
                const std::size_t at = rng() % answer.size();
                answer.insert(at, alphabet[rng() % 4]);
            }
        }
        const auto pieces = diff_pieces(original, answer);
        std::string before;
        std::string after;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            before += pieces[i].before;
            after += pieces[i].after;
            if (!pieces[i].changed) {
                // An unchanged piece is shown once for both texts, so a difference between its
                // sides would be lost.
                EXPECT_EQ(pieces[i].before, pieces[i].after);
                EXPECT_FALSE(pieces[i].before.empty());
            }
            if (i > 0) {
                // Two neighbours with the same flag would mean that a merge was missed.
                EXPECT_NE(pieces[i].changed, pieces[i - 1].changed);
            }
        }
        // ASSERT ends the test at the first text that is not rebuilt, so the description of that
        // round is not buried under later ones.
        ASSERT_EQ(before, original) << describe(pieces);
        ASSERT_EQ(after, answer) << describe(pieces);
        if (original == answer && !original.empty()) {
            EXPECT_EQ(pieces, std::vector{same(original)});
        }
    }
}

}  // namespace
}  // namespace mirtel
