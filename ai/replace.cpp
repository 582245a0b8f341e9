#include "ai/replace.h"

namespace mirtel {

std::span<const KeyStroke> paste_way_keys() { return PASTE_KEYS; }

std::vector<KeyStroke> paste_way_reselect_keys(std::string_view text) {
    return reselect_keys(text);
}

ReplaceOutcome replace_selection(WindowId, std::string_view, std::string_view, ReplaceDesk&) {
    return {};
}

}  // namespace mirtel
