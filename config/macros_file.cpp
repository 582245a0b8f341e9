/*
 * Converts between the text of a macros file and a list of rows, with a MacroTable in the middle
 * both ways. Reading parses the text into a table and flattens it; writing checks the rows in
 * order, puts each good one into a table and formats that table. The table thus supplies both the
 * sorting and the set of earlier rows against which a duplicate is found. The first problem ends
 * either direction with a message and no partial result.
 */
#include "config/macros_file.h"

#include "config/loaded.h"
#include "core/unicode.h"

namespace mirtel {

namespace {

// Characters that cannot be in a file name, or that would break the section header.
constexpr std::u32string_view FORBIDDEN_IN_APP = U"[]\\/:*?\"<>|";

// The first {} takes the row number and each later one takes text. Text put in is not scanned
// again, so braces typed by the user stay as they are: row 2 and "ok" turn "Dòng {}: «{}»" into
// "Dòng 2: «ok»".
std::string fill(std::string_view pattern, std::size_t row, std::string_view text = {}) {
    std::string out;
    bool row_done = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{}") == 0) {
            out += row_done ? std::string(text) : std::to_string(row);
            row_done = true;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool app_is_plain_name(const std::u32string& app) {
    for (char32_t c : app) {
        if (unicode::is_white_space(c) || FORBIDDEN_IN_APP.find(c) != std::u32string_view::npos)
            return false;
    }
    return true;
}

// Above U+00A9 the Unicode alphabetic property decides, so "đươ" passes but "e" followed by the
// combining accent U+0301 does not. An empty key would pass; the caller has to refuse it first.
bool key_is_letters(const std::u32string& key) {
    for (char32_t c : key) {
        const bool ascii_letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        if (!ascii_letter && !(c > 0xA9 && unicode::is_alphabetic(c))) return false;
    }
    return true;
}

bool has_white_space(const std::u32string& text) {
    for (char32_t c : text) {
        if (unicode::is_white_space(c)) return true;
    }
    return false;
}

}  // namespace

Result<std::vector<MacroEntry>, std::string> read_macros_file(const std::filesystem::path& path) {
    auto text = read_utf8_file(path);
    // A bad_line of 0 means the error belongs to no line, as when the file is missing, and the
    // text then goes out without a line prefix.
    if (!text && text.error().bad_line != 0)
        return fail("dòng " + std::to_string(text.error().bad_line) + ": " + text.error().text);
    if (!text) return fail(std::move(text).error().text);
    auto parsed = MacroTable::parse(strip_byte_order_marks(*text));
    if (auto* error = std::get_if<MacroParseError>(&parsed)) return fail(error->fmt());
    const auto& table = std::get<MacroTable>(parsed);
    std::vector<MacroEntry> rows = to_macro_items(table.global.sorted(), "");
    for (const auto& [app, map] : table.apps) {
        auto items = to_macro_items(map.sorted(), app);
        rows.insert(rows.end(), items.begin(), items.end());
    }
    return rows;
}

Result<std::string, std::string> macros_to_text(const std::vector<MacroEntry>& rows) {
    MacroTable table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = i + 1;
        const std::string key(unicode::trim_utf8(rows[i].key));
        const std::string app = unicode::to_lower_utf8(unicode::trim_utf8(rows[i].app));
        const auto key32 = unicode::decode_utf8(key);
        const auto app32 = unicode::decode_utf8(app);
        // The name is checked before the key and value, so the row {"", "", "a|b"} is reported for
        // its name.
        if (!app.empty() && (!app32 || !app_is_plain_name(*app32))) {
            return fail(
                fill("Dòng {}: tên ứng dụng «{}» không hợp lệ (cần dạng zalo.exe).", row, app));
        }
        if (key.empty() || rows[i].value.empty())
            return fail(fill("Dòng {}: cần cả từ tắt và nội dung.", row));
        // Trimming has removed outer spaces, so this finds inner ones. It must come before the
        // letters check, which would refuse them too but with a less exact message.
        if (key32 && has_white_space(*key32)) {
            return fail(fill("Dòng {}: từ tắt «{}» không được có dấu cách.", row, key));
        }
        if (!key32 || !key_is_letters(*key32)) {
            return fail(fill(
                "Dòng {}: từ tắt «{}» chỉ được gồm chữ cái (số và ký hiệu kết thúc từ khi gõ).",
                row, key));
        }
        const MacroMap* section = nullptr;
        if (app.empty()) {
            section = &table.global;
        } else if (auto it = table.apps.find(app); it != table.apps.end()) {
            section = &it->second;
        }
        // This has to run before the insert below, or the row would find itself. A null section
        // means the application has no rows yet, so nothing can clash.
        const auto lowered = macro_key(key);
        if (section && lowered && section->find(*lowered)) {
            return fail(fill("Dòng {}: từ tắt «{}» bị trùng.", row, key));
        }
        table.insert(app, key, rows[i].value);
    }

    std::string text = format_macro_lines(table.global.sorted());
    for (const auto& [app, map] : table.apps) {
        text += '[';
        text += app;
        text += "]\n";
        text += format_macro_lines(map.sorted());
    }
    return text;
}

}  // namespace mirtel
