// The settings view: one compact JSON object, keys in a fixed order, written
// field by field. config is the configuration's own JSON form (the field table
// drives it), with keys.toggle shown as one of the two toggle names.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/macros.h"

namespace mirtel::settings {

// The texts of an unwritable configuration.
inline constexpr std::string_view PROBLEM_NOT_WRITABLE =
    "File cấu hình của bản Mirtel mới hơn, hoặc không đọc được: chỉ xem, không sửa.";
// {} is the path.
inline constexpr std::string_view PROBLEM_BROKEN_FILE =
    "File {} đang lỗi — sửa hoặc xóa file đó rồi mở lại cửa sổ.";

// Appends fields to one JSON object in call order.
class SettingsView {
  public:
    void write_config(const Config& config);
    void write_flag(std::string_view key, bool value);
    // A text, or null when absent.
    void write_text(std::string_view key, const std::optional<std::string>& value);
    void write_path(std::string_view key, const std::optional<std::filesystem::path>& path);
    void write_macros(const std::vector<MacroEntry>& rows);
    void write_hotkeys();
    void write_version();
    void write_busy_shortcuts(const std::vector<std::string>& texts);
    // The AI view's "shortcut": the AI bar's shortcut text.
    void write_shortcut(std::string_view text);

    const nlohmann::ordered_json& json() const { return object_; }
    nlohmann::ordered_json take() && { return std::move(object_); }

  private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

// The toggle name the page shows for a stored keys.toggle: "alt+z" or "ctrl+shift".
std::string shown_toggle(std::string_view stored);

// Replaces the first "{}" of a message pattern.
std::string fill(std::string_view pattern, std::string_view value);

}  // namespace mirtel::settings
