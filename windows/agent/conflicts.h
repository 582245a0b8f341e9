// Conflict detection and fixes on Windows: the process snapshot, the registry
// reads, ending an input method's processes and opening the Settings app. The
// decisions are in traycore/conflicts.h; this is the glue behind its seams.
// Every call here blocks briefly: not on the hook thread.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "traycore/conflicts.h"

namespace mirtel {

// Every process of a Toolhelp snapshot, in its order; empty when none can be taken.
std::vector<ProcessEntry> running_processes();

// The value names of a key, from index 0 up. A name too long for the 256-unit
// buffer is skipped, not taken for the end of the list. Empty when the key
// cannot be opened.
std::vector<std::string> registry_value_names(HKEY root, std::string_view key);
// A REG_DWORD value; nothing when missing or of another type.
std::optional<std::uint32_t> registry_dword(HKEY root, std::string_view key,
                                            std::string_view value);

// The current user's processes and registry, read for a scan.
ScanInput read_scan_input();
// The scan of the running system.
std::vector<Conflict> find_conflicts();

// Ends one process of an input method with exit code 0, but only when it runs in
// the agent's own Windows session and its image, read again on the opened handle,
// is still `exe` (compared without ASCII case): an id may have been reused since
// the snapshot. False when it could not be opened, failed those checks or refused.
bool end_ime_process(const ProcessEntry& process, std::string_view exe);

// Starts <Windows folder>\explorer.exe with the address, by its full path, and does
// not wait. "Đã mở trang Cài đặt của Windows." or the system's failure text.
Result<std::string, std::string> open_windows_settings(std::string_view address);

// The real seams: the scan, the processes, the fixes, 5 s and 300 ms waits, reports
// to standard error and the log; events and the settings window through the shell.
ConflictSeams system_conflict_seams(std::function<void(std::string_view event)> emit_to_settings,
                                    std::function<void()> open_settings_window);

}  // namespace mirtel
