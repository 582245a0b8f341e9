// The POSIX side of safe_file.h: descriptors opened with O_NOFOLLOW below a folder
// descriptor that was itself opened without following a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/safe_file.h"

namespace mirtel {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// A descriptor closed on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int open_folder_no_follow(const std::filesystem::path& dir) {
    const auto& name = dir.empty() ? std::filesystem::path(".") : dir;
    return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool AppendFile::is_open() const { return handle_ >= 0; }

void AppendFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool AppendFile::write(std::string_view bytes) {
    if (handle_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

AppendFile AppendFile::open(const std::filesystem::path& file, std::error_code& ec) {
    Fd dir{open_folder_no_follow(file.parent_path())};
    if (dir.fd < 0) {
        ec = last_error();
        return {};
    }
    Fd fd{::openat(dir.fd, file.filename().c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644)};
    if (fd.fd < 0) {
        ec = last_error();
        return {};
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        ec = last_error();
        return {};
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ec = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    // Blocking writes from here on; O_NONBLOCK only kept a planted FIFO from hanging the open.
    const int flags = ::fcntl(fd.fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK);
    ec.clear();
    AppendFile out(fd.fd);
    fd.fd = -1;
    return out;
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

std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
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

std::string path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace mirtel
