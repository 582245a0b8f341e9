// Starting the agent at sign-in: the value "Mirtel" under the current user's Run
// key, holding the quoted executable path and --background.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "agent/win_error.h"
#include "platform/result.h"

namespace mirtel {

// Writes the value for the running executable (on) or deletes it (off; a value or
// key that is already gone counts as success).
Status<WinError> write_run_value(bool on);

// Whether the value exists as a string (the tray's check mark).
bool run_value_exists();

// The whole value as text, however long; nothing when it is missing, not a string
// or not valid UTF-16.
std::optional<std::string> read_run_value();

// The full path of the running executable, never cut short.
Result<std::wstring, WinError> current_executable_path();

// The same operations on any key and value name, with the executable given.
Status<WinError> write_run_value_at(HKEY root, const wchar_t* key, const wchar_t* name, bool on,
                                    const std::wstring& exe_path);
bool run_value_exists_at(HKEY root, const wchar_t* key, const wchar_t* name);
std::optional<std::string> read_run_value_at(HKEY root, const wchar_t* key, const wchar_t* name);

}  // namespace mirtel
