// The tray icon and its menu on Windows, and the real seams of the tray logic
// (traycore/tray.h).
//
// Win32Tray lives on the shell's event-loop thread: a hidden top-level window
// `Mirtel.Tray` (top-level so that it hears "TaskbarCreated" when Explorer starts
// again), one notification-area icon in version-4 mode, and the menu. Its TrayView
// side may be called from any thread: a change is recorded under a lock and the
// icon is updated on the event-loop thread by a posted closure, the last change
// winning; the menu takes its texts and marks from the record each time it opens.
//
// Icon notifications: a left-button release goes to the event handler (every other
// mouse event too, which ignores it); a right-button release opens the menu, and so
// does WM_CONTEXTMENU unless it merely follows that release (Shift+F10, keyboard
// selection). The chosen item's id goes to the menu handler.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/win_error.h"
#include "bridge/page_server.h"
#include "platform/result.h"
#include "platform/unique_win.h"
#include "traycore/tray.h"

namespace mirtel {

inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"Mirtel.Tray";
inline constexpr UINT WM_TRAY_ICON = WM_APP + 50;  // the icon's notifications
inline constexpr UINT TRAY_ICON_ID = 1;

// A 32-bit icon from straight-alpha RGBA pixels (a top-down DIB and CreateIconIndirect).
Result<UniqueIcon, WinError> icon_from_rgba(const TrayImage& image);

// What a version-4 notification (the low word of lParam) asks for.
struct TrayNotice {
    std::optional<TrayEvent> event;  // for on_tray_event
    bool menu = false;               // open the menu
};
// `previous` is the event code of the notification before this one.
TrayNotice decode_tray_notice(UINT code, UINT previous);

class Win32Tray final : public TrayView, public std::enable_shared_from_this<Win32Tray> {
  public:
    using EventHandler = std::function<void(const TrayEvent&)>;
    using MenuHandler = std::function<void(std::string_view id)>;

    // On the event-loop thread: the window, the menu and the icon with its first
    // image and tooltip. `post_to_ui` runs a closure on this thread later.
    static Result<std::shared_ptr<Win32Tray>, WinError> create(bridge::UiPoster post_to_ui,
                                                               const TrayImage& image,
                                                               std::string_view tooltip);
    ~Win32Tray() override;  // NIM_DELETE; event-loop thread
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    // Event-loop thread, before the first notification matters.
    void set_handlers(EventHandler on_event, MenuHandler on_menu);

    bool set_text(std::string_view id, std::string_view text) override;
    bool set_checked(std::string_view id, bool on) override;
    std::optional<bool> checked(std::string_view id) const override;
    bool set_image(const TrayImage& image) override;
    bool set_tooltip(std::string_view text) override;
    bool hide() override;

    HWND window() const { return window_.get(); }
    bool icon_shown() const { return shown_.load(); }

  private:
    Win32Tray(bridge::UiPoster post_to_ui, UniqueWindow window, UniqueMenu menu,
              std::vector<std::string> command_ids);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // Runs at once on the event-loop thread, else posted there (dropped when the tray
    // is gone by then).
    void on_ui(std::function<void(Win32Tray&)> change);
    // Event-loop thread.
    bool add_icon();
    void update_icon();
    void remove_icon();
    void show_menu(POINT at);
    void sync_menu();

    bridge::UiPoster post_to_ui_;
    UniqueWindow window_;
    UniqueMenu menu_;
    std::vector<std::string> command_ids_;  // command id - 1 -> item id
    DWORD ui_thread_ = 0;
    UINT taskbar_created_ = 0;
    UINT previous_notice_ = 0;
    EventHandler on_event_;
    MenuHandler on_menu_;
    UniqueIcon icon_;  // event-loop thread
    std::atomic<bool> shown_{false};

    mutable std::mutex mutex_;
    // Guarded by mutex_: what the icon and the menu should show.
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, bool, std::less<>> checks_;
    TrayImage image_;
    std::wstring tooltip_;
    bool hidden_ = false;
};

// Hands a tray's clicks and menu choices to the tray logic, which may be gone by then.
void connect_tray(Win32Tray& view, const std::shared_ptr<TrayState>& tray);

// The tray as the agent's setup builds it: the icon with the Vietnamese image and
// the tooltip for the start-up toggle key, the tray state over the real seams
// (config.toml, the Run value, the hook thread), the first refresh of the menu
// from the start-up configuration, and the icon's handlers. `shell` gives the
// window shell's parts; its empty report, log switch and small-icon width are
// filled with the agent's own. Event-loop thread.
struct BuiltTray {
    std::shared_ptr<Win32Tray> view;
    std::shared_ptr<TrayState> state;
};
Result<BuiltTray, WinError> build_tray(bridge::UiPoster post_to_ui, const LoadedConfig& loaded,
                                       ConfigSender config_tx, Overrides overrides,
                                       ShellActions shell);

// The real seams of the tray logic.
class RegistryRunValue final : public RunValue {
  public:
    bool exists() override;
    Status<std::string> write(bool on) override;
};

class HookThreadLink final : public HookLink {
  public:
    bool running() const override;
    bool post(HookMessage message) override;
};

// GetSystemMetrics(SM_CXSMICON).
int small_icon_width();
// The Vietnamese image at the size for the system's small icons: the first icon.
TrayImage vietnamese_tray_image();

}  // namespace mirtel
