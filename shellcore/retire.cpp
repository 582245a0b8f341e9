/*
 * Clears retired settings from a configuration in memory, and wraps that in a load, edit and save
 * of the file. The file is written only when the edit reports a change, so a second run on a saved
 * file leaves it alone.
 */
#include "shellcore/retire.h"

#include <mutex>
#include <string>
#include <system_error>

namespace mirtel {
namespace {

// A rule counts as empty when it equals a default-built AppRule, so a rule with any other field
// set survives.
void drop_empty_rules(Config& config) {
    std::erase_if(config.apps, [](const auto& entry) { return entry.second == AppRule{}; });
}

}  // namespace

bool retire_obsolete_settings(Config& config) {
    // Taken before the flag is cleared below; the flag alone counts as a change, even with no
    // rules.
    bool changed = config.behaviour.remember_per_app;
    if (config.behaviour.remember_per_app) {
        config.behaviour.remember_per_app = false;
        for (auto& [name, rule] : config.apps) rule.vietnamese.reset();
        drop_empty_rules(config);
    }
    for (auto& [name, rule] : config.apps) {
        if (rule.output) changed = true;
        rule.output.reset();
    }
    drop_empty_rules(config);
    return changed;
}

void retire_config_file(const std::optional<std::filesystem::path>& path, const RetireOutput& out) {
    if (!path) return;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(*path, ec);
    if (ec || !std::filesystem::exists(status)) return;
    // Held from the load to the end of the save, so another holder of this lock cannot write in
    // between and lose its change.
    std::unique_lock lock(CONFIG_LOCK);
    std::optional<Config> config = Config::load(*path);
    if (!config) return;
    if (!retire_obsolete_settings(*config)) return;
    if (auto saved = Config::save(*path, *config); !saved) {
        if (out.report) out.report("Không lưu được cấu hình: " + saved.error());
    } else if (out.inform) {
        out.inform(RETIRED_NOTICE);
    }
}

}  // namespace mirtel
