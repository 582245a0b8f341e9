// Conflicts with other Vietnamese input methods and Windows' typing aids: what a
// scan found, their ids and texts for the settings page, the watcher's passes and
// the fixes. Pure over seams: the Win32 glue (agent/conflicts.h) reads the process
// list and the registry into a ScanInput and ends processes and opens the Settings
// app behind ConflictSeams; the tests give fakes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace mirtel {

struct Conflict {
    // A process of a known input method runs.
    struct Ime {
        std::string exe;   // the executable name of KNOWN_IMES
        std::string name;  // its display name
        friend bool operator==(const Ime&, const Ime&) = default;
    };
    // An extra Vietnamese keyboard: a value name of the Vietnamese language profile.
    struct Keyboard {
        std::string value;
        friend bool operator==(const Keyboard&, const Keyboard&) = default;
    };
    // Windows' text suggestions for hardware keyboards are on.
    struct TextSuggestions {
        friend bool operator==(const TextSuggestions&, const TextSuggestions&) = default;
    };
    // Windows' autocorrection for hardware keyboards is on.
    struct Autocorrect {
        friend bool operator==(const Autocorrect&, const Autocorrect&) = default;
    };

    std::variant<Ime, Keyboard, TextSuggestions, Autocorrect> kind;
    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct KnownIme {
    std::string_view exe;
    std::string_view name;
};
inline constexpr std::array<KnownIme, 9> KNOWN_IMES = {{
    {"unikeynt.exe", "Unikey"},
    {"unikey.exe", "Unikey"},
    {"evkey64.exe", "EVKey"},
    {"evkey32.exe", "EVKey"},
    {"evkey.exe", "EVKey"},
    {"openkey64.exe", "OpenKey"},
    {"openkey32.exe", "OpenKey"},
    {"openkey.exe", "OpenKey"},
    {"gotiengviet.exe", "GoTiengViet"},
}};

// Registry places, all under HKEY_CURRENT_USER.
inline constexpr std::string_view VI_PROFILE_KEY = "Control Panel\\International\\User Profile\\vi";
inline constexpr std::string_view VI_VN_PROFILE_KEY =
    "Control Panel\\International\\User Profile\\vi-VN";
inline constexpr std::string_view INPUT_SETTINGS_KEY = "Software\\Microsoft\\Input\\Settings";
inline constexpr std::string_view TEXT_PREDICTION_VALUE = "EnableHwkbTextPrediction";
inline constexpr std::string_view AUTOCORRECTION_VALUE = "EnableHwkbAutocorrection";
// The one Vietnamese profile that is never a conflict.
inline constexpr std::string_view EXCLUDED_PROFILE = "{C8F179F2-205A-4F18-AB66-6C6C3662E970}";

// Settings app pages the fixes open.
inline constexpr std::string_view TYPING_SETTINGS = "ms-settings:devicestyping";
inline constexpr std::string_view LANGUAGE_SETTINGS = "ms-settings:regionlanguage";

// What a scan reads; what cannot be read is empty or absent.
struct ScanInput {
    std::vector<std::string> process_names;
    std::vector<std::string> vi_values;            // value names under VI_PROFILE_KEY
    std::vector<std::string> vi_vn_values;         // value names under VI_VN_PROFILE_KEY
    std::optional<std::uint32_t> text_prediction;  // present only when read as a DWORD
    std::optional<std::uint32_t> autocorrection;
};

// Input methods in table order, one per row however many processes run.
std::vector<Conflict> find_ime_conflicts(const std::vector<std::string>& process_names);
// Names beginning "042A:" or "042a:", without the excluded profile, in order.
std::vector<Conflict> find_keyboard_conflicts(const std::vector<std::string>& value_names);
// Input methods, keyboards (vi, then vi-VN), text suggestions, autocorrection.
std::vector<Conflict> find_conflicts(const ScanInput& input);

// "ime:<exe>", "keyboard:<value>", "suggestions", "autocorrect".
std::string conflict_id(const Conflict& conflict);

struct ConflictView {
    std::string id;
    std::string title;
    std::string detail;
    std::string action;  // the button's label
    friend bool operator==(const ConflictView&, const ConflictView&) = default;
};
ConflictView describe_conflict(const Conflict& conflict);
// {"id", "title", "detail", "action"}, in this order.
nlohmann::ordered_json view_json(const ConflictView& view);

// The stored list the page reads; replaced only by set_conflicts.
struct Conflicts {
    std::mutex mutex;
    std::vector<Conflict> list;  // guarded by mutex
};

// One running process as the snapshot lists it.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe;  // the executable file name
};

// Everything the watcher and the fixes do outside their own state.
struct ConflictSeams {
    std::function<std::vector<Conflict>()> scan;  // find_conflicts over the system
    std::function<std::vector<ProcessEntry>()> processes;
    // Ends one process of the agent's own session whose image is still `exe`;
    // false when it could not be opened, was another program or refused to end.
    std::function<bool(const ProcessEntry& process, std::string_view exe)> terminate;
    // Starts the Settings app at an address: the user's message or the system's
    // failure text.
    std::function<Result<std::string, std::string>(std::string_view address)> open_windows_settings;
    std::function<void(std::string_view event)> emit_to_settings;
    std::function<void()> open_settings_window;
    // A line for standard error and the diagnostics log.
    std::function<void(std::string_view line)> report;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Stores the list and emits "conflicts-changed" (while the lock is held) when it
// differs from the stored one; true when it did.
bool set_conflicts(Conflicts& conflicts, std::vector<Conflict> list, const ConflictSeams& seams);

// The watcher's memory between passes: the ids of the last completed pass, in order.
struct WatcherMemory {
    std::vector<std::string> ids;
};

// One pass: scan, report each new conflict ("Xung đột: <title>"), store, and open
// the settings window when anything was new. A failure in the pass is reported as
// "Lỗi trong tìm xung đột; tiếp tục." and leaves the memory as it was.
void conflict_watcher_pass(Conflicts& conflicts, WatcherMemory& memory, const ConflictSeams& seams);

inline constexpr std::chrono::milliseconds CONFLICT_WATCH_INTERVAL{5000};

// Thread body: one pass at once, then one after each 5 s sleep, until `stop`.
void conflict_watcher(Conflicts& conflicts, ConflictSeams seams, const std::atomic<bool>& stop);

// The command bodies of the settings page. get_conflicts replies the stored list
// (it never scans); fix_conflict scans, acts on the conflict with that id, waits
// 300 ms, scans again and stores the result. Not on the hook thread: it blocks.
Result<nlohmann::ordered_json, std::string> get_conflicts(Conflicts& conflicts);
Result<nlohmann::ordered_json, std::string> fix_conflict(Conflicts& conflicts,
                                                         const ConflictSeams& seams,
                                                         std::string_view id);

inline constexpr std::chrono::milliseconds FIX_SETTLE{300};

}  // namespace mirtel
