// The hook thread's state and the road of one key through it.
//
// Decode, decide, act: the Windows glue copies each hook event into a KeyInput,
// the road below decides what the key means for the HookState, and every question
// to the desktop (key states, the window in front, SendInput) goes through the
// Desk seam, which is Win32 in the agent and a fake in the tests. Only the hook
// thread touches a HookState; other threads post it messages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/loaded.h"
#include "core/engine.h"
#include "core/macros.h"
#include "core/options.h"
#include "hookcore/channel.h"
#include "hookcore/inject.h"
#include "hookcore/keys.h"

namespace mirtel {

// A window handle as a number; 0 is no window.
using WindowId = std::uintptr_t;

// Process-wide values read by the hooks and written elsewhere.
// The hook thread's id, set once when the thread starts; 0 before.
extern std::atomic<std::uint32_t> HOOK_THREAD_ID;
// The process of a focused password field found by the password-field watcher; 0 for none.
extern std::atomic<std::uint32_t> PASSWORD_PID;
// The AI bar thread's id (0 while there is no bar, so nothing is posted to it)
// and whether the bar shows anything.
extern std::atomic<std::uint32_t> BAR_THREAD_ID;
extern std::atomic<bool> BAR_ARMED;

// Hotkey ids of the selection hotkeys and the AI hotkey.
inline constexpr int HOTKEY_REMOVE_DIACRITICS = 0x4D00;
inline constexpr int HOTKEY_CHANGE_CASE = 0x4D01;
inline constexpr int HOTKEY_CONVERT_CHARSET = 0x4D02;
inline constexpr int HOTKEY_AI = 0x4D80;

// The hotkey texts whose registration failed at the last configuration applied.
struct BusyShortcuts {
    std::mutex mutex;
    std::vector<std::string> texts;  // guarded by mutex
};
extern BusyShortcuts BUSY_SHORTCUTS;

// Low-level hook flags (KBDLLHOOKSTRUCT.flags).
inline constexpr std::uint32_t HOOK_FLAG_EXTENDED = 0x01;
inline constexpr std::uint32_t HOOK_FLAG_INJECTED = 0x10;

// One keyboard hook event, copied out of the system's structure.
struct KeyInput {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    std::uint64_t extra = 0;  // dwExtraInfo
    bool down = false;        // WM_KEYDOWN or WM_SYSKEYDOWN
};

enum class Verdict : std::uint8_t { Pass, Swallow };
std::string_view verdict_name(Verdict verdict);

// Mouse events the mouse hook cares about.
enum class MouseEvent : std::uint8_t {
    LeftDown,
    LeftUp,
    RightDown,
    MiddleDown,
    Wheel,
    HorizontalWheel,
    Other
};

// A hotkey as registered: modifier bits (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) and a
// virtual key.
struct Hotkey {
    std::uint32_t modifiers = 0;
    std::uint16_t vk = 0;
};

// What the road asks of the desktop. Every call is quick and never waits for
// another thread. Not thread-safe: used on the hook thread only.
class Desk {
  public:
    virtual ~Desk() = default;
    // The key is held now (GetAsyncKeyState).
    virtual bool key_down_now(std::uint16_t vk) = 0;
    virtual bool caps_lock_on() = 0;
    virtual WindowId foreground_window() = 0;
    virtual std::uint32_t window_process(WindowId window) = 0;
    virtual bool is_fullscreen_window(WindowId window) = 0;
    virtual bool focused_password_edit(WindowId window) = 0;
    virtual std::string process_image_name(WindowId window) = 0;
    // Sends the events in one call, tagged MIRT; returns how many went out.
    virtual std::size_t send_input(std::span<const KeyEvent> events) = 0;
    // Posts a message to the AI bar thread (only called while BAR_THREAD_ID is set).
    virtual void post_to_bar(std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) = 0;
    // Hotkey registration on the hook thread's queue.
    virtual void unregister_hotkey(int id) = 0;
    virtual bool register_hotkey(int id, Hotkey hotkey) = 0;
    // A report for standard error and the diagnostics log.
    virtual void report(std::string_view text) = 0;
};

// Messages to the AI bar thread.
inline constexpr std::uint32_t WM_APP_BASE = 0x8000;
inline constexpr std::uint32_t WM_BAR_LBUTTONDOWN = WM_APP_BASE + 20;
inline constexpr std::uint32_t WM_BAR_LBUTTONUP = WM_APP_BASE + 21;
inline constexpr std::uint32_t WM_BAR_KEYDOWN = WM_APP_BASE + 22;
inline constexpr std::uint32_t WM_BAR_OTHER_INPUT = WM_APP_BASE + 23;

// Parses a hotkey text; empty until the selection hotkeys exist, and then no
// hotkey is registered (so none is taken from other programs for nothing).
using HotkeyParser = std::function<std::optional<Hotkey>(std::string_view)>;

// Executables that complete words by themselves, where the autocomplete fix is on by default.
inline constexpr std::string_view AUTOCOMPLETE_APPS[] = {"chrome.exe",  "msedge.exe", "firefox.exe",
                                                         "brave.exe",   "opera.exe",  "vivaldi.exe",
                                                         "browser.exe", "excel.exe",  "et.exe"};

struct HookState {
    std::shared_ptr<Channel<bool>> notice_sender;  // to the toggle-notice thread
    Engine engine;
    Config config;              // the effective configuration last applied
    std::string fg_exe;         // lower-cased executable of fg_window, empty when unreadable
    WindowId fg_window = 0;     // the foreground window last handled
    std::int32_t trigger = -1;  // suggestion trigger code point; -1 while suggestions are off
    std::shared_ptr<const MacroTable> macro_table;
    std::shared_ptr<const MacroMap> app_macros;
    std::vector<std::chrono::nanoseconds> samples;  // --stats: time per key handled by the engine
    std::uint64_t edits = 0;
    bool stats = false;
    bool vietnamese = true;
    bool enabled = true;
    bool fix_autocomplete = false;
    Charset charset = Charset::Unicode;
    std::uint8_t toggle_mode = 0;  // 0 Ctrl+Shift, 1 Alt+Z
    bool ctrl_down = false, shift_down = false, alt_down = false, win_down = false;
    bool chord_armed = false, chord_spoiled = false;
    bool z_swallow = false, z_down = false;
    bool active = false;  // the previous key reached the engine; a change resets the word

    HotkeyParser parse_hotkey;
    std::vector<KeyEvent> plan_;  // reused event buffer, so a key allocates nothing

    // Applies a newly loaded configuration, registers the hotkeys and recomputes
    // the values of the application in front.
    void apply_config(const LoadedConfig& loaded, Desk& desk);
    // Recomputes the per-application values for a new foreground window.
    void on_foreground_change(Desk& desk, WindowId window);
    // Flips Vietnamese/English and tells the notice thread.
    void toggle_vietnamese();
    // Closes the suggestion list (none is shown yet).
    void close_command_list() {}
};

// The macro map in force for an executable: the global entries, with those of the
// executable's own section laid over them.
std::shared_ptr<const MacroMap> macro_map_for(const std::shared_ptr<const MacroTable>& table,
                                              std::string_view exe);

// The whole road of one keyboard event; Pass lets it through to the application.
Verdict keyboard_road(HookState& state, const KeyInput& key, Desk& desk);

// The mouse hook's work: a click ends the word and spoils a Ctrl+Shift chord.
// `inside_popup` tells a button press on the suggestion popup, which passes untouched.
void mouse_road(HookState& state, MouseEvent event, std::int32_t x, std::int32_t y,
                std::uint32_t time, bool inside_popup, Desk& desk);

// The edit in characters of the output set: the deleted tail of the old word and
// the new code points, both encoded. Composite Unicode and VNI-Windows can need two
// characters for one engine character, so the backspace count is converted too.
struct EncodedEdit {
    std::uint64_t backspaces = 0;
    std::u32string text;
};
EncodedEdit encode_edit(Charset charset, const WordBuf& old_word, std::uint64_t backspaces,
                        std::u32string_view new_text);

// The latency report printed at the end with --stats.
std::string stats_report(std::vector<std::chrono::nanoseconds> samples, std::uint64_t edits);
// A duration in the compact human form: 850µs, 1.25ms.
std::string compact_duration(std::chrono::nanoseconds d);

}  // namespace mirtel
