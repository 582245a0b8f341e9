#pragma once
// The edit-control test window: a top-level window in its own process
// (mirtel-testedit.exe <title>) filled by a standard multi-line EDIT control, for
// tests of what the agent does to text an application already holds: selection,
// copy and paste by keys, the caret. Text and selection are read and set with the
// edit control's own messages, which Windows carries across processes.
//
//     mirtel::testkit::EditWindow edit;
//     ASSERT_TRUE(edit.open());
//     edit.set_text(L"xin chào Tiếng Việt");
//     edit.select(9, 19);
//     ... press a hotkey ...
//     EXPECT_TRUE(edit.wait_for(L"xin chào Tieng Viet", 9, 19));
//
// Like TestWindow, it belongs to the test's main thread and a DESKTOP test.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/unique_win.h"
#include "testkit/editwin_messages.h"
#include "testkit/testkit.h"

namespace mirtel::testkit {

// A selection as EM_GETSEL gives it: UTF-16 positions, start <= end; the caret
// sits at one end.
struct EditSelection {
    DWORD start = 0;
    DWORD end = 0;
    friend bool operator==(const EditSelection&, const EditSelection&) = default;
};

class EditWindow {
  public:
    EditWindow() = default;
    ~EditWindow();
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;

    // Starts the window and gives it X input focus and Win32 focus.
    ::testing::AssertionResult open();
    ::testing::AssertionResult focus();

    HWND edit() const { return edit_; }
    std::wstring text() const;
    EditSelection selection() const;
    void set_text(std::wstring_view text);
    // Selects [start, end); the caret goes to `end` (start > end puts it at start).
    void select(DWORD start, DWORD end);
    // Waits until text and selection are these; the failure shows both.
    ::testing::AssertionResult wait_for(std::wstring_view text, DWORD start, DWORD end,
                                        Millis timeout = kWaitTimeout) const;

  private:
    LRESULT ask(HWND to, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
    void close();

    UniqueHandle process_;
    HWND top_ = nullptr;
    HWND edit_ = nullptr;
    std::wstring title_;
};

}  // namespace mirtel::testkit
