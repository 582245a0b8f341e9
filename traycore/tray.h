// The tray's behaviour, apart from Win32: what the menu's labels and marks show,
// what a click on the icon and each menu item do, and how a saved configuration
// takes effect everywhere (apply_settings).
//
// Everything the tray touches goes through a seam: the icon and menu (TrayView),
// the configuration file (ConfigStore), the autostart Run value (RunValue), the
// hook thread (HookLink) and the shell's windows and events (ShellActions). The
// agent gives the real ones; the tests give fakes that can fail.
//
// Threads: on_tray_event and on_menu_event run on the shell's event-loop thread;
// refresh_tray_menu also runs on the configuration watcher's thread and on the
// threads of the settings page's commands, refresh_tray_mode on the hook side's
// notice thread. Each TrayView change is one call and the last call wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/loaded.h"
#include "config/watcher.h"
#include "platform/result.h"
#include "traycore/tray_images.h"
#include "traycore/tray_menu.h"

namespace mirtel {

// The icon and the menu items whose text or mark changes, by item id. Any thread.
// A change that cannot be made returns false; the tray ignores it.
class TrayView {
  public:
    virtual ~TrayView() = default;
    virtual bool set_text(std::string_view id, std::string_view text) = 0;
    virtual bool set_checked(std::string_view id, bool on) = 0;
    // The item's mark; nothing when it cannot be read.
    virtual std::optional<bool> checked(std::string_view id) const = 0;
    virtual bool set_image(const TrayImage& image) = 0;
    virtual bool set_tooltip(std::string_view text) = 0;
    // Takes the icon off the notification area for good.
    virtual bool hide() = 0;
};

// config.toml: Config::load, Config::save, LoadedConfig::load in the agent.
// Callers hold CONFIG_LOCK where a change needs it; the store takes no lock.
class ConfigStore {
  public:
    virtual ~ConfigStore() = default;
    virtual std::optional<Config> load(const std::filesystem::path& path) = 0;
    // Whether the file's metadata can be read (it exists).
    virtual bool exists(const std::filesystem::path& path) = 0;
    // The failure is the system's text.
    virtual Status<std::string> save(const std::filesystem::path& path, const Config& config) = 0;
    // The settings in force with the command-line overrides.
    virtual LoadedConfig load_effective(const Overrides& overrides) = 0;
};

// The real store: Config::load and Config::save on the file, LoadedConfig::load
// with the process's own context (or the one given, for tests).
class FileConfigStore : public ConfigStore {
  public:
    FileConfigStore() = default;
    explicit FileConfigStore(LoadContext context) : context_(std::move(context)) {}
    std::optional<Config> load(const std::filesystem::path& path) override;
    bool exists(const std::filesystem::path& path) override;
    Status<std::string> save(const std::filesystem::path& path, const Config& config) override;
    LoadedConfig load_effective(const Overrides& overrides) override;

  private:
    std::optional<LoadContext> context_;
};

// The value "Mirtel" under the current user's Run key.
class RunValue {
  public:
    virtual ~RunValue() = default;
    virtual bool exists() = 0;
    // Writes (on) or deletes it; the failure is the system's text.
    virtual Status<std::string> write(bool on) = 0;
};

enum class HookMessage : std::uint8_t { Config, Toggle, Quit };

// The hook thread, reached by thread messages once it has published its id.
class HookLink {
  public:
    virtual ~HookLink() = default;
    // Whether HOOK_THREAD_ID is set.
    virtual bool running() const = 0;
    // False when the thread is not running or the post failed.
    virtual bool post(HookMessage message) = 0;
};

// What the tray asks of the window shell and the rest of the agent. An empty
// function does nothing.
struct ShellActions {
    std::function<void(std::string_view event)> emit_to_settings;
    std::function<void()> open_settings_window;
    std::function<void(std::string tab)> open_settings_tab;
    std::function<void()> open_compose;            // the AI popup in compose mode
    std::function<void()> start_update_check;      // on a thread of its own; not waited for
    std::function<void(int code)> exit_app;        // ends the event loop
    std::function<void(bool on)> set_log_enabled;  // diag::set_enabled
    // A failure line for standard error and the diagnostics log.
    std::function<void(std::string_view line)> report;
    // GetSystemMetrics(SM_CXSMICON); 0 when unknown.
    std::function<int()> small_icon_width;
};

struct TraySeams {
    std::shared_ptr<TrayView> view;
    std::shared_ptr<ConfigStore> store;
    std::shared_ptr<RunValue> run_value;
    std::shared_ptr<HookLink> hook;
    ShellActions shell;
};

// An event of the tray icon, decoded from the notification message.
enum class TrayButton : std::uint8_t { None, Left, Right, Middle };
enum class TrayAction : std::uint8_t { Down, Up, DoubleClick, Enter, Move, Leave, Select };
struct TrayEvent {
    TrayButton button = TrayButton::None;
    TrayAction action = TrayAction::Move;
};

// Texts the tray reports, exactly as the user reads them.
inline constexpr std::string_view NO_WRITABLE_CONFIG =
    "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được).";
std::string broken_config_text(const std::filesystem::path& path);
std::string save_failed_text(std::string_view system_text);
std::string autostart_failed_text(std::string_view system_text);

// The tray state of the running agent: its seams, the configuration sender to the
// hook thread, the command-line overrides and the configuration path (present only
// when config.toml may be written; it never changes).
class TrayState {
  public:
    TrayState(TraySeams seams, ConfigSender config_tx, Overrides overrides,
              std::optional<std::filesystem::path> config_path);

    const std::optional<std::filesystem::path>& config_path() const { return config_path_; }
    const Overrides& overrides() const { return overrides_; }
    TrayView& view() const { return *seams_.view; }
    // Whether the toggle key reads as Alt+Z (as the last refresh_tray_menu found).
    bool alt_z() const;

    // Labels, marks, the Alt+Z flag and the tooltip from a configuration; each step
    // that fails is skipped.
    void refresh_tray_menu(const Config& config);
    // After a Vietnamese/English change: image, tooltip and the `vietnamese` mark.
    void refresh_tray_mode(bool on);
    // Reads config.toml again (defaults when absent or unusable; no overrides) and
    // refreshes the menu.
    void refresh_tray_from_disk();
    // After a successful save: the settings in force everywhere, then
    // "settings-changed". Never fails; a step that cannot be done is skipped.
    void apply_settings();
    // The configuration watcher's callback.
    void on_config_reloaded(const Config& config);

    void on_tray_event(const TrayEvent& event);
    void on_menu_event(std::string_view id);

  private:
    struct TypingChange {
        std::optional<Method> method;
        std::optional<Charset> charset;
    };
    void change_typing(TypingChange change);
    void toggle_autostart();
    void report(std::string_view line) const;
    void emit(std::string_view event) const;

    TraySeams seams_;
    ConfigSender config_tx_;
    Overrides overrides_;
    std::optional<std::filesystem::path> config_path_;
    mutable std::mutex alt_z_mutex_;
    bool alt_z_ = false;  // guarded by alt_z_mutex_; written by refresh_tray_menu only
};

}  // namespace mirtel
