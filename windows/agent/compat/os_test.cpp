// The system checks against real windows under Wine.

#include "agent/compat/os.h"

#include <gtest/gtest.h>

#include "agent/compat/hook.h"

namespace mirtel {
namespace {

HWND make_window(const wchar_t* cls, DWORD style, HWND parent = nullptr) {
    return CreateWindowExW(0, cls, L"", style, 0, 0, 200, 50, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(Os, ProcessImageNameOfOwnWindow) {
    const HWND window = make_window(L"STATIC", WS_POPUP);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(process_image_name(window), "compat_tests.exe");
    // A null window leaves the process id at 0, which ends the lookup with an empty name.
    EXPECT_EQ(process_image_name(nullptr), "");
    DestroyWindow(window);
}

TEST(Os, FullScreenNeedsTheWholeMonitorWithoutCaption) {
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    const HWND popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                                       nullptr, nullptr);
    // On a 1920 by 1080 screen this asks for -8,-8 to 1928,1088, past every edge, as a maximised
    // window lies. Size therefore cannot rule it out; the caption in its style has to.
    const HWND titled = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, -8, -8, w + 16,
                                        h + 16, nullptr, nullptr, nullptr, nullptr);
    // The opposite case: no caption, but 200 by 50 is too small to cover the monitor.
    const HWND small = make_window(L"STATIC", WS_POPUP);
    EXPECT_TRUE(is_fullscreen_window(popup));
    EXPECT_FALSE(is_fullscreen_window(titled));
    EXPECT_FALSE(is_fullscreen_window(small));
    EXPECT_FALSE(is_fullscreen_window(nullptr));
    DestroyWindow(popup);
    DestroyWindow(titled);
    DestroyWindow(small);
}

// Needs a session without an agent window: with one present the call would return true and really
// post the settings request.
TEST(Os, NoAgentRunningMeansNothingPosted) { EXPECT_FALSE(notify_running_agent()); }

TEST(Os, ElevationMatchesWhatTheTokenMayDo) {
    // Only an elevated (administrator) token may write below HKLM\SOFTWARE; Wine runs
    // programs with one by default.
    HKEY key = nullptr;
    // Opening with KEY_CREATE_SUB_KEY only asks for the right to create; nothing is written to the
    // registry. That gives an answer independent of the TokenElevation query inside is_elevated.
    const bool may_write = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_CREATE_SUB_KEY,
                                         &key) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
    EXPECT_EQ(is_elevated(), may_write);
}

TEST(Os, WinErrorTextCarriesTheCode) {
    // ERROR_ACCESS_DENIED is 5, and HRESULT_FROM_WIN32 puts it under 0x80070000, hence 0x80070005
    // in brackets after the message.
    const WinError error{HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)};
    const std::string text = error.with_code();
    EXPECT_NE(text.find("(0x80070005)"), std::string::npos) << text;
    // Here the result is the bare code, without message or brackets.
    EXPECT_EQ(WinError{static_cast<HRESULT>(0x8FFF0000)}.with_code(), "0x8FFF0000");
    // A call that failed without an error code is never reported as a success.
    SetLastError(0);
    const WinError none = WinError::last();
    for (const std::string& said : {none.text(), none.with_code()}) {
        EXPECT_EQ(said.find("0x00000000"), std::string::npos) << said;
        EXPECT_EQ(said.find("Success"), std::string::npos) << said;
        // Both forms must give this same sentence, so with_code adds no number when there is no
        // code to show.
        EXPECT_EQ(said, "Windows không cho biết lý do.");
    }
}

}  // namespace
}  // namespace mirtel
