// The tray menu as data: its twelve entries with their ids and first texts, the
// method and character-set rows, the hotkey and state words, the label and tooltip
// texts and the choice of icon size. Pure; the Win32 tray builds its menu from
// these rows and the tray logic (tray.h) sets texts and marks by id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/options.h"

namespace mirtel {

enum class EntryKind : std::uint8_t { Check, Item, Submenu, Separator };

struct MenuEntry {
    EntryKind kind = EntryKind::Item;
    std::string_view id;  // empty for separators
    std::string_view text;
    bool checked = false;  // the mark at creation, check items only
};

// Top to bottom. The submenus `methods` and `charsets` hold the rows below.
inline constexpr std::array<MenuEntry, 12> MENU_ENTRIES = {{
    {.kind = EntryKind::Check,
     .id = "vietnamese",
     .text = "Tiếng Việt (Ctrl+Shift)",
     .checked = true},
    {.kind = EntryKind::Separator, .id = "", .text = ""},
    {.kind = EntryKind::Submenu, .id = "methods", .text = "Kiểu gõ"},
    {.kind = EntryKind::Submenu, .id = "charsets", .text = "Bảng mã"},
    {.kind = EntryKind::Separator, .id = "", .text = ""},
    {.kind = EntryKind::Item, .id = "compose", .text = "Soạn với AI…"},
    {.kind = EntryKind::Item, .id = "settings", .text = "Cài đặt…"},
    {.kind = EntryKind::Check, .id = "autostart", .text = "Khởi động cùng Windows"},
    {.kind = EntryKind::Item, .id = "update", .text = "Kiểm tra cập nhật"},
    {.kind = EntryKind::Item, .id = "feedback", .text = "Báo lỗi…"},
    {.kind = EntryKind::Separator, .id = "", .text = ""},
    {.kind = EntryKind::Item, .id = "quit", .text = "Thoát Mirtel"},
}};

struct MethodRow {
    std::string_view id;
    Method value;
    std::string_view text;
};
struct CharsetItem {
    std::string_view id;
    Charset value;
    std::string_view text;
};

// The item ids are not the configuration words: `charset-composite` stands for
// "unicode-composite" and `charset-vni` for "vni-windows".
inline constexpr std::array<MethodRow, 4> METHOD_ROWS = {{
    {"method-telex", Method::Telex, "Telex"},
    {"method-telex-simple", Method::TelexSimple, "Telex đơn giản (w giữ nguyên)"},
    {"method-vni", Method::Vni, "VNI"},
    {"method-viqr", Method::Viqr, "VIQR"},
}};
inline constexpr std::array<CharsetItem, 4> CHARSET_ITEMS = {{
    {"charset-unicode", Charset::Unicode, "Unicode dựng sẵn"},
    {"charset-composite", Charset::UnicodeComposite, "Unicode tổ hợp"},
    {"charset-tcvn3", Charset::Tcvn3, "TCVN3 (ABC)"},
    {"charset-vni", Charset::VniWindows, "VNI-Windows"},
}};

// Rows in enumeration order, so that a row can be found by its value too.
constexpr bool rows_in_value_order() {
    for (std::size_t i = 0; i < METHOD_ROWS.size(); ++i)
        if (static_cast<std::size_t>(METHOD_ROWS[i].value) != i) return false;
    for (std::size_t i = 0; i < CHARSET_ITEMS.size(); ++i)
        if (static_cast<std::size_t>(CHARSET_ITEMS[i].value) != i) return false;
    return true;
}
static_assert(rows_in_value_order());

std::optional<Method> method_of_item(std::string_view id);
std::optional<Charset> charset_of_item(std::string_view id);

// "Alt+Z" or "Ctrl+Shift".
std::string_view hotkey_name(bool alt_z);
// "Tiếng Việt" or "Tiếng Anh".
std::string_view state_word(bool vietnamese);
// "Tiếng Việt (<hotkey>)": the `vietnamese` item's label.
std::string vietnamese_label(bool alt_z);
// "Mirtel — <state> (bấm để đổi, <hotkey>)".
std::string tray_tooltip(bool alt_z, bool vietnamese = true);
// Whether the toggle-key setting reads as Alt+Z; anything else shows Ctrl+Shift.
bool toggle_is_alt_z(std::string_view toggle_setting);

// The six square image sizes, smallest first.
inline constexpr std::array<int, 6> ICON_SIZES = {16, 20, 24, 32, 40, 48};
// The image size for the system's small-icon width (0 or less counts as 16).
int icon_size_for(int small_icon_width);

}  // namespace mirtel
