// The POSIX side of files.h: descriptors opened with O_NOFOLLOW below a folder
// descriptor that was itself opened without following a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"

namespace mirtel {

bool FileTraits::valid(Handle h) { return h >= 0; }
void FileTraits::close(Handle h) { ::close(static_cast<int>(h)); }

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

int fd_of(const UniqueFile& file) { return static_cast<int>(file.get()); }

NewFileResult failed(int code) { return {NewFileOutcome::Failed, system_message(code)}; }

UniqueFile open_folder_no_follow(const std::filesystem::path& dir) {
    const auto& name = dir.empty() ? std::filesystem::path(".") : dir;
    return UniqueFile(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view text) {
    UniqueFile file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        if (errno == EEXIST) return {NewFileOutcome::Exists, {}};
        return failed(errno);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_of(file), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (written == 0) return failed(EIO);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd_of(file)) != 0) return failed(errno);
    // A failed close may mean lost data: closed here, and checked.
    if (::close(static_cast<int>(file.release())) != 0) return failed(errno);
    return {NewFileOutcome::Written, {}};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    // Make the new directory entry durable too; the rename has already happened,
    // so a failure here changes nothing the caller can act on.
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    const UniqueFile dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(fd_of(dir));
    return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without the no-replace rename: a hard link cannot replace
    // anything either, and does not follow a link at `from`.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
}

std::error_code create_plain_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec;
    const auto status = std::filesystem::symlink_status(dir, ec);
    if (ec) return ec;
    if (!std::filesystem::is_directory(status))
        return std::make_error_code(std::errc::not_a_directory);
    return {};
}

bool AppendFile::write(std::string_view bytes) {
    if (!file_) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(file_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

AppendFile AppendFile::open(const std::filesystem::path& file, std::error_code& ec) {
    const UniqueFile dir = open_folder_no_follow(file.parent_path());
    if (!dir) {
        ec = last_error();
        return {};
    }
    UniqueFile fd(::openat(
        fd_of(dir), file.filename().c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!fd) {
        ec = last_error();
        return {};
    }
    struct stat st {};
    if (::fstat(fd_of(fd), &st) != 0) {
        ec = last_error();
        return {};
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    // Blocking writes from here on; O_NONBLOCK only kept a planted FIFO from hanging the open.
    const int flags = ::fcntl(fd_of(fd), F_GETFL);
    if (flags >= 0) ::fcntl(fd_of(fd), F_SETFL, flags & ~O_NONBLOCK);
    ec.clear();
    return AppendFile(std::move(fd));
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

// unlink never follows a link, so a link that replaces the file between the check
// and the removal is itself removed.
bool remove_plain_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace mirtel
