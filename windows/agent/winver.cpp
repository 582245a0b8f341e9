/*
 * Reads three values of one registry key and passes them to windows_version_text, which words the
 * line. A value that cannot be read is no error here: the number stays absent and a string becomes
 * empty.
 */
#include "agent/winver.h"

#include <optional>

#include "config/version_text.h"
#include "core/unicode.h"

namespace mirtel {

namespace {

// Version strings are short; one that does not fit is not a version string.
constexpr DWORD VERSION_TEXT_UNITS = 64;

std::string read_short_string(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    wchar_t buffer[VERSION_TEXT_UNITS] = {};
    DWORD bytes = sizeof buffer;
    // A string too long for the buffer fails here just as a missing value or one of another type
    // does.
    if (::RegGetValueW(root, subkey, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
        return {};
    // The size covers the terminating null too: "22631" comes back as 12 bytes, six units.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(buffer),
                                    bytes / sizeof(wchar_t));
    return utf16_to_utf8_lossy(until_nul(units));
}

}  // namespace

std::string windows_version_at(HKEY root, const wchar_t* subkey) {
    std::optional<std::uint32_t> ubr;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (::RegGetValueW(root, subkey, L"UBR", RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
        ERROR_SUCCESS) {
        ubr = value;
    }
    const std::string build = read_short_string(root, subkey, L"CurrentBuild");
    const std::string display = read_short_string(root, subkey, L"DisplayVersion");
    return windows_version_text(ubr, build, display);
}

std::string windows_version() {
    return windows_version_at(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
}

}  // namespace mirtel
