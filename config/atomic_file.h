// The file-system steps of an atomic save, one variant per platform
// (atomic_file_posix.cpp, atomic_file_win.cpp).
//
// The agent may run elevated while it writes into a folder that the user's
// unelevated programs can write to, so:
//   - the temporary file is created exclusively: an existing name (a file, a
//     link or a junction planted there) is never opened, the caller takes the
//     next name;
//   - its content is flushed to the disk before the rename;
//   - the rename replaces the target's directory entry itself, so a link
//     planted at the target is replaced, never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/result.h"

namespace mirtel {

enum class NewFileOutcome : std::uint8_t {
    Written,  // created, written whole and flushed
    Exists,   // the name is taken; nothing was opened
    Failed,   // see the error text; a partly written file may remain
};

struct NewFileResult {
    NewFileOutcome outcome = NewFileOutcome::Failed;
    std::string error;  // the system's text when Failed
};

// Creates `path` exclusively (never through a link) and writes `text` to it.
NewFileResult write_new_file(const std::filesystem::path& path, std::string_view text);

// Renames `from` onto `to` in one step, replacing `to` when it exists.
Status<std::string> replace_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// The id of this process, as the temporary names carry it.
std::uint32_t current_process_id();

// The system's text for one of its error codes (errno, or a Windows error).
std::string system_error_text(int code);

}  // namespace mirtel
