// The window shell's fixed facts: who the application is, its two windows, and
// where their pages are served. Constant data, read by the executable's start-up,
// the windows and the tests alike.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirtel {

struct ShellConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;  // also the AppUserModelID
    std::string_view package_name;
    std::string_view description;
    std::string_view content_security_policy;
};

inline constexpr ShellConfig SHELL_CONFIG{
    .product_name = "Mirtel",
    .version = "0.1.3",
    .identifier = "vn.mirtel.agent",
    .package_name = "mirtel-agent",
    .description = "Mirtel agent: tray, settings, hotkeys, AI menu",
    .content_security_policy =
        "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self'",
};

// One web window. Sizes are logical pixels of the client area.
struct WindowSpec {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width;
    int height;
    int min_width;  // 0: no minimum
    int min_height;
    bool resizable;
    bool visible_at_creation;
    bool decorations;
    bool always_on_top;
    bool in_taskbar;
    bool centred;
};

inline constexpr WindowSpec SETTINGS_WINDOW{
    .label = "settings",
    .page = "index.html",
    .title = "Mirtel — Cài đặt",
    .width = 1040,
    .height = 700,
    .min_width = 760,
    .min_height = 500,
    .resizable = true,
    .visible_at_creation = true,
    .decorations = true,
    .always_on_top = false,
    .in_taskbar = true,
    .centred = true,
};

inline constexpr WindowSpec AI_WINDOW{
    .label = "ai",
    .page = "ai.html",
    .title = "Mirtel AI",
    .width = 540,
    .height = 440,
    .min_width = 0,
    .min_height = 0,
    .resizable = false,
    .visible_at_creation = false,
    .decorations = false,
    .always_on_top = true,
    .in_taskbar = false,
    .centred = false,
};

inline constexpr std::string_view AI_NEEDS_WEBVIEW =
    "Cửa sổ AI cần Microsoft Edge WebView2 Runtime.";

// "http://127.0.0.1:<port>/<page>#<token>": the page keeps the token from the
// fragment, which browsers never send to the server.
std::string page_url(std::uint16_t port, std::string_view page, std::string_view token);

// Event names the pages may be sent: letters and digits (Unicode), '-', '/', ':'
// and '_'; not empty.
bool valid_event_name(std::string_view name);

// "Lỗi trong {}; tiếp tục."
std::string task_failure_message(std::string_view task);

// The folder of update downloads: updates under Mirtel in LOCALAPPDATA; nothing
// when LOCALAPPDATA is unset or empty.
std::optional<std::filesystem::path> updates_dir_from(
    const std::function<std::optional<std::filesystem::path>(std::string_view)>& env);

}  // namespace mirtel
