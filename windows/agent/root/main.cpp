// The process's start: the relay copy, or the command line, the hand-over to the
// elevated copy and the single instance; then, once this process is the agent, the
// configuration with its clean-ups, the log, the status line and the window shell,
// the agent itself (agent.h), and the shell's event loop on this thread until the
// hook thread ends.
#include <windows.h>
// After windows.h, whose types they use.
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <iostream>
#include <string>
#include <vector>

#include "agent/autostart.h"
#include "agent/relay.h"
#include "agent/root/agent.h"
#include "agent/shell.h"
#include "agent/startup_os.h"
#include "agent/winver.h"
#include "ai/counts.h"
#include "config/diag.h"
#include "config/leftovers.h"
#include "config/loaded.h"
#include "config/location.h"
#include "config/watcher.h"
#include "core/unicode.h"
#include "shellcore/command_line.h"
#include "shellcore/retire.h"
#include "shellcore/shell_config.h"
#include "shellcore/startup.h"
#include "shellcore/status.h"

namespace mirtel {
namespace {

std::vector<std::string> arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view arg(argv[i]);
        args.push_back(utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
    }
    LocalFree(argv);
    return args;
}

void inform(std::string_view line) {
    std::cout << line << '\n' << std::flush;
    std::cout.clear();
}

// Rewrites an existing autostart value that lacks --background; never creates one.
void repair_autostart() {
    std::u16string units(1024, u'\0');
    DWORD bytes = static_cast<DWORD>(units.size() * sizeof(char16_t));
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     L"Mirtel", RRF_RT_REG_SZ, nullptr, units.data(), &bytes) != ERROR_SUCCESS)
        return;
    units.resize(bytes / sizeof(char16_t));
    if (!run_value_needs_repair(units)) return;
    if (auto written = write_run_value(true); !written)
        report_warning("Không cập nhật được khởi động cùng Windows: " + written.error().text());
}

struct ComApartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComApartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

int run(const CommandLine& line) {
    attach_parent_console();
    SetConsoleOutputCP(CP_UTF8);
    for (const std::string& unknown : line.unknown)
        report_warning(unknown_argument_message(unknown));

    WindowsStartupOs os;  // holds the single-instance mutex until the process ends
    if (const std::optional<int> exit_code = decide_start(line, os)) return *exit_code;
    // Only one agent gets past this point: clean-ups of the agent's own files go here.
    remove_save_leftovers(line.overrides);

    retire_config_file(config_path(), {.report = report_warning, .inform = inform});
    repair_autostart();
    LoadedConfig loaded = LoadedConfig::load(line.overrides);
    load_usage_counts(loaded.path && loaded.path->has_parent_path()
                          ? std::optional(loaded.path->parent_path())
                          : std::nullopt);
    if (loaded.path && loaded.path->has_parent_path()) {
        diag::set_windows_version_source([] { return windows_version(); });
        diag::start_log_writer(loaded.path->parent_path() / "logs");
        diag::set_enabled(loaded.config.diagnostics.log);
    }
    inform(status_line(loaded.config));

    const std::u16string app_id = utf8_to_utf16(SHELL_CONFIG.identifier);
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t*>(app_id.c_str()));
    ComApartment com;
    auto shell = Shell::create();
    if (!shell) {
        report_warning("Không khởi động được khay hệ thống: " + shell.error().text());
        return EXIT_SHELL_FAILED;
    }
    ConfigChannel channel = make_config_channel();
    // Everything else the agent builds and starts, in order (agent.cpp, setup.cpp).
    Agent agent(**shell, {
                             .config_sender = channel.sender,
                             .config_receiver = std::move(channel.receiver),
                             .loaded = std::move(loaded),
                             .overrides = line.overrides,
                             .stats = line.stats,
                             .settings = line.settings,
                             .background = line.background,
                             .from_task = line.from_task,
                         });
    const int code = (*shell)->run();
    // Threads that live as long as the process (the watcher, the log writer, the
    // hook thread's helpers) are never joined and may still reach the shell and the
    // agent: the process ends before anything here is destroyed.
    std::cout.flush();
    std::cerr.flush();
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace
}  // namespace mirtel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Libraries load from System32 unless loaded by full path (the web view).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const mirtel::CommandLine line = mirtel::parse_command_line(mirtel::arguments());
    // The relay copy: nothing else of the agent starts in it.
    if (line.relay) return mirtel::relay_main(line.relay_parent);
    return mirtel::run(line);
}
