// The Windows pieces of the settings commands: the autostart value, the list of
// top-level windows, the macros file dialog and starting Explorer. Thin: every
// decision is in settings/.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/services.h"

namespace mirtel::settings {

// The shell services that need nothing of the window shell itself: the macros path
// and the effective configuration from the overrides, the elevation, the busy
// shortcuts. The shell derives from it and adds TrayState's path and overrides,
// apply_settings, refresh_tray_from_disk and its settings window.
class AgentShellServices : public ShellServices {
  public:
    std::optional<std::filesystem::path> macros_path() const override;
    LoadedConfig load_effective() const override;
    bool is_elevated() const override;
    std::vector<std::string> busy_shortcuts() const override;
};

// The value "Mirtel" under the current user's Run key.
class WinRunValue final : public RunValue {
  public:
    bool exists() override;
    Status<std::string> write(bool on) override;
};

// What the window list needs of one window.
WindowFacts window_facts(HWND window);

// EnumWindows; the executable is asked only of the windows the page keeps.
class WinWindowList final : public WindowList {
  public:
    std::vector<AppWindow> top_level_windows() override;
    std::string own_exe_name() override;
};

// The Open (save false) or Save dialog of a macros file, on the calling thread,
// in a single-threaded apartment of its own. Blocks; not on the event-loop thread.
std::optional<std::filesystem::path> macros_file_dialog(HWND owner, bool save);

// macros_file_dialog on a new thread, joined; a thread that fails counts as none.
std::optional<std::filesystem::path> macros_file_dialog_task(HWND owner, bool save);

class WinFileDialog final : public FileDialog {
  public:
    std::optional<std::filesystem::path> pick(std::optional<WindowHandle> owner,
                                              bool save) override;
};

class WinLauncher final : public Launcher {
  public:
    std::optional<std::filesystem::path> executable_path() override;
    Result<std::filesystem::path, std::string> windows_folder() override;
    // CreateProcessW with the program's full path; its handles are closed at once.
    Status<std::string> start(const std::filesystem::path& program,
                              const std::string& command_line) override;
};

}  // namespace mirtel::settings
