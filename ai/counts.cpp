/*
 * Keeps a capped tally of task and outcome pairs in memory and mirrors it to a JSON file. Start-up
 * reads the file and calls load; until then recording, taking and restoring do nothing, so an
 * early call cannot overwrite saved counts. Each later change runs under one mutex and ends in
 * save_locked, so file writes follow the order of the changes. take empties the store for a
 * sender, and restore merges the same counts back.
 */
#include "ai/counts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "ai/json_text.h"
#include "ai/tasks.h"
#include "config/config_file.h"
#include "jsonread/reader.h"

namespace mirtel {
namespace {

constexpr std::array<std::string_view, 7> OUTCOME_NAMES{
    "replaced", "inserted", "copied", "kept", "retry", "undo", "nothing",
};

bool is_one_of(std::string_view name, const auto& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The nine writing tasks, a composed text and a run with the user's own request.
bool is_counted_task(std::string_view name) {
    return name == "compose" || name == "custom" || parse_task(name).has_value();
}

void save_quietly(const std::filesystem::path& path, std::string_view text) {
    // A count is not worth a message: the next recording writes the file again.
    (void)save_file_atomically(path, text);
}

// Nothing for a missing, unreadable or non-plain file (the standard streams throw
// when the name is a folder).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    try {
        std::error_code error;
        // The error_code overload reports a missing file as false instead of throwing.
        if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

Status<std::string> save_file_atomically(
    const std::filesystem::path& path, std::string_view text,
    const std::function<bool(const std::filesystem::path&)>& before_rename) {
    return save_text_file(path, text,
                          {.before_rename = before_rename, .remove_temporary_on_failure = true});
}

UsageCounts::UsageCounts() : save_(save_quietly) {}
// Lets a caller replace the disk write; an empty function turns saving off, since save_locked
// tests it.
UsageCounts::UsageCounts(SaveFile save) : save_(std::move(save)) {}

void UsageCounts::record(CountsMap& counts, std::string_view task, std::string_view outcome,
                         std::uint32_t n) {
    // Checked before the map is touched, so a rejected name or a zero leaves no empty entry
    // behind.
    if (n == 0 || !is_counted_task(task) || !is_one_of(outcome, OUTCOME_NAMES)) return;
    auto task_it = counts.try_emplace(std::string(task)).first;
    std::uint32_t& count = task_it->second.try_emplace(std::string(outcome), 0).first->second;
    // Added in 64 bits so that a large n cannot wrap: 990 + 20 = 1010 is stored as 1000. A count
    // read from the file above the cap also drops to 1000 at its next recording.
    const std::uint64_t sum = std::uint64_t{count} + n;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, COUNT_CAP));
}

std::string UsageCounts::to_json(const CountsMap& counts) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [task, outcomes] : counts) {
        // Assigning an object first makes a task without outcomes come out as {} and not null,
        // which parse_counts would refuse.
        nlohmann::json& inner = value[task] = nlohmann::json::object();
        for (const auto& [outcome, count] : outcomes) inner[outcome] = count;
    }
    return json_text(value);
}

// Replaces whatever the store held and writes nothing; the file is first rewritten by a later
// change.
void UsageCounts::load(std::optional<std::filesystem::path> path, CountsMap counts) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    counts_ = std::move(counts);
    loaded_ = true;
}

bool UsageCounts::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

// The caller must hold mutex_. It uses the static to_json, because the member overload would lock
// the same non-recursive mutex again.
void UsageCounts::save_locked() const {
    if (path_ && save_) save_(*path_, to_json(counts_));
}

void UsageCounts::record_usage(std::string_view task, std::string_view outcome, std::uint32_t n) {
    std::lock_guard lock(mutex_);
    if (!loaded_) return;
    record(counts_, task, outcome, n);
    save_locked();
}

CountsMap UsageCounts::take() {
    std::lock_guard lock(mutex_);
    if (!loaded_) return {};
    // Swap and save share one lock, so a concurrent recording lands either in the taken map or in
    // the emptied store, never in both or neither.
    CountsMap taken = std::exchange(counts_, {});
    save_locked();
    return taken;
}

void UsageCounts::restore(const CountsMap& taken) {
    std::lock_guard lock(mutex_);
    if (!loaded_) return;
    for (const auto& [task, outcomes] : taken) {
        // Adds to what was recorded since take: 3 taken and 2 new give 5. Going through record
        // also drops names that parse_counts let in unchecked.
        for (const auto& [outcome, count] : outcomes) record(counts_, task, outcome, count);
    }
    save_locked();
}

CountsMap UsageCounts::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::string UsageCounts::to_json() const {
    std::lock_guard lock(mutex_);
    return to_json(counts_);
}

UsageCounts& usage_counts() {
    // Built on first use; the language makes that initialisation thread-safe.
    static UsageCounts store;
    return store;
}

void record_usage(std::string_view task, std::string_view outcome, std::uint32_t n) {
    usage_counts().record_usage(task, outcome, n);
}

std::optional<CountsMap> parse_counts(std::string_view text) {
    const nlohmann::json value = parse_json(text);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    CountsMap out;
    for (const auto& [task, outcomes] : value.items()) {
        if (!outcomes.is_object()) return std::nullopt;
        auto& inner = out[task];
        for (const auto& [outcome, count] : outcomes.items()) {
            // Refuses negative numbers and fractions, even 1.0. One bad entry rejects the whole
            // text, so a caller never gets half the counts.
            if (!count.is_number_unsigned()) return std::nullopt;
            const auto number = count.get<std::uint64_t>();
            if (number > UINT32_MAX) return std::nullopt;
            inner[outcome] = static_cast<std::uint32_t>(number);
        }
    }
    return out;
}

void load_usage_counts(UsageCounts& store,
                       const std::optional<std::filesystem::path>& config_folder) {
    std::optional<std::filesystem::path> path;
    CountsMap counts;
    if (config_folder) {
        // The path is kept even when reading or parsing fails, so the next change replaces a
        // damaged file. Without a folder the store still loads and counts in memory only.
        path = *config_folder / "counts.json";
        if (auto text = read_whole_file(*path)) {
            if (auto parsed = parse_counts(*text)) counts = std::move(*parsed);
        }
    }
    store.load(std::move(path), std::move(counts));
}

void load_usage_counts(const std::optional<std::filesystem::path>& config_folder) {
    load_usage_counts(usage_counts(), config_folder);
}

}  // namespace mirtel
