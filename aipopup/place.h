// Where the AI popup goes and how big it is: pure arithmetic over the caret, the
// monitor's work area and its scale, table-tested; the window glue applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hookcore/caret.h"

namespace mirtel {

// The caret of the target window (CaretPos, shared with the suggestion list):
// screen pixels, its left edge, top and bottom.

// The screen without the taskbar, in physical pixels.
struct WorkArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The popup's frame in physical pixels.
struct PopupRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PopupRect&, const PopupRect&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

inline constexpr double MENU_WIDTH = 480;
inline constexpr double FIRST_MENU_HEIGHT = 360;
inline constexpr LogicalSize COMPOSE_SIZE{600, 560};
inline constexpr LogicalSize DIRECT_PLAIN_SIZE{540, 300};
inline constexpr LogicalSize DIRECT_LONG_SIZE{860, 480};
inline constexpr std::int32_t CARET_GAP = 8;

// The frame for a popup of `size` logical pixels at the caret: at most 90 % of the
// work area, above the caret (below it when the top is too near), inside the work
// area's left and right edges. A scale that is not positive and finite counts as 1.
PopupRect popup_rect(const WorkArea& area, double scale, CaretPos caret, LogicalSize size);

// The size of a popup showing a result of the AI bar: a word-by-word comparison
// for fix, polite and shorter with an answer, sized to the selected text.
LogicalSize direct_size(std::string_view task, std::string_view text, bool has_answer);

// The menu height `ai_size` remembers: only for the menu's width, only for finite
// positive sizes, rounded half up. None otherwise.
std::optional<std::uint32_t> remembered_menu_height(double width, double height);
// Whether `ai_size` resizes at all.
bool usable_size(double width, double height);

// Unicode scalar values in UTF-8 text: the bytes that are not continuation bytes.
std::size_t char_count(std::string_view text);

}  // namespace mirtel
