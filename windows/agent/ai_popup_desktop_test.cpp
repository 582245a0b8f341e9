// The popup's window side under a real desktop: placement at the caret, the
// foreground and the focused control given back on close, and the delayed hiding
// after a click elsewhere. A plain frame stands in for the web window.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>

#include "agent/ai_desktop.h"
#include "aipopup/popup.h"
#include "aipopup/popup_test_kit.h"

namespace mirtel {
namespace {

using namespace std::chrono_literals;

WindowId hwnd_id(HWND w) { return reinterpret_cast<WindowId>(w); }

// Pumps messages until the condition holds or 5 s passed.
bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before the first pump and again before the clock is checked, so one
    // that already holds passes at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG msg;
        // The test's windows belong to this thread, so they handle their messages only while it
        // pumps; sleeping instead would leave focus and show changes unprocessed.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Wakes on new input or after 10 ms, because a condition can also come true without a
        // message reaching this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

HWND frame(const wchar_t* title, int x, int y) {
    // Registered once per process: RegisterClassW fails for a name that is already taken, and each
    // test calls frame() again.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MirtelPopupTestFrame";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"MirtelPopupTestFrame", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x,
                           y, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The `ai` window's operations on a plain frame.
class FrameShell final : public WindowShell {
  public:
    explicit FrameShell(HWND w) : w_(w) {}
    bool ready() const override { return true; }
    std::optional<WindowId> ai_handle() const override { return hwnd_id(w_); }
    std::optional<bool> ai_visible() const override { return IsWindowVisible(w_) != FALSE; }
    // Fixed at 1.0 so the pixel sizes the tests expect do not depend on the monitor's dpi.
    std::optional<double> ai_scale() const override { return 1.0; }
    void set_ai_rect(const PopupRect& r) override {
        SetWindowPos(w_, nullptr, r.x, r.y, static_cast<int>(r.width), static_cast<int>(r.height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void show_ai() override { ShowWindow(w_, SW_SHOW); }
    void hide_ai() override { ShowWindow(w_, SW_HIDE); }
    void focus_ai() override {
        SetForegroundWindow(w_);
        SetFocus(w_);
    }
    void emit(std::string_view, std::string_view, std::string_view) override {}

  private:
    HWND w_;
};

class NoKeys : public CredentialReader {
  public:
    std::optional<std::string> read(std::string_view) const override { return std::nullopt; }
};
class NoAccount : public CloudAccount {
  public:
    Result<CloudTarget, std::string> cloud_account() const override {
        return fail(std::string("x"));
    }
};

// The members are built in declaration order, which matters twice: app registers the window class
// popup_frame uses and is the parent of both edits, and the shell, desktop, selection and services
// exist before SetUp() hands them to the popup.
struct PopupOnDesktop : ::testing::Test {
    HWND app = frame(L"Ứng dụng", 100, 100);
    HWND first_edit = CreateWindowExW(0, L"EDIT", L"một", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10,
                                      300, 24, app, nullptr, nullptr, nullptr);
    HWND second_edit = CreateWindowExW(0, L"EDIT", L"hai", WS_CHILD | WS_VISIBLE | WS_BORDER, 10,
                                       50, 300, 24, app, nullptr, nullptr, nullptr);
    // Created without WS_VISIBLE and at 10 by 10 pixels, so being visible and 480 wide can only
    // come from the popup's own calls.
    HWND popup_frame =
        CreateWindowExW(WS_EX_TOOLWINDOW, L"MirtelPopupTestFrame", L"ai", WS_POPUP | WS_BORDER, 0,
                        0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND other = nullptr;
    FrameShell shell{popup_frame};
    WindowsDesktop desktop;
    testing::FakeSelection selection;
    NoKeys keys;
    NoAccount account;
    // The callback does nothing, so counts made here are written to no file.
    UsageCounts counts{[](const std::filesystem::path&, std::string_view) {}};
    std::unique_ptr<AiPopup> popup;

    void SetUp() override {
        PopupServices s;
        s.effective = [] { return Config::defaults(); };
        s.credentials = &keys;
        s.account = &account;
        s.counts = &counts;
        popup = std::make_unique<AiPopup>(shell, desktop, selection, std::move(s));
        SetForegroundWindow(app);
        // The second edit, not the first, takes the focus, so that a restore which merely picked
        // the first child would fail.
        SetFocus(second_edit);
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == app; }));
        ASSERT_EQ(GetFocus(), second_edit);
        selection.selection = "đoạn chữ";
    }
    void TearDown() override {
        // The popup goes first, as it works on the shell and the windows destroyed after it.
        // Destroying app also destroys its two edits.
        popup.reset();
        for (HWND w : {popup_frame, app, other})
            if (w) DestroyWindow(w);
    }
    WorkArea area() const { return desktop.work_area_near(0, 0); }
    RECT rect() const {
        RECT r{};
        GetWindowRect(popup_frame, &r);
        return r;
    }
};

TEST_F(PopupOnDesktop, OpensAboveTheCaretAndInFront) {
    const WorkArea a = area();
    // Plenty of room above: with the work area starting at 0, the caret spans 500 to 520 and the
    // popup must end at 492.
    selection.caret = {200, a.top + 500, a.top + 520};
    popup->open_ai_menu();
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == popup_frame; }));
    const RECT r = rect();
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.bottom, a.top + 500 - 8) << "above the caret, 8 pixels between";
    EXPECT_EQ(r.right - r.left, 480);
    EXPECT_TRUE(IsWindowVisible(popup_frame));
}

TEST_F(PopupOnDesktop, OpensBelowTheCaretNearTheTop) {
    const WorkArea a = area();
    // Only 20 pixels lie above this caret, too few for the popup, so it must open under it: with a
    // top of 0, 40 + 8 = 48.
    selection.caret = {200, a.top + 20, a.top + 40};
    popup->open_ai_menu();
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(popup_frame) != FALSE; }));
    EXPECT_EQ(rect().top, a.top + 40 + 8);
}

TEST_F(PopupOnDesktop, CloseGivesTheForegroundAndTheFocusBack) {
    popup->open_ai_menu();
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == popup_frame; }));
    // Proves the focus really left the edit; otherwise the check after closing would pass without
    // any restore.
    ASSERT_NE(GetFocus(), second_edit);
    popup->ai_close();
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == app; }));
    EXPECT_EQ(GetFocus(), second_edit);
    EXPECT_FALSE(IsWindowVisible(popup_frame));
}

TEST_F(PopupOnDesktop, AClickElsewhereHidesItAndLeavesTheFocusThere) {
    popup->open_ai_menu();
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == popup_frame; }));
    other = frame(L"Khác", 600, 300);
    SetForegroundWindow(other);
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other; }));
    // Called by hand, because FrameShell has no focus-loss callback to report the change.
    popup->on_popup_window_event();
    ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(popup_frame); }));
    EXPECT_FALSE(popup->target_copy());
    EXPECT_EQ(GetForegroundWindow(), other) << "no focus restore after a click elsewhere";
    // Waits for the popup's threads before TearDown() destroys the windows.
    popup->join_threads();
}

}  // namespace
}  // namespace mirtel
