#include "agent/bar/bar.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>
#include <wrl/client.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "agent/bar/bar_icon.h"
#include "agent/bar/bar_paint.h"
#include "agent/bar/bar_selection.h"
#include "agent/compat/dwm_decl.h"
#include "agent/compat/uia_text.h"
#include "aibar/bar.h"
#include "aibar/bar_check.h"
#include "hookcore/state.h"
#include "platform/unique_win.h"
#include "shellcore/shell_config.h"

namespace mirtel {
namespace {

using Microsoft::WRL::ComPtr;

// Reports a failure of one message and lets the loop go on.
void report_failure(const char* detail) {
    std::string line = task_failure_message("thanh AI");
    if (detail != nullptr && *detail != '\0') line += std::string(" ") + detail;
    report_warning(line);
}

class WindowsBarWorld final : public BarWorld {
  public:
    WindowsBarWorld(HWND window, const BarHost& host, uia::IUIAutomationFocus* automation,
                    BarFonts& fonts)
        : window_(window), host_(host), automation_(automation), measure_(fonts) {}

    std::int32_t text_width(std::string_view text, std::int32_t font_px) override {
        return measure_.text_width(text, font_px);
    }
    std::int32_t wrapped_height(std::string_view text, std::int32_t width,
                                std::int32_t font_px) override {
        return measure_.wrapped_height(text, width, font_px);
    }

    bool cursor_is_ibeam() override {
        if (host_.cursor_is_ibeam) return host_.cursor_is_ibeam();
        CURSORINFO info{};
        info.cbSize = sizeof info;
        const HCURSOR ibeam = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
        return GetCursorInfo(&info) && ibeam != nullptr && info.hCursor == ibeam;
    }
    std::optional<BarPoint> cursor_pos() override {
        POINT p{};
        if (!GetCursorPos(&p)) return std::nullopt;
        return BarPoint{p.x, p.y};
    }
    std::uint32_t double_click_time() override { return GetDoubleClickTime(); }
    BarMonitor monitor_near(BarPoint point) override {
        BarMonitor out;
        HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
        UINT dpi_x = 0;
        UINT dpi_y = 0;
        if (monitor != nullptr &&
            SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
            out.dpi = dpi_x;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        RECT work{};
        if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
            work = info.rcWork;
        else
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        out.work = BarRect{work.left, work.top, work.right, work.bottom};
        return out;
    }

    void set_timer(std::uint32_t id, std::uint32_t ms) override {
        SetTimer(window_, id, ms, nullptr);
    }
    void kill_timer(std::uint32_t id) override { KillTimer(window_, id); }

    void place_window(const BarRect& r) override {
        SetWindowPos(window_, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_NOACTIVATE);
        InvalidateRect(window_, nullptr, FALSE);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    void hide_window() override { ShowWindow(window_, SW_HIDE); }
    void invalidate() override { InvalidateRect(window_, nullptr, FALSE); }

    bool selection_shows(bool ibeam) override {
        WindowsSelectionProbe probe(host_.overrides, automation_);
        const SelectionVerdict verdict = check_selection(probe, ibeam);
        if (host_.stats) {
            if (const auto line = selection_stats_line(verdict, ibeam)) {
                std::cerr << *line << '\n' << std::flush;
                std::cerr.clear();
            }
        }
        return verdict.show;
    }

    void open_settings_tab(std::string tab) override {
        if (host_.open_settings_tab) host_.open_settings_tab(std::move(tab));
    }
    void spawn_action(std::uint8_t action, std::string busy_text) override {
        if (host_.spawn_action) host_.spawn_action(action, std::move(busy_text));
    }

  private:
    HWND window_;
    const BarHost& host_;
    uia::IUIAutomationFocus* automation_;
    GdiBarMeasure measure_;
};

// The bar thread's own record; the window procedure reaches it through BAR.
struct BarWindow {
    BarWindow(HWND w, BarHost h, ComPtr<uia::IUIAutomationFocus> a, HMODULE module)
        : window(w),
          host(std::move(h)),
          automation(std::move(a)),
          icon(module),
          world(w, host, automation.Get(), fonts),
          machine(world) {}

    HWND window;
    BarHost host;
    ComPtr<uia::IUIAutomationFocus> automation;  // none when UI Automation is not there
    BarFonts fonts;
    BarIcon icon;
    WindowsBarWorld world;
    BarMachine machine;
};

thread_local BarWindow* BAR = nullptr;

BarPoint client_point(LPARAM lparam) {
    return BarPoint{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

void paint(BarWindow& bar) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar.window, &ps);
    if (dc == nullptr) return;
    try {
        RECT client{};
        GetClientRect(bar.window, &client);
        const std::vector<BarPaintStep> steps = bar.machine.paint();
        paint_bar(dc, client.right, client.bottom, steps, bar.machine.layout().font_px, bar.fonts,
                  bar.icon);
    } catch (...) {
        EndPaint(bar.window, &ps);
        throw;
    }
    EndPaint(bar.window, &ps);
}

bool handle(BarWindow& bar, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MOUSEMOVE: {
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = bar.window;
            TrackMouseEvent(&track);
            bar.machine.on_mouse_move(client_point(lparam));
            return true;
        }
        case WM_MOUSELEAVE:
            bar.machine.on_mouse_leave();
            return true;
        case WM_LBUTTONDOWN:
            bar.machine.on_click(client_point(lparam));
            return true;
        case WM_TIMER:
            bar.machine.on_timer(static_cast<std::uint32_t>(wparam));
            return true;
        case WM_PAINT:
            paint(bar);
            return true;
        default:
            return false;
    }
}

}  // namespace

LRESULT CALLBACK bar_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    BarWindow* bar = BAR;
    if (bar == nullptr || bar->window != window)
        return DefWindowProcW(window, message, wparam, lparam);
    try {
        if (handle(*bar, message, wparam, lparam)) return 0;
    } catch (const std::exception& e) {
        report_failure(e.what());
        if (message == WM_PAINT) ValidateRect(window, nullptr);
        return 0;
    } catch (...) {
        report_failure(nullptr);
        if (message == WM_PAINT) ValidateRect(window, nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void bar_thread(BarHost host) {
    // 1. COM for the thread, multithreaded (the automation object and WIC).
    const ComScope com(COINIT_MULTITHREADED);
    HMODULE module = GetModuleHandleW(nullptr);

    // 2-3. The class and the window.
    UniqueWindow window;
    if (module != nullptr) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DROPSHADOW;
        wc.lpfnWndProc = bar_window_proc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = BAR_WINDOW_CLASS.data();
        // A class left registered by an earlier bar thread of this process serves.
        if (RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            window.reset(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                         BAR_WINDOW_CLASS.data(), L"", WS_POPUP, 0, 0, 10, 10,
                                         nullptr, nullptr, module, nullptr));
        }
    }
    if (!window) {
        report_warning(BAR_CREATE_FAILED);
        return;
    }

    // 4. Small rounded corners where the window manager offers them.
    const DWORD corners = dwm::DWMWCP_ROUNDSMALL;
    DwmSetWindowAttribute(window.get(), dwm::DWMWA_WINDOW_CORNER_PREFERENCE, &corners,
                          sizeof corners);

    // 5. The thread's UI Automation object, through the declaration that reaches
    // the focused element.
    ComPtr<uia::IUIAutomationFocus> automation;
    if (FAILED(CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                uia::IID_IUIAutomation,
                                reinterpret_cast<void**>(automation.GetAddressOf()))))
        automation.Reset();

    // 6. The record, then the thread id that lets everyone post.
    BarWindow record(window.get(), std::move(host), std::move(automation), module);
    BAR = &record;
    BAR_THREAD_ID.store(GetCurrentThreadId());

    // 7. The loop. WM_QUIT (posted only by tests) ends it.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd != nullptr) {
            DispatchMessageW(&msg);
            continue;
        }
        try {
            record.machine.on_thread_message(msg.message, msg.wParam,
                                             static_cast<std::int64_t>(msg.lParam));
        } catch (const std::exception& e) {
            report_failure(e.what());
        } catch (...) {
            report_failure(nullptr);
        }
    }
    BAR_THREAD_ID.store(0);
    BAR_ARMED.store(false);
    BAR = nullptr;
}

}  // namespace mirtel
