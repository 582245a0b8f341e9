/*
 * Answers the running_apps command with a JSON list of executable names. The windows of the
 * context pass one by one through collect_app_window, and app_list then cleans up the gathered
 * names.
 */
#include "settings/apps.h"

#include <algorithm>

#include "core/unicode.h"
#include "settings/commands.h"

namespace mirtel::settings {

bool keeps_app_window(const WindowFacts& facts) {
    return facts.visible && facts.has_title && !facts.owned &&
           (facts.exstyle & EXSTYLE_TOOLWINDOW) == 0 && !facts.cloaked;
}

bool collect_app_window(const AppWindow& window, std::vector<std::string>& names) {
    if (keeps_app_window(window.facts)) names.push_back(window.exe);
    return true;
}

std::vector<std::string> app_list(std::vector<std::string> names, std::string_view own_exe) {
    const std::string own = unicode::to_lower_utf8(own_exe);
    std::vector<std::string> out;
    out.reserve(names.size());
    for (auto& name : names) {
        std::string lowered = unicode::to_lower_utf8(name);
        // Both sides are lowered first, so an own name of "Mirtel.EXE" also drops "mirtel.exe".
        if (lowered.empty() || lowered == own || lowered == "explorer.exe") continue;
        out.push_back(std::move(lowered));
    }
    std::sort(out.begin(), out.end());
    // std::unique removes only neighbouring repeats, so the sort must come first: "Excel.EXE" and
    // "excel.exe" are by now equal and adjacent.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Reply running_apps(SettingsContext& context) {
    std::vector<std::string> names;
    for (const auto& window : context.windows.top_level_windows()) {
        if (!collect_app_window(window, names)) break;
    }
    return Json(app_list(std::move(names), context.windows.own_exe_name()));
}

}  // namespace mirtel::settings
