#include "agent/conflicts.h"

#include <tlhelp32.h>

#include <thread>

#include "agent/win_error.h"
#include "config/loaded.h"
#include "core/unicode.h"
#include "platform/unique_win.h"
#include "windows/agent/wide.h"

namespace mirtel {

namespace {

// `count` is an upper bound: the text ends at the first NUL, so a whole fixed buffer and an exact
// length both work. The cast relies on wchar_t being 16 bits wide on Windows.
std::string narrow(const wchar_t* units, std::size_t count) {
    return utf16_to_utf8_lossy(
        until_nul(std::u16string_view(reinterpret_cast<const char16_t*>(units), count)));
}

// Changes A to Z only, whatever the locale: 'K' is 75 - 65 + 97 = 107, 'k'. The bytes of a
// non-ASCII UTF-8 character pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folding never changes the byte count, so unequal sizes settle it at once. "UniKey.exe" equals
// "unikey.exe", while accented letters must match byte for byte.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

std::vector<ProcessEntry> running_processes() {
    std::vector<ProcessEntry> out;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand, and the list would then come out
    // empty.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        out.push_back({.pid = entry.th32ProcessID,
                       .exe = narrow(entry.szExeFile, std::size(entry.szExeFile))});
    }
    return out;
}

std::vector<std::string> registry_value_names(HKEY root, std::string_view key) {
    std::vector<std::string> out;
    UniqueKey opened;
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, wide(key).c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return out;
    opened.reset(raw);
    // The index advances in the loop header, so the `continue` below moves past a long name
    // instead of asking for it again.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set anew for each name: the call takes the capacity here and overwrites it with the
        // length found. Left alone after the 13 units of "042A:0000042A", it would offer the next
        // name room for 13.
        DWORD length = std::size(name);
        const LSTATUS status =
            RegEnumValueW(opened.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;  // a name over 255 units: not ours
        if (status != ERROR_SUCCESS) break;       // the end, or the key went away
        out.push_back(narrow(name, length));
    }
    return out;
}

std::optional<std::uint32_t> registry_dword(HKEY root, std::string_view key,
                                            std::string_view value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueW(root, wide(key).c_str(), wide(value).c_str(), RRF_RT_REG_DWORD, nullptr, &data,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    // A stored 0 comes back as a value holding 0, distinct from the empty result of a missing
    // value.
    return data;
}

ScanInput read_scan_input() {
    ScanInput input;
    for (ProcessEntry& p : running_processes()) input.process_names.push_back(std::move(p.exe));
    input.vi_values = registry_value_names(HKEY_CURRENT_USER, VI_PROFILE_KEY);
    input.vi_vn_values = registry_value_names(HKEY_CURRENT_USER, VI_VN_PROFILE_KEY);
    input.text_prediction =
        registry_dword(HKEY_CURRENT_USER, INPUT_SETTINGS_KEY, TEXT_PREDICTION_VALUE);
    input.autocorrection =
        registry_dword(HKEY_CURRENT_USER, INPUT_SETTINGS_KEY, AUTOCORRECTION_VALUE);
    return input;
}

std::vector<Conflict> find_conflicts() { return find_conflicts(read_scan_input()); }

bool end_ime_process(const ProcessEntry& process, std::string_view exe) {
    // Opened before any check, so that the checks and the ending concern the same process. The
    // query right serves the image name, the terminate right the last step.
    UniqueHandle handle(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.pid));
    if (!handle) return false;
    // The open handle pins the id: from here on it names this process only.
    DWORD own_session = 0;
    DWORD its_session = 0;
    // A session that cannot be read counts as a foreign one, so the process is left alone.
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session) ||
        !ProcessIdToSessionId(process.pid, &its_session) || own_session != its_session)
        return false;
    wchar_t image[MAX_PATH * 4];
    DWORD length = std::size(image);
    if (!QueryFullProcessImageNameW(handle.get(), 0, image, &length)) return false;
    std::wstring_view path(image, length);
    // Keeps what follows the last separator: "C:\Apps\UniKey.exe" gives "UniKey.exe". A path
    // without one is compared whole.
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos) path.remove_prefix(slash + 1);
    if (!equal_ascii_nocase(narrow(path.data(), path.size()), exe)) return false;
    // TerminateProcess does not wait: true means the request was accepted, and the process may
    // still be in the list for a moment.
    return TerminateProcess(handle.get(), 0) != FALSE;
}

Result<std::string, std::string> open_windows_settings(std::string_view address) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, std::size(folder));
    // 0 is a failure; a length of the buffer's size or more is the room needed, and the buffer
    // then holds no usable path.
    if (length == 0 || length >= std::size(folder)) return fail(WinError::last().text());
    // The full path, so that no explorer.exe planted elsewhere can run in its place.
    const std::wstring explorer = std::wstring(folder, length) + L"\\explorer.exe";
    // The quotes keep a folder with a space in one argument. The string is not const because
    // CreateProcessW may write into the command line.
    std::wstring command = L"\"" + explorer + L"\" " + wide(address);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return fail(WinError::last().text());
    // Owning both handles closes them on return; that does not end the started process.
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    return std::string("Đã mở trang Cài đặt của Windows.");
}

ConflictSeams system_conflict_seams(std::function<void(std::string_view event)> emit_to_settings,
                                    std::function<void()> open_settings_window) {
    return {
        .scan = [] { return find_conflicts(); },
        .processes = running_processes,
        .terminate = end_ime_process,
        .open_windows_settings = open_windows_settings,
        .emit_to_settings = std::move(emit_to_settings),
        .open_settings_window = std::move(open_settings_window),
        .report = [](std::string_view line) { report_warning(line); },
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
    };
}

}  // namespace mirtel
