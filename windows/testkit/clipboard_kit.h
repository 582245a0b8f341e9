#pragma once
// Clipboard helpers for desktop tests: put formats on the clipboard and read them
// all back, byte for byte, with the test's own calls (not the agent's), so that a
// test of the agent's clipboard code checks it against an independent reading.
// Each call opens and closes the clipboard itself, waiting while it is busy.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mirtel::testkit {

struct ClipFormat {
    UINT format = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const ClipFormat&, const ClipFormat&) = default;
};

// A registered format of the test's own ("Mirtel.Test.Format").
UINT test_clipboard_format();
// The bytes of text as CF_UNICODETEXT (UTF-16 with its NUL).
std::vector<std::uint8_t> unicode_text_bytes(std::wstring_view text);
// Empties the clipboard and puts these formats, in order.
::testing::AssertionResult put_clipboard(const std::vector<ClipFormat>& formats);
// The formats now on the clipboard whose data is a memory block, in listed order;
// `only` keeps just those formats (all when empty).
std::vector<ClipFormat> read_clipboard(const std::vector<UINT>& only = {});
// Holds the clipboard open from another thread until the guard goes, so that every
// OpenClipboard elsewhere fails meanwhile.
class ClipboardHolder {
  public:
    ClipboardHolder();
    ~ClipboardHolder();
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;
    bool holding() const { return holding_; }

  private:
    std::promise<void> release_;
    std::thread thread_;
    bool holding_ = false;
};

}  // namespace mirtel::testkit
