// The hook thread: the one thread that sees the user's keys.
//
// It owns the HookState (thread-local), the message-only window `Mirtel.Agent`,
// the low-level keyboard and mouse hooks, the foreground WinEvent hook and a 5 s
// thread timer that renews the hooks while another process is in front. A
// renewal installs the new hooks before it removes the old ones, so no key goes
// by unhooked; an event that meanwhile comes through both is recognised as the
// same event the second time (hookcore/repeat.h) and passed. Other
// threads reach it only by posting thread messages to HOOK_THREAD_ID:
//   WM_HOOK_CONFIG    apply every LoadedConfig waiting in the configuration channel
//   WM_HOOK_TOGGLE    reset the word and toggle Vietnamese/English
//   WM_HOOK_RESET     reset the word (after a paste or undo the agent performed)
//   WM_HOOK_SETTINGS  open the settings (posted to the window, also from unelevated processes)
//   WM_HOOK_CARET     show the suggestion list at the caret
//   WM_QUIT           end the loop
// Every hook procedure and labelled handler catches everything: a failing key is
// passed on to the application, a failing handler is reported and the loop goes on.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "agent/win_error.h"
#include "config/loaded.h"
#include "config/watcher.h"
#include "hookcore/channel.h"
#include "hookcore/inject.h"
#include "hookcore/messages.h"
#include "hookcore/road.h"
#include "hookcore/state.h"
#include "platform/result.h"

namespace mirtel {

static_assert(WM_APP_BASE == WM_APP);

inline constexpr std::string_view AGENT_WINDOW_CLASS = "Mirtel.Agent";

// What the start-up moves into the hook thread.
struct HookThreadArgs {
    ConfigReceiver config_receiver;  // each value comes with a WM_HOOK_CONFIG post
    std::function<void()> app;       // asks the application to exit
    LoadedConfig loaded;
    std::function<void(bool)> on_toggle;  // called on the toggle-notice thread
    std::function<void()> open_settings;
    bool stats = false;
    // The AI hotkey's action while no AI bar thread runs: the AI popup's menu.
    std::function<void()> open_ai_menu;
};

// A Windows error as an HRESULT made from the last error.

// Thread body: runs the hook thread, reports a failure, then asks the
// application to exit.
void compat_thread(HookThreadArgs args);

// How often the hooks are renewed while another process is in front; tests and
// the benchmark renew more often, and are told of each renewal.
struct HookRenewal {
    std::chrono::milliseconds interval{5000};
    std::function<void()> renewed;  // on the hook thread, after each renewal
};

// Runs the hook thread until WM_QUIT; fails when the window or the hooks cannot be set up.
Status<WinError> run_hook_thread(ConfigReceiver config_receiver, LoadedConfig loaded,
                                 std::function<void(bool)> on_toggle,
                                 std::function<void()> open_settings, bool stats,
                                 HookRenewal renewal = {}, std::function<void()> open_ai_menu = {});

// The configurations the hook thread has taken from the channel and handled
// (applied, or dropped after a reported failure), counted so that a sender can
// wait until the one it sent is in force: a reply to a sent message proves
// nothing, as sent messages overtake posted ones.
extern std::atomic<std::uint64_t> CONFIGS_APPLIED;

LRESULT CALLBACK hook_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI console_ctrl_handler(DWORD control);
void CALLBACK foreground_event_proc(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                    LONG child, DWORD thread, DWORD time);

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam);

// Asks the hook thread to toggle; nothing while it has not started.
void post_toggle();

// Thread body: prints and forwards each Vietnamese/English change in order.
void toggle_notice_thread(std::shared_ptr<Channel<bool>> receiver,
                          std::function<void(bool)> on_toggle);

// Types an edit with one SendInput call; returns how many events went out of how many.
struct SendCount {
    std::size_t sent = 0;
    std::size_t total = 0;
};
SendCount inject_text(std::uint64_t backspaces, std::u32string_view text, KeyWord key,
                      bool fix_autocomplete);

// Presses and releases keys in order with one SendInput call. Any thread.
SendCount send_keys(std::span<const KeyStroke> keys);

// Sends prepared events tagged MIRT in one SendInput call; returns how many went out.
std::size_t send_events(std::span<const KeyEvent> events);

}  // namespace mirtel
