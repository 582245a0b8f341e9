// The commands that describe and change the AI source: ai_view, ai_allow,
// ai_set_key, ai_test and ai_open_page. They reach the configuration, the
// credential store, the network and the browser only through AiSettingsServices,
// so that they run natively in tests and on Windows in the agent.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks.h"
#include "config/config.h"
#include "online/account.h"
#include "online/transport.h"
#include "platform/result.h"

namespace mirtel {

using SettingsReply = Result<nlohmann::ordered_json, std::string>;

struct AiSettingsServices {
    // The configuration in force (file, defaults and command-line overrides), read afresh.
    std::function<Config()> effective;
    // Where the configuration may be written; none when the file is unreadable or
    // from a newer version.
    std::function<std::optional<std::filesystem::path>()> config_path;
    online::CredentialStore* credentials = nullptr;
    HttpTransport* transport = nullptr;
    // After a save, outside the configuration lock: apply it everywhere and tell the pages.
    std::function<void()> apply_settings;
    // Starts the browser on an https address without waiting; the system's error
    // text when no process could be started.
    std::function<std::optional<std::string>(std::string_view address)> open_page;
};

inline constexpr std::string_view UNKNOWN_PROVIDER = "Nhà cung cấp lạ.";
inline constexpr std::string_view INVALID_KEY =
    "Khóa API không hợp lệ (có dấu cách hoặc ký tự lạ).";
inline constexpr std::string_view MISSING_KEY = "Chưa nhập khóa API.";
inline constexpr std::string_view CLOUD_HAS_NO_KEY =
    "Mirtel Cloud dùng tài khoản, không dùng khóa API.";
inline constexpr std::string_view CONFIG_NOT_WRITABLE =
    "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được).";
// What the pages see of a stored key that is too short to show a tail of: never
// empty while a key is stored, and never most of the key itself.
inline constexpr std::string_view SHORT_KEY_TAIL = "••••";
inline constexpr std::size_t MIN_KEY_CHARS_FOR_TAIL = 8;

// The last four characters of a key; SHORT_KEY_TAIL for one under eight characters;
// empty for none.
std::string key_tail(std::string_view key);

nlohmann::ordered_json ai_view(const AiSettingsServices& services);
SettingsReply ai_allow(const AiSettingsServices& services, bool on);
SettingsReply ai_set_key(const AiSettingsServices& services, std::string_view provider,
                         std::string_view key);
// Blocking (one GET): on a task thread.
SettingsReply ai_test(const AiSettingsServices& services, std::string_view provider);
SettingsReply ai_open_page(const AiSettingsServices& services, std::string_view provider);

// The key test's request, or the rejection; pure.
Result<HttpRequest, std::string> key_test_request(Provider provider, std::string_view key,
                                                  std::string_view custom_url);

}  // namespace mirtel
