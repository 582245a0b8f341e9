/*
 * Finds and deletes temporary files of earlier saves in the folder of a given file.
 * is_save_leftover judges the name alone; remove_plain_file then decides by the kind of file.
 */
#include "config/leftovers.h"

#include <system_error>

#include "config/loaded.h"
#include "config/location.h"
#include "platform/files.h"

namespace mirtel {

namespace {

// A process id or a save number: one to ten decimal digits (32 bits).
std::size_t digits(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') ++n;
    // Zero stands both for no digits and for too many, so callers need one check.
    return n <= 10 ? n : 0;
}

}  // namespace

bool is_save_leftover(std::string_view name, std::string_view file_name) {
    if (file_name.empty() || !name.starts_with(file_name)) return false;
    std::size_t at = file_name.size();
    if (at >= name.size() || name[at] != '.') return false;
    // For "config.toml.123-0.tmp" the dot is at 11, the first number starts at 12, the dash is at
    // 15, the second number is at 16, and ".tmp" must be all that remains from 17.
    const std::size_t pid = digits(name, ++at);
    if (pid == 0) return false;
    at += pid;
    if (at >= name.size() || name[at] != '-') return false;
    const std::size_t number = digits(name, ++at);
    if (number == 0) return false;
    return name.substr(at + number) == ".tmp";
}

std::size_t remove_save_leftovers(const std::filesystem::path& file) {
    const std::string file_name = path_text(file.filename());
    std::filesystem::path folder = file.parent_path();
    // A bare file name has no parent, and an empty path cannot be listed.
    if (folder.empty()) folder = ".";
    std::size_t removed = 0;
    std::error_code ec;
    // An error ends the loop without throwing, and the count so far is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& entry = it->path();
        if (is_save_leftover(path_text(entry.filename()), file_name) && remove_plain_file(entry)) {
            ++removed;
        }
    }
    return removed;
}

void remove_save_leftovers(const Overrides& overrides) {
    const auto config = config_path();
    if (config) remove_save_leftovers(*config);
    if (const auto macros = macros_path_from(overrides, config)) remove_save_leftovers(*macros);
}

}  // namespace mirtel
