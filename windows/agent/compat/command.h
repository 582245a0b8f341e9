// The suggestion popup "MirtelCommandList": a small GDI window, painted double-buffered, next
// to the caret that lists the matching macros. It never takes the focus
// (WS_EX_NOACTIVATE, MA_NOACTIVATE on clicks), follows the monitor's scaling and
// the light or dark application theme. It belongs to the thread that first shows
// it (the hook thread), whose message loop runs its window procedure. Geometry
// and colours come from hookcore/popup_layout.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "hookcore/caret.h"
#include "hookcore/command_list.h"

namespace mirtel {

inline constexpr std::wstring_view COMMAND_LIST_CLASS = L"MirtelCommandList";

// Shows or redraws the rows; from_caret 2 keeps the popup's place (left hidden
// when it is hidden).
void show_command_popup(std::span<const CommandRow> rows, std::size_t selected, CaretPos pos);
void hide_command_popup();
bool command_popup_visible();
// The visible popup's window rectangle; none while it is hidden.
std::optional<RECT> command_popup_rect();
// Called with the row index on a click on a row.
void set_command_pick(std::function<void(std::size_t)> pick);
// The popup window of this thread, null until first shown (tests look at it).
HWND command_popup_window();

// The width in pixels of UTF-16 text in a font on a device context.
int text_width(HDC dc, HFONT font, std::u16string_view text);
// first_line, the text shown for an expansion, is hookcore/popup_layout.h's.

LRESULT CALLBACK command_popup_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace mirtel
