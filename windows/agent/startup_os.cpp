/*
 * Answers start-up's questions through Win32 calls and reports failures as empty results or false.
 * The longest path runs schtasks.exe with its streams on NUL, waits for it and passes its exit
 * code back. The handle of the instance mutex is the one thing kept between calls.
 */
#include "agent/startup_os.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "agent/compat/os.h"
#include "config/loaded.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

bool valid_handle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

std::wstring system_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    const UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    // When the buffer is too small the call returns the size it needs, so a result at or above the
    // buffer's size is a failure as well.
    if (n == 0 || n >= buffer.size()) return {};
    return {buffer.data(), n};
}

}  // namespace

bool WindowsStartupOs::is_elevated() { return mirtel::is_elevated(); }

std::optional<std::uint32_t> WindowsStartupOs::run_scheduled_task() {
    const std::wstring folder = system_folder();
    if (folder.empty()) return std::nullopt;
    const std::wstring exe = folder + L"\\schtasks.exe";
    // CreateProcessW may write into its command line, so this string has to be mutable.
    std::wstring command = L"\"" + exe + L"\" /Run /TN " + TASK_NAME;

    // The handle must be inheritable, or it could neither be listed for the child nor serve as its
    // streams.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr));
    if (!nul) return std::nullopt;
    // Only the NUL handle goes to the child.
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports how many bytes a list with one
    // attribute takes.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::nullopt;
    // The attribute list keeps a pointer to this variable, so it must live until the list is
    // deleted.
    HANDLE inherited = nul.get();
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  &inherited, sizeof(inherited), nullptr, nullptr);
    STARTUPINFOEXW si{};
    // The size of the extended structure goes here, matching EXTENDED_STARTUPINFO_PRESENT below.
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = nul.get();
    si.StartupInfo.hStdError = nul.get();
    si.lpAttributeList = attributes;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        listed && CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &si.StartupInfo, &pi);
    DeleteProcThreadAttributeList(attributes);
    if (!started) return std::nullopt;
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    if (WaitForSingleObject(process.get(), TASK_WAIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        return std::nullopt;
    }
    DWORD code = 1;
    if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

bool WindowsStartupOs::claim_single_instance() {
    mutex_.reset(CreateMutexW(nullptr, FALSE, INSTANCE_MUTEX));
    // CreateMutexW returns a valid handle even when the mutex already exists, so only the last
    // error tells the first claim from a later one.
    const DWORD error = GetLastError();
    return static_cast<bool>(mutex_) && error != ERROR_ALREADY_EXISTS;
}

bool WindowsStartupOs::notify_running_agent() { return mirtel::notify_running_agent(); }

std::chrono::milliseconds WindowsStartupOs::now() {
    // The steady clock does not jump when the system time is set; only differences between two
    // readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void WindowsStartupOs::sleep(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

bool WindowsStartupOs::has_console() { return valid_handle(GetStdHandle(STD_OUTPUT_HANDLE)); }

void WindowsStartupOs::report(std::string_view message) { report_warning(message); }

void WindowsStartupOs::show_message(std::string_view message) {
    const std::u16string text = utf8_to_utf16(message);
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"Mirtel",
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void attach_parent_console() {
    if (valid_handle(GetStdHandle(STD_OUTPUT_HANDLE))) return;
    // This is checked before attaching, which can itself fill in standard handles; an error stream
    // that was already redirected is thus left alone.
    const bool error_missing = !valid_handle(GetStdHandle(STD_ERROR_HANDLE));
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Earlier writes without a console may have put the stream in a failed state, which would
    // silence it even after reopening.
    if (std::freopen("CONOUT$", "w", stdout) != nullptr) std::cout.clear();
    if (error_missing && std::freopen("CONOUT$", "w", stderr) != nullptr) std::cerr.clear();
}

}  // namespace mirtel
