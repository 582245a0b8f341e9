#pragma once
// The test side of the fake Word (winword.exe, see messages.h): starts it over a
// document and reads back what the agent did to it.
//
//     mirtel::testkit::FakeWord word;
//     ASSERT_TRUE(word.open(L"Xin chao ban\r", 0, 13));
//     ... replace_selection(word.frame(), ...) ...
//     EXPECT_THAT(word.calls(), Contains("Range.Text.put 4 8 \"chào\""));
//     EXPECT_EQ(word.document(), L"Xin chào ban\r");
//
// Like EditWindow it belongs to the test's main thread and a DESKTOP test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_win.h"
#include "testkit/testkit.h"

namespace mirtel::testkit {

struct FakeWordOptions {
    std::vector<std::string> fail;  // "Name" or "Name#n", as model.h's add_failure
    bool document_window = true;    // false: an edit control in place of "_WwG"
};

class FakeWord {
  public:
    FakeWord() = default;
    ~FakeWord();
    FakeWord(const FakeWord&) = delete;
    FakeWord& operator=(const FakeWord&) = delete;

    // Starts the program over the markup (model.h) with the selection [start, end),
    // and focuses it.
    ::testing::AssertionResult open(std::wstring_view markup, long start, long end,
                                    const FakeWordOptions& options = {});
    ::testing::AssertionResult focus();

    HWND frame() const { return frame_; }
    // The edit control of a program started without its document window.
    HWND edit() const;
    // The record so far, one call or key per line.
    std::vector<std::string> calls() const;
    // The calls from the first WM_GETOBJECT on; keys left out.
    std::vector<std::string> object_calls() const;
    std::wstring document() const;
    std::pair<long, long> selection() const;
    // Waits until the record holds a line equal to `line`.
    ::testing::AssertionResult wait_for_call(std::string_view line,
                                             Millis timeout = kWaitTimeout) const;

  private:
    std::string read(const wchar_t* name) const;
    void close();

    UniqueHandle process_;
    HWND frame_ = nullptr;
    std::wstring title_;
    std::wstring folder_;
};

}  // namespace mirtel::testkit
