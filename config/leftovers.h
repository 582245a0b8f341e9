// Temporary files that saves left behind. A save writes "<file>.<pid>-<n>.tmp" beside
// its file and renames it into place; a process killed in between leaves the
// temporary file, and nothing else ever removes it. At start, once the agent holds
// its single-instance guard (so no save of another instance is under way), it
// removes them.
//
// The folder may be writable by programs of the unelevated user while the agent runs
// elevated: only plain files of that exact name pattern are removed; a link, a
// junction or a folder of such a name is left alone, and nothing is followed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace mirtel {

struct Overrides;

// Whether `name` is "<file_name>.<digits>-<digits>.tmp", the name of one of our
// saves of `file_name`.
bool is_save_leftover(std::string_view name, std::string_view file_name);

// Removes the leftovers of saves of `file` from its folder; returns how many.
std::size_t remove_save_leftovers(const std::filesystem::path& file);

// The same beside config.toml and beside the macros file of the overrides.
void remove_save_leftovers(const Overrides& overrides);

}  // namespace mirtel
