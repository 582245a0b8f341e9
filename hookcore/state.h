// The hook thread's state: the HookState record, the per-application switching
// that keeps it current (apply_config, on_foreground_change) and the
// process-wide values around it. Only the hook thread touches a HookState; other
// threads post it messages. The road of one key through it is hookcore/road.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/loaded.h"
#include "core/engine.h"
#include "core/macros.h"
#include "core/options.h"
#include "hookcore/channel.h"
#include "hookcore/command_list.h"
#include "hookcore/desk.h"
#include "hookcore/inject.h"
#include "hookcore/keys.h"
#include "hookcore/letter_forms.h"
#include "hookcore/repeat.h"

namespace mirtel {

// Process-wide values read by the hook glue and written elsewhere. The road never
// reads them itself: the glue copies them into HookState::published for each event.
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

// The hotkey texts whose registration failed at the last configuration applied,
// written on the hook thread and read by the settings page's view.
struct BusyShortcuts {
    std::mutex mutex;
    std::vector<std::string> texts;  // guarded by mutex
};
extern BusyShortcuts BUSY_SHORTCUTS;

// Parses a hotkey text; the hook thread sets parse_hotkey (hookcore/hotkey.h). Left
// empty, no hotkey is registered.
using HotkeyParser = std::function<std::optional<Hotkey>(std::string_view)>;

// Executables that complete words by themselves, where the autocomplete fix is on by default.
inline constexpr std::string_view AUTOCOMPLETE_APPS[] = {"chrome.exe",  "msedge.exe", "firefox.exe",
                                                         "brave.exe",   "opera.exe",  "vivaldi.exe",
                                                         "browser.exe", "excel.exe",  "et.exe"};

// The process-wide values the road depends on, as the glue read them for this event.
struct Published {
    std::uint32_t password_pid = 0;  // PASSWORD_PID
    std::uint32_t bar_thread = 0;    // BAR_THREAD_ID
    bool bar_armed = false;          // BAR_ARMED
};
// The current values, read without a lock (other threads write them).
Published read_published();

struct HookState {
    std::shared_ptr<Channel<bool>> notice_sender;  // to the toggle-notice thread
    Engine engine;
    Config config;                    // the effective configuration last applied
    std::string fg_exe;               // lower-cased executable of fg_window, empty when unreadable
    WindowId fg_window = 0;           // the foreground window last handled
    CommandList commands;             // the macro suggestion tracker
    std::int32_t trigger = -1;        // suggestion trigger code point; -1 while suggestions are off
    std::uint32_t caret_request = 0;  // id of the last caret request sent
    std::shared_ptr<const MacroTable> macro_table;
    std::shared_ptr<const MacroMap> app_macros;
    std::vector<std::chrono::nanoseconds> samples;  // --stats: time per key handled by the engine
    std::uint64_t edits = 0;
    bool stats = false;
    bool vietnamese = true;
    bool enabled = true;
    bool fix_autocomplete = false;
    bool applied = false;  // a configuration was applied; until then none is "in force"
    Charset charset = Charset::Unicode;
    std::uint8_t toggle_mode = 0;  // 0 Ctrl+Shift, 1 Alt+Z
    bool ctrl_down = false, shift_down = false, alt_down = false, win_down = false;
    bool chord_armed = false, chord_spoiled = false;
    bool z_swallow = false, z_down = false;
    bool active = false;  // the previous key reached the engine; a change resets the word

    Published published;                     // refreshed by the glue before each event
    RepeatRecogniser<KeyStamp> key_repeats;  // watching after each renewal of the hooks
    RepeatRecogniser<MouseStamp> mouse_repeats;

    HotkeyParser parse_hotkey;
    std::vector<KeyEvent> plan_;  // reused event buffer, so a key allocates nothing
    // The word before the key; for Unicode only its count is kept (nothing else is read).
    WordBuf old_word_;
    // The letters' forms in `charset`; none for Unicode, the engine's own form.
    const LetterForms* letters_ = nullptr;
    Input last_input_ = Input::WordBreak;  // the engine input of the last key-down

    // Applies a newly loaded configuration, registers the hotkeys and recomputes
    // the values of the application in front. A configuration and macro table
    // equal to those in force change nothing: the word being typed survives a
    // reload that only touched the files.
    void apply_config(const LoadedConfig& loaded, Desk& desk);
    // Recomputes the per-application values for a new foreground window.
    void on_foreground_change(Desk& desk, WindowId window);
    // The hooks were renewed at `now` (the clock of the events' time stamps):
    // events delivered twice meanwhile are recognised for a while.
    void hooks_renewed(std::uint32_t now);
    // Flips Vietnamese/English and tells the notice thread.
    void toggle_vietnamese();
    // Resets the suggestion tracker at a boundary and hides the popup.
    void close_command_list(Desk& desk);
    // What a list key's action leaves for the key. Used: swallowed. Pass: on to the
    // application. Typed: the accepted macro's edit is planned in plan_ (the word
    // reset), for the caller to send and count as an edit.
    enum class ListResult : std::uint8_t { Used = 1, Pass = 2, Typed = 3 };
    ListResult apply_list_action(const ListAction& action, Desk& desk);
    // After track: hides the popup, or redraws it in place and asks for the caret.
    void update_command_popup(WindowId window, Desk& desk);
    // The caret worker's answer to `caret_request` arrived.
    void show_command_popup_at(CaretPos pos, Desk& desk);
    // A click on a row of the popup; sends the accepted macro.
    void pick_command(std::size_t row, Desk& desk);
};

// The configuration and macro table of `loaded` are those in force in `state`.
bool same_settings(const HookState& state, const LoadedConfig& loaded);

// The macro map in force for an executable: the global entries, with those of the
// executable's own section laid over them.
std::shared_ptr<const MacroMap> macro_map_for(const std::shared_ptr<const MacroTable>& table,
                                              std::string_view exe);

}  // namespace mirtel
