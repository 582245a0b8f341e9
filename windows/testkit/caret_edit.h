#pragma once
// An edit control with a real system caret, in its own process
// (mirtel-caretedit.exe <title>): the window suggestions and carets are tested
// against. The test talks to it across the process boundary:
//   kEditActivate   take foreground and give the edit the focus
//   kEditState      bit 0 the window is in front, bit 1 the edit has the focus
//   kEditClear      empty the edit
// and reads the edit's text with WM_GETTEXT on edit().

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_win.h"
#include "testkit/testkit.h"

namespace mirtel::testkit {

inline constexpr wchar_t kCaretEditClass[] = L"Mirtel.CaretEdit";
inline constexpr UINT kEditActivate = WM_APP + 0x200;
inline constexpr UINT kEditState = WM_APP + 0x201;
inline constexpr UINT kEditClear = WM_APP + 0x202;

class CaretEditWindow {
  public:
    CaretEditWindow() = default;
    ~CaretEditWindow();
    CaretEditWindow(const CaretEditWindow&) = delete;
    CaretEditWindow& operator=(const CaretEditWindow&) = delete;

    ::testing::AssertionResult open();
    // Foreground and focus, X input focus included; waits until the window reports both.
    ::testing::AssertionResult focus();
    bool focused() const;
    HWND hwnd() const { return hwnd_; }
    HWND edit() const { return edit_; }
    DWORD process_id() const { return process_id_; }
    std::wstring text() const;
    void clear();
    ::testing::AssertionResult wait_for_text(std::wstring_view expected,
                                             Millis timeout = kWaitTimeout) const;
    // The edit's caret on the screen: left, top and bottom; none without a caret.
    std::optional<RECT> caret() const;

  private:
    LRESULT ask(HWND to, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;

    UniqueHandle process_;
    HWND hwnd_ = nullptr;
    HWND edit_ = nullptr;
    DWORD process_id_ = 0;
    std::wstring title_;
};

}  // namespace mirtel::testkit
