// What the settings commands ask of the rest of the agent, as small interfaces:
// the window shell's services and the system's pieces (the autostart value, the
// window list, the file dialog, the launcher). The agent passes its real ones;
// tests and the page host pass fakes that record the calls and can fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/loaded.h"
#include "platform/result.h"

namespace mirtel::settings {

// A native window handle carried as a number, so that portable code can pass it on.
using WindowHandle = std::uintptr_t;

// The window shell: TrayState's fixed configuration path and overrides, the
// effective configuration, the follow-ups of a save, and what the hook published.
class ShellServices {
  public:
    virtual ~ShellServices() = default;
    // The path the agent may write, fixed at start-up; none when it must not.
    virtual std::optional<std::filesystem::path> config_path() const = 0;
    virtual const Overrides& overrides() const = 0;
    // The macros file for the overrides (--macros, else beside config.toml).
    virtual std::optional<std::filesystem::path> macros_path() const = 0;
    // LoadedConfig::load with the overrides, read afresh.
    virtual LoadedConfig load_effective() const = 0;
    // After a successful save: reload, refresh the tray, tell the hook thread and
    // the settings page. Never fails.
    virtual void apply_settings() = 0;
    // Re-reads config.toml and the Run value into the tray menu; emits nothing.
    virtual void refresh_tray_from_disk() = 0;
    virtual bool is_elevated() const = 0;
    // A copy of the shortcut texts other programs hold.
    virtual std::vector<std::string> busy_shortcuts() const = 0;
    // The settings window's native handle, the dialogs' owner; none when closed.
    virtual std::optional<WindowHandle> settings_window() const = 0;
};

// A copy of the hook's BUSY_SHORTCUTS taken under its mutex: what a real shell's
// busy_shortcuts() answers.
std::vector<std::string> copy_busy_shortcuts();

// One detected conflict as the page shows it.
struct ConflictView {
    std::string id;
    std::string title;
    std::string detail;
    std::string action;
    friend bool operator==(const ConflictView&, const ConflictView&) = default;
};

// The shell's conflict service: the stored list, and the fix of one conflict
// (scan, act, pause, scan and store).
class ConflictService {
  public:
    virtual ~ConflictService() = default;
    virtual std::vector<ConflictView> stored() = 0;
    // What was done, or what could not be done.
    virtual Result<std::string, std::string> fix(std::string_view id) = 0;
};

// The per-user autostart value.
class RunValue {
  public:
    virtual ~RunValue() = default;
    virtual bool exists() = 0;
    // Writes the value for the running executable or deletes it; the failure is
    // the system's text for its error.
    virtual Status<std::string> write(bool on) = 0;
};

// What the window list tells of one top-level window.
struct WindowFacts {
    bool visible = false;
    bool has_title = false;
    bool owned = false;
    std::uint32_t exstyle = 0;
    bool cloaked = false;  // false also when the attribute cannot be read
};

// One top-level window with its executable's lower-cased file name (empty when
// the process could not be asked, or when the window is not kept anyway).
struct AppWindow {
    WindowFacts facts;
    std::string exe;
};

class WindowList {
  public:
    virtual ~WindowList() = default;
    // The top-level windows in the system's order; as many as were found when the
    // enumeration fails part-way.
    virtual std::vector<AppWindow> top_level_windows() = 0;
    // The agent's own executable file name; empty when unknown.
    virtual std::string own_exe_name() = 0;
};

// The Open or Save dialog of a macros file. Blocks until the user is done; never
// call it on the event-loop thread.
class FileDialog {
  public:
    virtual ~FileDialog() = default;
    // The chosen path, or none when cancelled or failed.
    virtual std::optional<std::filesystem::path> pick(std::optional<WindowHandle> owner,
                                                      bool save) = 0;
};

// Starting programs and finding the agent's own folder.
class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual std::optional<std::filesystem::path> executable_path() = 0;
    // The Windows folder, or the system's text of why it cannot be found.
    virtual Result<std::filesystem::path, std::string> windows_folder() = 0;
    // Starts a program with a whole command line and lets it run without waiting;
    // the failure is the system's text.
    virtual Status<std::string> start(const std::filesystem::path& program,
                                      const std::string& command_line) = 0;
};

// A custom AI address in canonical form, or the parser's refusal.
using CustomUrlNormaliser = std::function<Result<std::string, std::string>(std::string_view)>;

// Everything the settings commands use; the agent builds one for the process.
struct SettingsContext {
    ShellServices& shell;
    ConflictService& conflicts;
    RunValue& run_value;
    WindowList& windows;
    FileDialog& dialog;
    Launcher& launcher;
    CustomUrlNormaliser normalise_custom_url;
};

}  // namespace mirtel::settings
