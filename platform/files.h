// The file operations of the agent's own files, one variant per platform
// (files_posix.cpp, files_win.cpp): config.toml's atomic save, the log, broken
// copies moved aside.
//
// The agent may run elevated while it writes into folders that the user's
// unelevated programs can write to, so nothing here follows a link or junction
// planted at a name, and nothing silently replaces a file that must be kept:
//   - a new file is created exclusively: an existing name (a file, a link or a
//     junction planted there) is never opened, the caller takes the next name;
//   - its content is flushed to the disk before any rename;
//   - a rename moves the directory entry itself: a link planted at either name is
//     moved or replaced, never followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique.h"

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

// Renames `from` over `to` in one step, replacing a plain file there and never
// following a link at `to`; the new entry is made durable.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` only when nothing, not even a dangling link, has the name
// `to`; the error is std::errc::file_exists then. The entry `from` itself is moved,
// never the file a link at `from` points to.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Creates the missing folders of `dir`; fails when `dir` or a folder created on the
// way turns out to be a link or junction rather than a plain folder.
std::error_code create_plain_directories(const std::filesystem::path& dir);

// Removes `path` when it is a plain file; a link, junction or folder of that name is
// left alone and nothing is followed.
bool remove_plain_file(const std::filesystem::path& path);

// Whether anything, even a dangling link, has the name; nothing is followed, and a
// name that cannot be examined counts as free.
inline bool something_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

// A file opened for appending; closed by its owner.
class AppendFile {
  public:
    AppendFile() = default;

    bool is_open() const { return static_cast<bool>(file_); }
    // Writes all bytes; false when the system wrote fewer.
    bool write(std::string_view bytes);

    // Opens `file` for appending, creating it when missing. Fails when the name is a
    // link or junction, when it is not a plain file, or when the file has further
    // hard links (it could be someone else's file).
    static AppendFile open(const std::filesystem::path& file, std::error_code& ec);

  private:
    explicit AppendFile(UniqueFile file) : file_(std::move(file)) {}
    UniqueFile file_;
};

// Opens a file for reading bytes, with a name in any script.
std::FILE* open_for_reading(const std::filesystem::path& path);

// The path as UTF-8 text for messages; what is not valid text is replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace mirtel
