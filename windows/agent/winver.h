// The running Windows release as one line of text, for the diagnostics log's
// opening line, the settings page and feedback reports. Never fails.
#pragma once

#include <windows.h>

#include <string>

namespace mirtel {

// From HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
std::string windows_version();

// The same from any key holding the values UBR, CurrentBuild and DisplayVersion.
std::string windows_version_at(HKEY root, const wchar_t* subkey);

}  // namespace mirtel
