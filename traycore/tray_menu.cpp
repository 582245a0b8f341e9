/*
 * Turns item ids, the toggle key and the small-icon width into the values and texts the tray
 * shows, by scans over the header's constant tables; it keeps no state.
 */
#include "traycore/tray_menu.h"

#include "hookcore/keys.h"

namespace mirtel {

std::optional<Method> method_of_item(std::string_view id) {
    for (const MethodRow& row : METHOD_ROWS)
        if (row.id == id) return row.value;
    return std::nullopt;
}

std::optional<Charset> charset_of_item(std::string_view id) {
    for (const CharsetItem& row : CHARSET_ITEMS)
        if (row.id == id) return row.value;
    return std::nullopt;
}

std::string_view hotkey_name(bool alt_z) { return alt_z ? "Alt+Z" : "Ctrl+Shift"; }

std::string_view state_word(bool vietnamese) { return vietnamese ? "Tiếng Việt" : "Tiếng Anh"; }

std::string vietnamese_label(bool alt_z) {
    return "Tiếng Việt (" + std::string(hotkey_name(alt_z)) + ")";
}

std::string tray_tooltip(bool alt_z, bool vietnamese) {
    return "Mirtel — " + std::string(state_word(vietnamese)) + " (bấm để đổi, " +
           std::string(hotkey_name(alt_z)) + ")";
}

bool toggle_is_alt_z(std::string_view toggle_setting) {
    return parse_toggle_key(toggle_setting) == ToggleKey::AltZ;
}

// Takes the first size not below the width, which relies on ICON_SIZES rising: 17 gives 20, 25
// gives 32, and 64 passes every entry and gets the last, 48.
int icon_size_for(int small_icon_width) {
    const int s = small_icon_width <= 0 ? 16 : small_icon_width;
    for (int size : ICON_SIZES)
        if (s <= size) return size;
    return ICON_SIZES.back();
}

}  // namespace mirtel
