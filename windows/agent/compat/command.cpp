/*
 * Keeps the suggestion popup's state in the thread-local POPUP and shows, paints, hides and clicks
 * it from there. show_command_popup copies the rows, measures and places them, then moves and
 * invalidates the window; WM_PAINT later draws from the stored copy, and a click maps its height
 * to a row and hands the index to the pick callback. These paths hold a PopupBorrow while they use
 * the state and let it go before window calls or callbacks that can re-enter them. A stored
 * from_caret of CARET_NONE marks the popup as hidden.
 */
#include "agent/compat/command.h"

// After windows.h.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <string>
#include <vector>

#include "core/unicode.h"
#include "hookcore/popup_layout.h"

namespace mirtel {

namespace {

// Rounded corners from the desktop window manager (Windows 11; ignored before).
constexpr DWORD WINDOW_CORNER_PREFERENCE = 33;
constexpr DWORD CORNER_ROUND = 2;

struct CommandPopup {
    HWND window = nullptr;
    CaretPos pos;  // from_caret 2: hidden
    std::vector<CommandRow> rows;
    std::size_t selected = 0;
    std::function<void(std::size_t)> pick;
    std::int32_t scale = 100;
    bool dark = false;
    bool borrowed = false;  // a paint finding it set skips; the invalidation repaints
};
thread_local CommandPopup POPUP;

// Holds the popup's state for one stretch of work that calls no window function
// (SetWindowPos, ShowWindow and InvalidateRect call the window procedure).
class PopupBorrow {
  public:
    // ok_ is initialised before the body sets the flag, so it records whether the state was free.
    // A nested borrow gets ok() false, and its destructor leaves the flag set for the outer
    // holder.
    PopupBorrow() : ok_(!POPUP.borrowed) { POPUP.borrowed = true; }
    ~PopupBorrow() {
        if (ok_) POPUP.borrowed = false;
    }
    PopupBorrow(const PopupBorrow&) = delete;
    PopupBorrow& operator=(const PopupBorrow&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

std::u16string wide(std::string_view utf8) { return utf8_to_utf16(utf8); }
// wchar_t is 16 bits wide on Windows, so the UTF-16 buffer can be passed on without a copy. The
// pointer is valid only while s lives.
const wchar_t* wchars(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// The palette has red in the high byte, while a COLORREF has it in the low one: 0xC4401F becomes
// 0x1F40C4.
COLORREF colour(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HFONT make_font(PopupFont which, std::int32_t scale) {
    const FontSpec spec = popup_font(which, scale);
    // A negative height asks GDI for the height of the characters; a positive one would include
    // the internal leading and give smaller text.
    return CreateFontW(-spec.height, 0, 0, 0, spec.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

// Owns the three fonts for one measurement or one paint. GDI cannot delete a font that is selected
// into a device context, so users must select another one before this object dies.
struct Fonts {
    explicit Fonts(std::int32_t scale)
        : key(make_font(PopupFont::Key, scale)),
          expansion(make_font(PopupFont::Expansion, scale)),
          hint(make_font(PopupFont::Hint, scale)) {}
    ~Fonts() {
        for (HFONT f : {key, expansion, hint})
            if (f != nullptr) DeleteObject(f);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;
    HFONT of(PopupFont which) const {
        return which == PopupFont::Key ? key : which == PopupFont::Expansion ? expansion : hint;
    }
    HFONT key, expansion, hint;
};

// Measures on the screen's device context, so no window is needed yet. Without a context every
// text counts as 0 wide, and measure_popup still returns a size.
PopupSize measure(std::span<const CommandRow> rows, std::int32_t scale) {
    HDC dc = GetDC(nullptr);
    const Fonts fonts(scale);
    const PopupSize size = measure_popup(rows, scale, [&](PopupFont f, std::string_view text) {
        return dc == nullptr ? 0 : text_width(dc, fonts.of(f), wide(text));
    });
    if (dc != nullptr) ReleaseDC(nullptr, dc);
    return size;
}

bool dark_theme() {
    // Dark needs both a successful read and the value 0; a missing value or one of another type
    // means light.
    DWORD value = 1;
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
           value == 0;
}

HWND create_popup() {
    const HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return nullptr;
    // A string_view does not promise a terminating zero, so the class name is copied into a string
    // before Windows gets it.
    const std::wstring name(COMMAND_LIST_CLASS);
    WNDCLASSW wc{};
    wc.style = CS_DROPSHADOW;
    wc.lpfnWndProc = command_popup_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = name.c_str();
    // The result is not checked: registration fails when another thread has already registered the
    // class, and CreateWindowExW then works all the same.
    RegisterClassW(&wc);
    // Created invisible and with a placeholder size of 10 by 10; show_command_popup sets the real
    // rectangle before showing it.
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, name.c_str(),
                                  L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, module, nullptr);
    if (window == nullptr) return nullptr;
    const DWORD corner = CORNER_ROUND;
    DwmSetWindowAttribute(window, WINDOW_CORNER_PREFERENCE, &corner, sizeof(corner));
    return window;
}

void draw_text(HDC dc, HFONT font, std::uint32_t rgb, const PopupRect& box, std::string_view text) {
    // The font stays selected on return; paint puts the old one back after the last text.
    SelectObject(dc, font);
    SetTextColor(dc, colour(rgb));
    RECT r{box.left, box.top, box.right, box.bottom};
    const std::u16string w = wide(text);
    // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX keeps an & in a macro as a
    // character instead of underlining the next one.
    DrawTextW(dc, wchars(w), static_cast<int>(w.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(window, &ps);
    if (target == nullptr) return;
    PopupBorrow borrow;
    // BeginPaint has already validated the region, so Windows will not repeat this skipped paint
    // by itself; the InvalidateRect at the end of show_command_popup asks for it again.
    if (!borrow.ok()) {
        EndPaint(window, &ps);
        return;
    }
    const CommandPopup& p = POPUP;
    const std::int32_t s = p.scale;
    const PopupPalette& palette = popup_palette(p.dark);
    RECT wr{};
    GetWindowRect(window, &wr);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    // Measured again from the stored rows and scale, which gives the same key column that the
    // window's width was computed with.
    const std::int32_t kw = measure(p.rows, s).key_width;

    HDC dc = CreateCompatibleDC(target);
    // The bitmap is made from target, since a fresh memory context holds a monochrome bitmap and
    // would give another monochrome one.
    HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
    if (dc == nullptr || bitmap == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
        EndPaint(window, &ps);
        return;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HBRUSH background = CreateSolidBrush(colour(palette.background));
    HPEN border = CreatePen(PS_SOLID, 1, colour(palette.border));
    HBRUSH accent_brush = CreateSolidBrush(colour(palette.accent));
    HPEN accent_pen = CreatePen(PS_SOLID, 1, colour(palette.accent));
    RECT all{0, 0, w, h};
    FillRect(dc, &all, background);
    HGDIOBJ old_pen = SelectObject(dc, border);
    HGDIOBJ old_brush = SelectObject(dc, background);
    // RoundRect takes the width and height of the corner ellipse, so the radius is half of it: at
    // scale 150 this is 18, a radius of 9 pixels.
    RoundRect(dc, 0, 0, w, h, s * 12 / 100, s * 12 / 100);

    const Fonts fonts(s);
    HGDIOBJ old_font = SelectObject(dc, fonts.key);
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const PopupRowBoxes boxes = popup_row_boxes(i, s, kw, w);
        const bool selected = i == p.selected;
        if (selected) {
            // The accent pen and brush may stay selected for the later rows, because those draw
            // only text, which uses the text colour.
            SelectObject(dc, accent_pen);
            SelectObject(dc, accent_brush);
            RoundRect(dc, boxes.row.left, boxes.row.top, boxes.row.right, boxes.row.bottom,
                      s * 8 / 100, s * 8 / 100);
        }
        draw_text(dc, fonts.key, selected ? palette.on_accent : palette.accent, boxes.key,
                  shown_key(p.rows[i].key));
        draw_text(dc, fonts.expansion, selected ? palette.on_accent : palette.secondary,
                  boxes.expansion, first_line(p.rows[i].expansion));
    }
    draw_text(dc, fonts.hint, palette.secondary, popup_hint_box(s, w, h), POPUP_HINT);
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);

    // The old objects go back first, because GDI does not delete a pen, brush or bitmap that is
    // still selected. The fonts go last, when their owner leaves scope.
    SelectObject(dc, old_font);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_bitmap);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(background), static_cast<HGDIOBJ>(border),
                      static_cast<HGDIOBJ>(accent_brush), static_cast<HGDIOBJ>(accent_pen),
                      static_cast<HGDIOBJ>(bitmap)})
        DeleteObject(o);
    DeleteDC(dc);
    EndPaint(window, &ps);
}

}  // namespace

int text_width(HDC dc, HFONT font, std::u16string_view text) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    // The length is passed explicitly, so text needs no terminating zero. If the call fails, size
    // keeps its zeros and the width is 0.
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.data()),
                          static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size.cx;
}

void show_command_popup(std::span<const CommandRow> rows, std::size_t selected, CaretPos pos) {
    HWND window = nullptr;
    std::int32_t x = 0, y = 0;
    PopupSize size;
    {
        PopupBorrow borrow;
        if (!borrow.ok()) return;
        CommandPopup& p = POPUP;
        // The window is created on first use and belongs to the calling thread; a failed creation
        // is tried again on the next call.
        if (p.window == nullptr) p.window = create_popup();
        if (p.window == nullptr) return;
        // A position with a caret replaces the stored one. One without keeps the old place, so a
        // redraw for a new selection does not move the popup, unless it is hidden: then nothing is
        // changed.
        if (pos.from_caret != CARET_NONE) {
            p.pos = pos;
        } else if (p.pos.from_caret == CARET_NONE) {
            return;  // hidden stays hidden
        }
        p.rows.assign(rows.begin(), rows.end());
        p.selected = selected;
        p.dark = dark_theme();
        // Scale and work area come from the monitor at the stored position, not at the window,
        // which may still be on another screen. The scale must be set before measure and
        // place_popup use it.
        HMONITOR monitor = MonitorFromPoint(POINT{p.pos.x, p.pos.top}, MONITOR_DEFAULTTONEAREST);
        UINT dpi_x = 96, dpi_y = 96;
        if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
        p.scale = scale_of_dpi(dpi_x);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // The primary screen's full size stands in when the monitor's work area cannot be read.
        PopupRect work{.left = 0,
                       .top = 0,
                       .right = GetSystemMetrics(SM_CXSCREEN),
                       .bottom = GetSystemMetrics(SM_CYSCREEN)};
        if (GetMonitorInfoW(monitor, &info))
            work = {.left = info.rcWork.left,
                    .top = info.rcWork.top,
                    .right = info.rcWork.right,
                    .bottom = info.rcWork.bottom};
        size = measure(p.rows, p.scale);
        const ScreenPoint at = place_popup(p.pos, size, work, p.scale);
        x = at.x;
        y = at.y;
        window = p.window;
    }
    SetWindowPos(window, HWND_TOPMOST, x, y, size.width, size.height, SWP_NOACTIVATE);
    // Needed even if the rectangle is unchanged, since the rows, selection or theme may differ.
    // FALSE skips erasing, as paint covers the whole window in one copy and an erase would
    // flicker.
    InvalidateRect(window, nullptr, FALSE);
    if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
}

void hide_command_popup() {
    HWND window = nullptr;
    {
        PopupBorrow borrow;
        if (!borrow.ok()) return;
        // Marked hidden even if no window exists yet, so that a later call without a caret
        // position does not open the popup.
        POPUP.pos.from_caret = CARET_NONE;
        window = POPUP.window;
    }
    if (window != nullptr && IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
}

bool command_popup_visible() { return POPUP.window != nullptr && IsWindowVisible(POPUP.window); }

std::optional<RECT> command_popup_rect() {
    if (!command_popup_visible()) return std::nullopt;
    RECT r{};
    if (!GetWindowRect(POPUP.window, &r)) return std::nullopt;
    return r;
}

// POPUP is thread-local, so this must run on the thread that shows the popup; set elsewhere, the
// callback is never found by a click.
void set_command_pick(std::function<void(std::size_t)> pick) { POPUP.pick = std::move(pick); }

HWND command_popup_window() { return POPUP.window; }

LRESULT CALLBACK command_popup_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_MOUSEACTIVATE:
            // Refuses the activation but does not eat the click, so WM_LBUTTONDOWN still arrives.
            return MA_NOACTIVATE;
        case WM_LBUTTONDOWN: {
            std::function<void(std::size_t)> pick;
            std::optional<std::size_t> row;
            {
                PopupBorrow borrow;
                if (!borrow.ok()) return 0;
                // The high word holds a signed client coordinate; without the cast, -1 would read
                // as 65535.
                const auto y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(lparam)));
                row = popup_row_at(y, POPUP.scale, POPUP.rows.size());
                // Copied out so that the callback can replace POPUP.pick without destroying the
                // function that is running.
                pick = POPUP.pick;
            }
            // Not borrowed while the callback runs: it hides or redraws the popup.
            if (row && pick) pick(*row);
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace mirtel
