// Reading and writing config.toml: the steps behind Config::parse, Config::load
// and Config::save, with the seam the save tests use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "config/config.h"

namespace mirtel {

// Test seam of a save: called with the temporary file after it is written and
// before the rename; returning false stops the save there, as if the process
// had ended at that moment.
struct SaveSteps {
    std::function<bool(const std::filesystem::path& temporary)> before_rename;
    // Files whose save may fail quietly (the usage counts) leave no temporary behind.
    bool remove_temporary_on_failure = false;
};

// The steps of a save for any text file of the agent's: a fresh temporary beside
// `path`, created exclusively and flushed, then renamed over `path`, so the old
// file stays whole until the rename.
Status<std::string> save_text_file(const std::filesystem::path& path, std::string_view text,
                                   const SaveSteps& steps = {});

Status<std::string> save_config(const std::filesystem::path& path, const Config& config,
                                const SaveSteps& steps);

// The temporary name of a save: the file's path followed by ".{pid}-{number}.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint32_t process_id,
                                     std::uint32_t number);

// The number the next save will try first (the counter is process-wide).
std::uint32_t next_save_number();

}  // namespace mirtel
