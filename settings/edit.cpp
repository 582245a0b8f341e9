/*
 * Changes or removes one configuration key for the settings page. edit_config settles the value
 * before it touches the file: a text goes through check_edit_text, and whatever that passes on is
 * converted by toml_value_of. Only then does it take CONFIG_LOCK, load the file, apply the edit
 * and save the result. The shell is told to apply the settings last, once the save has succeeded
 * and the lock is released.
 */
#include "settings/edit.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>

#include "config/config.h"
#include "config/toml.h"
#include "core/unicode.h"
#include "hookcore/hotkey.h"
#include "hookcore/keys.h"
#include "platform/files.h"
#include "settings/commands.h"
#include "settings/view.h"

namespace mirtel::settings {

namespace {

using Node = std::unique_ptr<toml::node>;

// Moves a converted node into an array or under a key of a table.
void push(toml::array& into, Node node) {
    // visit hands over the node as its concrete type, so the value itself is moved into the array;
    // the emptied node is freed on return.
    node->visit([&](auto& n) { into.push_back(std::move(n)); });
}
void put(toml::table& into, const std::string& key, Node node) {
    node->visit([&](auto& n) { into.insert_or_assign(key, std::move(n)); });
}

// 2^63: the first whole number above the signed 64-bit range.
constexpr double TWO_63 = 9223372036854775808.0;

// The four ranges are the visible ASCII characters left between the digits (48 to 57), the
// capitals (65 to 90) and the small letters (97 to 122). Space, 32, is outside.
bool is_ascii_punctuation(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}

// Bytes of multi-byte UTF-8 characters are never in A to Z, so they pass through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_selection_key(std::string_view key) {
    return key == "remove_diacritics" || key == "change_case" || key == "convert_charset" ||
           key == "ai";
}

}  // namespace

Result<std::unique_ptr<toml::node>, std::string> toml_value_of(
    const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::boolean:
            return Node(std::make_unique<toml::value<bool>>(value.get<bool>()));
        case Type::number_integer:
            return Node(std::make_unique<toml::value<std::int64_t>>(value.get<std::int64_t>()));
        case Type::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            // 9223372036854775807 still fits; one more would turn negative in the cast below.
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(std::string("integer out of range"));
            return Node(std::make_unique<toml::value<std::int64_t>>(static_cast<std::int64_t>(n)));
        }
        case Type::number_float: {
            // The lower bound is strict because -2^63 itself fits in 64 bits, while 2^63 does not.
            // So 1e20 is refused and 0.5 passes.
            const double d = value.get<double>();
            // The reader keeps only integers beyond 64 bits as floats.
            if (std::isfinite(d) && std::trunc(d) == d && (d >= TWO_63 || d < -TWO_63))
                return fail(std::string("integer out of range"));
            return Node(std::make_unique<toml::value<double>>(d));
        }
        case Type::string:
            return Node(std::make_unique<toml::value<std::string>>(value.get<std::string>()));
        case Type::array: {
            auto array = std::make_unique<toml::array>();
            for (const auto& item : value) {
                auto node = toml_value_of(item);
                // The first item without a TOML form ends the whole conversion, so a null at any
                // depth refuses the complete value.
                if (!node) return fail(std::move(node).error());
                push(*array, std::move(node.value()));
            }
            return Node(std::move(array));
        }
        case Type::object: {
            auto table = std::make_unique<toml::table>();
            for (const auto& [key, item] : value.items()) {
                auto node = toml_value_of(item);
                if (!node) return fail(std::move(node).error());
                put(*table, key, std::move(node.value()));
            }
            return Node(std::move(table));
        }
        case Type::null:
            return fail(std::string("null has no configuration value"));
        case Type::binary:
        case Type::discarded:
            break;
    }
    return fail(std::string("value has no configuration form"));
}

Result<std::string, std::string> check_trigger(std::string_view text) {
    const std::string trimmed(unicode::trim_utf8(text));
    const auto points = unicode::decode_utf8_lossy(trimmed);
    // Counts code points, not bytes: "€" is one point of three bytes and fails the ASCII test,
    // "//" is two points. The size test comes first, so points[0] exists.
    if (points.size() == 1 && is_ascii_punctuation(points[0])) return trimmed;
    return fail("Ký tự mở lệnh «" + trimmed +
                "» không dùng được: cần đúng một ký hiệu như / ; ` \\ ,");
}

std::optional<Result<std::string, std::string>> check_edit_text(
    const std::vector<std::string>& path, std::string_view text,
    const CustomUrlNormaliser& normalise_custom_url) {
    // The outer optional says whether the key is checked here at all; the inner result is the
    // verdict.
    if (path.size() != 2) return std::nullopt;
    const std::string& section = path[0];
    const std::string& key = path[1];
    if (section == "commands" && key == "trigger") return check_trigger(text);
    if (section == "keys" && key == "toggle") {
        switch (parse_toggle_key(text)) {
            // What gets stored is the key's canonical name, not the text as sent: " CTRL+SHIFT "
            // becomes "ctrl+shift".
            case ToggleKey::AltZ:
            case ToggleKey::CtrlShift:
                return Result<std::string, std::string>(
                    std::string(toggle_key_name(parse_toggle_key(text))));
            case ToggleKey::None:
                break;
        }
        return Result<std::string, std::string>(
            fail("Không biết phím tắt «" + std::string(text) + "»."));
    }
    if (section == "keys" && is_selection_key(key)) {
        std::string shortcut = lower_ascii(unicode::trim_utf8(text));
        // An empty text is a valid value meaning no shortcut, so it is accepted before
        // parse_hotkey is asked.
        if (shortcut.empty() || parse_hotkey(shortcut))
            return Result<std::string, std::string>(shortcut);
        return Result<std::string, std::string>(fail(
            "Phím tắt «" + shortcut + "» không dùng được: cần Ctrl, Alt hoặc Win kèm một phím."));
    }
    if (section == "ai" && key == "custom_url") {
        const std::string_view trimmed = unicode::trim_utf8(text);
        if (trimmed.empty()) return Result<std::string, std::string>(std::string());
        // With no normaliser nothing can judge an address, so it is refused; a blank one was
        // already accepted above.
        if (!normalise_custom_url)
            return Result<std::string, std::string>(
                fail(std::string("Địa chỉ máy chủ không dùng được.")));
        return normalise_custom_url(trimmed);
    }
    return std::nullopt;
}

Reply edit_config(SettingsContext& context, const std::vector<std::string>& path,
                  const std::optional<Json>& value) {
    // Absent and null both ask for a removal.
    Node node;
    if (value && !value->is_null()) {
        std::optional<std::string> checked;
        if (value->is_string()) {
            // Only texts come here. A number sent to a checked key, such as 5 for keys.ai, is
            // converted below and left to config.edit to judge.
            if (auto result = check_edit_text(path, value->get_ref<const std::string&>(),
                                              context.normalise_custom_url)) {
                if (!*result) return fail(std::move(*result).error());
                checked = std::move(result->value());
            }
        }
        if (checked) {
            node = std::make_unique<toml::value<std::string>>(std::move(*checked));
        } else {
            auto converted = toml_value_of(*value);
            if (!converted)
                return fail("invalid args `value` for command `edit_config`: " + converted.error());
            node = std::move(converted.value());
        }
    }

    {
        const auto config_path = context.shell.config_path();
        // Held from the load to the end of the save, so that two edits cannot both start from the
        // same content and the later one undo the earlier.
        const std::lock_guard lock(CONFIG_LOCK);
        if (!config_path)
            return fail(std::string(
                "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được)."));
        Config config;
        // A missing file is no error: config keeps its defaults and receives the edit. When
        // something is at the path but does not load, the edit stops, because saving would replace
        // the user's file with defaults.
        if (auto loaded = Config::load(*config_path)) {
            config = std::move(*loaded);
        } else if (something_at(*config_path)) {
            return fail(fill("Cấu hình {} đang lỗi — sửa file trước.", path_text(*config_path)));
        }
        // A removal arrives as a null pointer, since node was never filled.
        auto edited = config.edit(path, node.get());
        if (!edited) return fail(std::move(edited).error());
        if (auto saved = Config::save(*config_path, edited.value()); !saved)
            return fail("Không lưu được cấu hình: " + saved.error());
    }
    context.shell.apply_settings();
    return Json(nullptr);
}

}  // namespace mirtel::settings
