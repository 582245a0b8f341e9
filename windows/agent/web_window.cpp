#include "agent/web_window.h"

#include <dwmapi.h>

#include "agent/webview.h"
#include "core/unicode.h"
#include "windows/agent/wide.h"

namespace mirtel {
namespace {

constexpr wchar_t WEB_WINDOW_CLASS[] = L"Mirtel.WebWindow";
constexpr int ICON_RESOURCE = 32512;
// Not in every SDK's headers: the rounded corners of a frameless window (Windows 11).
constexpr DWORD DWM_WINDOW_CORNER_PREFERENCE = 33;
constexpr int DWM_CORNER_ROUND = 2;

// outer_size uses this too, so the computed border always matches the frame that was created. A
// fixed-size frame loses its sizing border and maximise box but keeps the caption and minimise
// box.
DWORD frame_style(const WindowSpec& spec) {
    if (!spec.decorations) return WS_POPUP | WS_CLIPCHILDREN;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

DWORD frame_ex_style(const WindowSpec& spec) {
    DWORD ex = 0;
    if (spec.always_on_top) ex |= WS_EX_TOPMOST;
    if (!spec.in_taskbar) ex |= WS_EX_TOOLWINDOW;
    return ex;
}

// Falls back to 96 for a closed frame or a failed query, so callers never scale by zero.
UINT window_dpi(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
    return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// The frame size for a client area of logical size w × h at this DPI.
SIZE outer_size(const WindowSpec& spec, int w, int h, UINT dpi) {
    // Only the client area is scaled here; the call below adds the borders for the same DPI. At
    // 144 DPI, 400 × 300 becomes 600 × 450, and a frameless popup stays at that size.
    RECT r{0, 0, MulDiv(w, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
           MulDiv(h, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&r, frame_style(spec), FALSE, frame_ex_style(spec), dpi);
    return {r.right - r.left, r.bottom - r.top};
}

void register_class() {
    // The static runs the registration once per process. A failure is not retried: it shows up as
    // the error of CreateWindowExW in create.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;  // replaced per window below
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.hIcon = window_icon(false);
        wc.hIconSm = window_icon(true);
        wc.lpszClassName = WEB_WINDOW_CLASS;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

HICON window_icon(bool small) {
    int cx = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    int cy = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
    if (cx <= 0) cx = small ? 16 : 32;
    if (cy <= 0) cy = small ? 16 : 32;
    // Shared: the system owns the handle, valid for the life of the process.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE),
                                         IMAGE_ICON, cx, cy, LR_SHARED));
}

// Keeps a reference to the spec, not a copy, so the spec must outlive the window.
WebWindow::WebWindow(const WindowSpec& spec) : spec_(spec) {}

Result<std::unique_ptr<WebWindow>, WinError> WebWindow::create(const WindowSpec& spec) {
    register_class();
    std::unique_ptr<WebWindow> w(new WebWindow(spec));
    const std::wstring title = wide(spec.title);
    // The 100 × 100 size is provisional: the DPI is known only once the frame exists, and
    // place_at_creation then sets the real size.
    const HWND frame = CreateWindowExW(frame_ex_style(spec), WEB_WINDOW_CLASS, title.c_str(),
                                       frame_style(spec), CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (frame == nullptr) return fail(WinError::last());
    w->frame_ = frame;
    // The pointer goes in before the procedure is replaced, so window_proc finds its object from
    // the first message on. Messages sent during CreateWindowExW went to DefWindowProcW.
    SetWindowLongPtrW(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
    SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WebWindow::window_proc));
    if (!spec.decorations) {
        const int corner = DWM_CORNER_ROUND;
        DwmSetWindowAttribute(frame, DWM_WINDOW_CORNER_PREFERENCE, &corner, sizeof(corner));
    }
    w->place_at_creation();

    if (const WebViewLibrary* library = WebViewLibrary::get()) {
        w->view_ = library->create(frame);
        // The frame got its size before the view existed, so the WM_SIZE of that step had nothing
        // to fit. A null view is not an error here; callers ask has_view.
        w->fit_view();
    }
    return w;
}

WebWindow::~WebWindow() {
    // Dropped first, so an owner destroying the window does not get the callback meant for a
    // closed frame.
    on_closed_ = nullptr;
    close();
}

// DestroyWindow sends WM_NCDESTROY before it returns, and that handler clears frame_, so a second
// call does nothing. The callback run there may destroy this object, so no member may be touched
// after DestroyWindow.
void WebWindow::close() {
    if (view_ != nullptr) {
        if (const WebViewLibrary* library = WebViewLibrary::get()) library->destroy(view_);
        view_ = nullptr;
    }
    if (frame_ != nullptr) DestroyWindow(frame_);
}

void WebWindow::place_at_creation() {
    const UINT dpi = window_dpi(frame_);
    const SIZE size = outer_size(spec_, spec_.width, spec_.height, dpi);
    int x = 0;
    int y = 0;
    if (spec_.centred) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(frame_, MONITOR_DEFAULTTOPRIMARY), &info);
        const RECT& work = info.rcWork;
        // The work area leaves out the taskbar and need not start at 0. In a 1920 × 1040 area at
        // the origin, an 800 × 600 frame lands at 560, 220.
        x = work.left + (work.right - work.left - size.cx) / 2;
        y = work.top + (work.bottom - work.top - size.cy) / 2;
    }
    // Without centring, SWP_NOMOVE makes the zero x and y ignored, and the frame stays where it
    // was created.
    SetWindowPos(frame_, nullptr, x, y, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | (spec_.centred ? 0 : SWP_NOMOVE));
}

void WebWindow::fit_view() {
    const WebViewLibrary* library = WebViewLibrary::get();
    if (library == nullptr || view_ == nullptr) return;
    const HWND widget = library->widget(view_);
    RECT client{};
    if (widget != nullptr && GetClientRect(frame_, &client))
        MoveWindow(widget, 0, 0, client.right, client.bottom, TRUE);
}

double WebWindow::scale() const {
    return static_cast<double>(window_dpi(frame_)) / USER_DEFAULT_SCREEN_DPI;
}

RECT WebWindow::rect() const {
    RECT r{};
    if (frame_ != nullptr) GetWindowRect(frame_, &r);
    return r;
}

void WebWindow::navigate(const std::string& url) {
    if (const WebViewLibrary* library = WebViewLibrary::get()) library->navigate(view_, url);
}

void WebWindow::bring_to_front() {
    if (frame_ == nullptr) return;
    // SW_SHOW alone would leave a minimised frame minimised.
    if (IsIconic(frame_)) ShowWindow(frame_, SW_RESTORE);
    show();
    focus();
}

void WebWindow::show() {
    // SW_SHOWNA shows a popup without activating it, so the window in use keeps the focus until
    // focus is called.
    if (frame_ != nullptr) ShowWindow(frame_, spec_.in_taskbar ? SW_SHOW : SW_SHOWNA);
}

void WebWindow::hide() {
    if (frame_ != nullptr) ShowWindow(frame_, SW_HIDE);
}

void WebWindow::focus() {
    if (frame_ == nullptr) return;
    SetForegroundWindow(frame_);
    SetFocus(frame_);
}

void WebWindow::start_drag() {
    if (frame_ == nullptr || !IsWindowVisible(frame_)) return;
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) == 0) return;
    POINT at{};
    if (!GetCursorPos(&at)) return;
    // The press went to the view, which holds the mouse; the frame's own move loop
    // takes it from here until the button is let go.
    ReleaseCapture();
    PostMessageW(frame_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}

void WebWindow::set_text(std::wstring text) {
    text_ = std::move(text);
    // TRUE erases the background first; the text is drawn transparently and would otherwise
    // overlap the old line.
    if (frame_ != nullptr) InvalidateRect(frame_, nullptr, TRUE);
}

void WebWindow::paint_text() {
    PAINTSTRUCT ps;
    // Needed even when there is nothing to draw: BeginPaint marks the area as painted, and without
    // it Windows would keep sending WM_PAINT.
    const HDC dc = BeginPaint(frame_, &ps);
    if (dc == nullptr) return;
    if (view_ == nullptr && !text_.empty()) {
        RECT client{};
        GetClientRect(frame_, &client);
        SetBkMode(dc, TRANSPARENT);
        const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &client,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    EndPaint(frame_, &ps);
}

LRESULT CALLBACK WebWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    // An exception must not unwind through the Windows code that called this procedure, so it ends
    // here and the message gets default handling.
    try {
        return self->handle_message(message, wparam, lparam);
    } catch (...) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT WebWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND frame = frame_;
    switch (message) {
        case WM_SIZE:
            fit_view();
            return 0;
        case WM_GETMINMAXINFO:
            if (spec_.min_width > 0) {
                const SIZE min =
                    outer_size(spec_, spec_.min_width, spec_.min_height, window_dpi(frame));
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = {min.cx, min.cy};
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(frame, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wparam) == WA_INACTIVE && on_focus_lost_) on_focus_lost_();
            // Without a view the frame itself takes the keyboard when activated.
            if (view_ == nullptr) return DefWindowProcW(frame, message, wparam, lparam);
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_ESCAPE && on_escape_) {
                on_escape_();
                return 0;
            }
            return DefWindowProcW(frame, message, wparam, lparam);
        case WM_PAINT:
            paint_text();
            return 0;
        case WM_CLOSE:
            // A popup kept for the life of the process only hides.
            if (!spec_.in_taskbar) {
                hide();
            } else {
                close();
            }
            return 0;
        case WM_NCDESTROY: {
            SetWindowLongPtrW(frame, GWLP_USERDATA, 0);
            frame_ = nullptr;
            view_ = nullptr;
            std::function<void()> closed = std::move(on_closed_);
            if (closed) closed();
            return DefWindowProcW(frame, message, wparam, lparam);
        }
        default:
            return DefWindowProcW(frame, message, wparam, lparam);
    }
}

}  // namespace mirtel
