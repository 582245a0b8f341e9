#include "agent/autostart.h"

#include <vector>

#include "config/run_value.h"
#include "core/unicode.h"
#include "platform/unique_win.h"

namespace mirtel {

namespace {

constexpr const wchar_t* RUN_KEY_W = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* RUN_NAME_W = L"Mirtel";
// Longest path Windows hands out, in UTF-16 units, with room for the NUL.
constexpr DWORD LONGEST_PATH_UNITS = 32768;

// wchar_t is 16 bits wide on Windows, so only the type changes. The view points into text and must
// not outlive it.
std::u16string_view as_u16(const std::wstring& text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

}  // namespace

Result<std::wstring, WinError> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fail(WinError::last());
        // A full buffer means the path may have been cut: try again with more room.
        if (n < buffer.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(n);
            return buffer;
        }
        // A buffer at the cap that is still full ends the loop with an error instead of a
        // shortened path.
        if (buffer.size() >= LONGEST_PATH_UNITS)
            return fail(WinError::from_win32(ERROR_INSUFFICIENT_BUFFER));
        // Doubles up to the cap: 260, 520 and so on to 16640, then 32768 instead of 33280.
        buffer.resize(buffer.size() * 2 > LONGEST_PATH_UNITS ? LONGEST_PATH_UNITS
                                                             : buffer.size() * 2);
    }
}

Status<WinError> write_run_value_at(HKEY root, const wchar_t* key, const wchar_t* name, bool on,
                                    const std::wstring& exe_path) {
    if (!on) {
        const LSTATUS status = ::RegDeleteKeyValueW(root, key, name);
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return Done{};
        return fail(WinError::from_win32(static_cast<DWORD>(status)));
    }
    HKEY opened = nullptr;
    // Opens but does not create the key, so turning on fails with the system's error when the key
    // is missing.
    LSTATUS status = ::RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &opened);
    if (status != ERROR_SUCCESS) return fail(WinError::from_win32(static_cast<DWORD>(status)));
    const UniqueKey run(opened);
    const std::u16string text =
        utf8_to_utf16(run_value_text(utf16_to_utf8_lossy(as_u16(exe_path))));
    // The registry wants bytes, closing NUL included: 10 units make 22.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    status = ::RegSetValueExW(run.get(), name, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (status != ERROR_SUCCESS) return fail(WinError::from_win32(static_cast<DWORD>(status)));
    return Done{};
}

Status<WinError> write_run_value(bool on) {
    std::wstring exe;
    if (on) {
        auto path = current_executable_path();
        if (!path) return fail(path.error());
        exe = std::move(path.value());
    }
    return write_run_value_at(HKEY_CURRENT_USER, RUN_KEY_W, RUN_NAME_W, on, exe);
}

bool run_value_exists_at(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD bytes = 0;
    // Without a data buffer the call only checks that the value exists and is a string.
    return ::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
           ERROR_SUCCESS;
}

bool run_value_exists() { return run_value_exists_at(HKEY_CURRENT_USER, RUN_KEY_W, RUN_NAME_W); }

std::optional<std::string> read_run_value_at(HKEY root, const wchar_t* key, const wchar_t* name) {
    std::vector<wchar_t> buffer(1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Going in, the room in bytes; coming out, the size used or needed. It is set again each
        // round because the call overwrites it.
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status =
            ::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            // The value grew or is longer than the buffer: take the size it asks for.
            buffer.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        const std::u16string_view units(reinterpret_cast<const char16_t*>(buffer.data()),
                                        bytes / sizeof(wchar_t));
        // bytes includes the closing NUL, which until_nul() cuts off before the conversion.
        return utf16_to_utf8(until_nul(units));
    }
    return std::nullopt;
}

std::optional<std::string> read_run_value() {
    return read_run_value_at(HKEY_CURRENT_USER, RUN_KEY_W, RUN_NAME_W);
}

}  // namespace mirtel
