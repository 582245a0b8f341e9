// A desk for tests and benchmarks: one notepad window in front, no key held, every
// send and registration succeeding, nothing recorded. Override what a test watches.
#pragma once

#include "hookcore/desk.h"

namespace mirtel {

class QuietDesk : public Desk {
  public:
    bool key_down_now(std::uint16_t) override { return false; }
    bool caps_lock_on() override { return false; }
    WindowId foreground_window() override { return 1; }
    std::uint32_t window_process(WindowId) override { return 1; }
    bool is_fullscreen_window(WindowId) override { return false; }
    bool focused_password_edit(WindowId) override { return false; }
    std::string process_image_name(WindowId) override { return "notepad.exe"; }
    std::size_t send_input(std::span<const KeyEvent> events) override { return events.size(); }
    void post_to_bar(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    void unregister_hotkey(int) override {}
    bool register_hotkey(int, Hotkey) override { return true; }
    void report(std::string_view) override {}
};

}  // namespace mirtel
