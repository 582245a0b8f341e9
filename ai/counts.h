// What users did with AI answers, per task and outcome: numbers only, never text.
// One process-wide store behind one mutex; counts.json beside config.toml is
// rewritten (temporary file, then rename) after every change while the lock is
// held, so the file always holds one whole state. The next cloud request takes the
// counts; a network failure puts them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirtel {

// task name → outcome name → count; keys in ascending byte order.
using CountsMap = std::map<std::string, std::map<std::string, std::uint32_t>, std::less<>>;

inline constexpr std::uint32_t COUNT_CAP = 1000;

class UsageCounts {
  public:
    // Writes the whole file; failures are the writer's to swallow.
    using SaveFile = std::function<void(const std::filesystem::path&, std::string_view)>;

    UsageCounts();
    explicit UsageCounts(SaveFile save);

    // The counting rule: known task and outcome names only, n > 0, capped at 1000.
    static void record(CountsMap& counts, std::string_view task, std::string_view outcome,
                       std::uint32_t n);
    static std::string to_json(const CountsMap& counts);

    // Start-up: the file path (none: memory only) and the counts read from it.
    void load(std::optional<std::filesystem::path> path, CountsMap counts);
    bool loaded() const;

    // Lock, record, save (also when nothing changed). Nothing before loading.
    void record_usage(std::string_view task, std::string_view outcome, std::uint32_t n);
    // Moves every count out and saves the emptied store; empty before loading.
    CountsMap take();
    // Records every taken count again (capped again) and saves.
    void restore(const CountsMap& taken);

    CountsMap counts() const;
    std::string to_json() const;

  private:
    void save_locked() const;

    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::optional<std::filesystem::path> path_;
    CountsMap counts_;
    SaveFile save_;
};

// The process-wide store.
UsageCounts& usage_counts();
// Records on the process-wide store; never fails.
void record_usage(std::string_view task, std::string_view outcome, std::uint32_t n);

// One JSON object of objects of unsigned 32-bit integers, white space around it and
// nothing else; names are not checked and counts not capped here.
std::optional<CountsMap> parse_counts(std::string_view text);

// Start-up, after the configuration is loaded: reads folder/counts.json (missing,
// unreadable or damaged: empty counts, the file left alone) and loads `store`.
void load_usage_counts(UsageCounts& store,
                       const std::optional<std::filesystem::path>& config_folder);
// The same for the process-wide store.
void load_usage_counts(const std::optional<std::filesystem::path>& config_folder);

// Writes `text` to a fresh temporary file beside `path` and renames it over `path`;
// the old file stays whole until the rename. `before_rename` (tests) may stop there.
Status<std::string> save_file_atomically(
    const std::filesystem::path& path, std::string_view text,
    const std::function<bool(const std::filesystem::path&)>& before_rename = {});

}  // namespace mirtel
