// File operations for files the agent creates in the user's own folders. The agent
// may run elevated while unelevated programs can write to those folders, so nothing
// here follows a link or junction planted at a name, and nothing silently replaces
// a file that must be kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mirtel {

// A file opened for appending; closed by its owner.
class AppendFile {
  public:
    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    bool is_open() const;
    // Writes all bytes; false when the system wrote fewer.
    bool write(std::string_view bytes);

    // Opens `file` for appending, creating it when missing. Fails when the name is a
    // link or junction, when it is not a plain file, or when the file has further
    // hard links (it could be someone else's file).
    static AppendFile open(const std::filesystem::path& file, std::error_code& ec);

  private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_ = -1;  // a descriptor, or a Windows handle
};

// Renames `from` to `to` only when nothing, not even a dangling link, has the name
// `to`; the error is std::errc::file_exists then. The entry `from` itself is moved,
// never the file a link at `from` points to.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Renames `from` over `to`, replacing a plain file there; the entry at `to` is
// replaced, never followed.
std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the missing folders of `dir`; fails when `dir` or a folder created on the
// way turns out to be a link or junction rather than a plain folder.
std::error_code create_plain_directories(const std::filesystem::path& dir);

// The path as UTF-8 text for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace mirtel
