// The desktop as the hook's decisions see it: one seam for every question the
// road asks of Windows and every call its act step makes. Win32 in the agent, a
// fake in the tests (one that can fail or half-succeed a send).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hookcore/caret.h"
#include "hookcore/command_list.h"
#include "hookcore/inject.h"
#include "hookcore/keys.h"

namespace mirtel {

// A window handle as a number; 0 is no window.
using WindowId = std::uintptr_t;

// A hotkey as registered: modifier bits (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) and a
// virtual key.
struct Hotkey {
    std::uint32_t modifiers = 0;
    std::uint16_t vk = 0;
};

// Every call is quick and never waits for another thread. Not thread-safe: used
// on the hook thread only.
class Desk {
  public:
    virtual ~Desk() = default;
    // The key is held now (GetAsyncKeyState).
    virtual bool key_down_now(std::uint16_t vk) = 0;
    virtual bool caps_lock_on() = 0;
    // The keyboard as vk_to_input needs it, in one call. With Ctrl, Alt or Win held
    // every key is a word break, so Shift and Caps Lock are asked only when they matter.
    virtual KeyboardState keyboard_state() {
        KeyboardState k{};
        k.ctrl = key_down_now(vk::Control);
        k.alt = !k.ctrl && key_down_now(vk::Menu);
        k.win = !k.ctrl && !k.alt && (key_down_now(vk::LWin) || key_down_now(vk::RWin));
        if (k.ctrl || k.alt || k.win) return k;
        k.shift = key_down_now(vk::Shift);
        k.caps_lock = caps_lock_on();
        return k;
    }
    virtual WindowId foreground_window() = 0;
    virtual std::uint32_t window_process(WindowId window) = 0;
    virtual bool is_fullscreen_window(WindowId window) = 0;
    virtual bool focused_password_edit(WindowId window) = 0;
    virtual std::string process_image_name(WindowId window) = 0;
    // Sends the events in one call, tagged MIRT; returns how many went out.
    virtual std::size_t send_input(std::span<const KeyEvent> events) = 0;
    // Posts a message to the AI bar thread (only called while a bar thread is published).
    virtual void post_to_bar(std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) = 0;
    // Hotkey registration on the hook thread's queue.
    virtual void unregister_hotkey(int id) = 0;
    virtual bool register_hotkey(int id, Hotkey hotkey) = 0;
    // A report for standard error and the diagnostics log.
    virtual void report(std::string_view text) = 0;

    // The suggestion popup and the caret worker. Desks without a popup show nothing.
    // Shows or redraws the rows; a position with from_caret 2 keeps the popup where
    // it is (a hidden popup stays hidden).
    virtual void show_command_popup(std::span<const CommandRow> /*rows*/, std::size_t /*selected*/,
                                    CaretPos /*pos*/) {}
    virtual void hide_command_popup() {}
    virtual bool command_popup_visible() { return false; }
    // Asks the caret worker for the window's caret; the answer comes as WM_HOOK_CARET.
    virtual void request_caret(WindowId /*window*/, std::uint32_t /*id*/) {}
    // Makes sure the caret worker runs, without asking anything.
    virtual void start_caret_worker() {}
};

}  // namespace mirtel
