// What the agent asks of its own process and of the system's texts, one variant per
// platform (process_posix.cpp, process_win.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace mirtel {

// The id of this process, as temporary file names carry it.
std::uint32_t current_process_id();

// The value of an environment variable as a path (read wide on Windows, so profile
// names in any script work), or nothing when it is unset.
std::optional<std::filesystem::path> process_env(std::string_view name);

// The path as UTF-8 text, or nothing when it is not valid text (bytes that are not
// UTF-8, an unpaired UTF-16 surrogate).
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// Names the calling thread for debuggers where the system allows it.
void set_thread_name(const char* name);

// The system's own text for one of its error codes (errno on POSIX; a Windows error
// or an HRESULT on Windows, in the system's language), without trailing line
// breaks; empty when the system has none.
std::string system_message(std::uint32_t code);

// The system's text of a failure: system_message for the system's own codes,
// the category's text otherwise, never empty.
std::string error_text(const std::error_code& error);

// The command line after the program name as UTF-8 (argv holds the ANSI code page
// on Windows, which loses Vietnamese letters).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes the console show UTF-8 output.
void prepare_console();

}  // namespace mirtel
