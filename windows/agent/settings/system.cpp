#include "agent/settings/system.h"

#include <commdlg.h>
#include <dwmapi.h>
#include <objbase.h>

#include <array>

#include "agent/autostart.h"
#include "agent/compat/os.h"
#include "agent/win_error.h"
#include "config/location.h"
#include "core/unicode.h"
#include "platform/files.h"
#include "platform/unique_win.h"
#include "settings/apps.h"
#include "settings/macros_commands.h"
#include "windows/agent/wide.h"

namespace mirtel::settings {

namespace {

// The dialog's path buffer, in UTF-16 units.
constexpr DWORD DIALOG_PATH_UNITS = 32768;

// A COM apartment of the calling thread, left only when it was entered (S_FALSE,
// already initialised, counts as entered).
class ComScope {
  public:
    // A thread already in the other apartment model makes this fail with RPC_E_CHANGED_MODE. Such
    // a call adds no reference, so a CoUninitialize for it would undo someone else's entry.
    explicit ComScope(DWORD flags) : entered_(SUCCEEDED(::CoInitializeEx(nullptr, flags))) {}
    // A copy would leave the apartment a second time for a single entry.
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (entered_) ::CoUninitialize();
    }

  private:
    bool entered_;
};

// The list parameter is the address of top_level_windows' vector, valid because EnumWindows runs
// the callback before it returns. No exception may leave this function, since the frames above it
// belong to Windows.
BOOL CALLBACK collect_window(HWND window, LPARAM list) {
    try {
        auto& windows = *reinterpret_cast<std::vector<AppWindow>*>(list);
        AppWindow record{.facts = window_facts(window), .exe = {}};
        // A window that is not kept still enters the list, with an empty exe, so readers must go
        // by the facts and not assume a name.
        if (keeps_app_window(record.facts)) record.exe = process_image_name(window);
        windows.push_back(std::move(record));
    } catch (...) {
        // Out of memory: the list so far is the answer.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::optional<std::filesystem::path> AgentShellServices::macros_path() const {
    return mirtel::macros_path(overrides());
}

LoadedConfig AgentShellServices::load_effective() const { return LoadedConfig::load(overrides()); }

bool AgentShellServices::is_elevated() const { return mirtel::is_elevated(); }

std::vector<std::string> AgentShellServices::busy_shortcuts() const {
    return copy_busy_shortcuts();
}

bool WinRunValue::exists() { return run_value_exists(); }

Status<std::string> WinRunValue::write(bool on) {
    if (auto written = write_run_value(on); !written) return fail(written.error().text());
    return Done{};
}

WindowFacts window_facts(HWND window) {
    WindowFacts facts;
    facts.visible = ::IsWindowVisible(window) != FALSE;
    facts.has_title = ::GetWindowTextLengthW(window) > 0;
    facts.owned = ::GetWindow(window, GW_OWNER) != nullptr;
    facts.exstyle = static_cast<std::uint32_t>(::GetWindowLongW(window, GWL_EXSTYLE));
    DWORD cloaked = 0;
    // A window can count as visible for IsWindowVisible and still be hidden by the compositor, as
    // on another virtual desktop. When the attribute cannot be read, the window is taken as not
    // cloaked.
    facts.cloaked =
        SUCCEEDED(::DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
        cloaked != 0;
    return facts;
}

std::vector<AppWindow> WinWindowList::top_level_windows() {
    std::vector<AppWindow> windows;
    // A failed enumeration leaves what was collected so far.
    ::EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string WinWindowList::own_exe_name() {
    auto path = current_executable_path();
    // An empty name means the path could not be read; it is not an error for the caller.
    if (!path) return {};
    return path_text(std::filesystem::path(path.value()).filename());
}

std::optional<std::filesystem::path> macros_file_dialog(HWND owner, bool save) {
    const ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Two pairs of description and pattern, each NUL-ended, then the closing NUL.
    static constexpr wchar_t FILTER[] = L"Gõ tắt (*.txt)\0*.txt\0Mọi file (*.*)\0*.*\0";
    std::wstring buffer(DIALOG_PATH_UNITS, L'\0');
    static constexpr wchar_t PRESET[] = L"macros.txt";
    // The end minus one leaves out the literal's NUL. The ten characters of macros.txt fill units
    // 0 to 9, and unit 10 is already zero from the buffer's construction, so the dialog sees a
    // terminated name.
    std::copy(std::begin(PRESET), std::end(PRESET) - 1, buffer.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hInstance = nullptr;
    dialog.lpstrFilter = FILTER;
    dialog.lpstrCustomFilter = nullptr;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = DIALOG_PATH_UNITS;
    dialog.lpstrFileTitle = nullptr;
    dialog.lpstrInitialDir = nullptr;
    dialog.lpstrTitle = nullptr;
    // Added when the typed name has no extension: vn becomes vn.txt.
    dialog.lpstrDefExt = L"txt";
    // Saving may name a new file but asks before replacing one; opening accepts only a file that
    // exists.
    dialog.Flags = save ? OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT
                        : OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    const BOOL chosen = save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    // Cancelling and a dialog that fails to open both end here, and the caller cannot tell them
    // apart.
    if (!chosen) return std::nullopt;
    // Cuts the string at the first NUL; otherwise the path would carry all 32768 units, zeros
    // included.
    buffer.resize(std::wcslen(buffer.c_str()));
    if (buffer.empty()) return std::nullopt;
    return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> macros_file_dialog_task(HWND owner, bool save) {
    return run_dialog_thread([owner, save] { return macros_file_dialog(owner, save); });
}

std::optional<std::filesystem::path> WinFileDialog::pick(std::optional<WindowHandle> owner,
                                                         bool save) {
    return macros_file_dialog_task(owner ? reinterpret_cast<HWND>(*owner) : nullptr, save);
}

std::optional<std::filesystem::path> WinLauncher::executable_path() {
    auto path = current_executable_path();
    if (!path) return std::nullopt;
    return std::filesystem::path(path.value());
}

Result<std::filesystem::path, std::string> WinLauncher::windows_folder() {
    std::array<wchar_t, MAX_PATH + 1> folder{};
    const UINT n = ::GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0) return fail(WinError::last().text());
    // A buffer that is too small is not reported as 0: the call returns the size it needs and sets
    // no last error, so the error is made here. On success n leaves out the NUL, so it is at most
    // 260 in this array of 261.
    if (n >= folder.size()) return fail(WinError::from_win32(ERROR_INSUFFICIENT_BUFFER).text());
    return std::filesystem::path(std::wstring(folder.data(), n));
}

Status<std::string> WinLauncher::start(const std::filesystem::path& program,
                                       const std::string& command_line) {
    // CreateProcessW may write into the command line.
    std::wstring line = wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The program and the command line are passed separately, and nothing adds the program's name
    // to the line. The new process inherits no handles.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &started))
        return fail(WinError::last().text());
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    return Done{};
}

}  // namespace mirtel::settings
