/*
 * Small helpers for the window shell that build an address, a message or a folder path, or check
 * an event name. They keep no state, and the environment is read through the callback passed in.
 */
#include "shellcore/shell_config.h"

#include "core/unicode.h"

namespace mirtel {

std::string page_url(std::uint16_t port, std::string_view page, std::string_view token) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The slash after the port is already there, so page comes without one: "index.html".
    url += page;
    url += '#';
    url += token;
    return url;
}

bool valid_event_name(std::string_view name) {
    // Decoded first so that letters are judged as whole code points: "sự-kiện" passes, while a
    // lone 0xFF byte does not decode and is refused.
    const std::optional<std::u32string> text = unicode::decode_utf8(name);
    if (!text || text->empty()) return false;
    for (const char32_t c : *text) {
        const bool allowed = c == U'-' || c == U'/' || c == U':' || c == U'_' ||
                             unicode::is_alphabetic(c) || unicode::is_numeric(c);
        if (!allowed) return false;
    }
    return true;
}

std::string task_failure_message(std::string_view task) {
    return "Lỗi trong " + std::string(task) + "; tiếp tục.";
}

std::optional<std::filesystem::path> updates_dir_from(
    const std::function<std::optional<std::filesystem::path>(std::string_view)>& env) {
    const std::optional<std::filesystem::path> local = env("LOCALAPPDATA");
    if (!local || local->empty()) return std::nullopt;
    return *local / "Mirtel" / "updates";
}

}  // namespace mirtel
