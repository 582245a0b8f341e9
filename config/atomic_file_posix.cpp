/*
 * Carries out the exclusive create, the flushed write and the rename with POSIX calls. Descriptors
 * sit in an owning class, so an early return closes them too. A failed write does not delete its
 * file; that is left to the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/atomic_file.h"

namespace mirtel {

namespace {

// Owns one file descriptor.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result; a failed close may mean lost data.
    bool close() {
        // Forgotten before closing, so the destructor cannot close the same number again after the
        // system has reused it.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

NewFileResult failed(int code) { return {NewFileOutcome::Failed, system_error_text(code)}; }

}  // namespace

std::string system_error_text(int code) { return std::strerror(code); }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        if (errno == EEXIST) return {NewFileOutcome::Exists, {}};
        // The error text is built before `fd` is destroyed, so a close there cannot change the
        // errno reported.
        return failed(errno);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    // write may accept less than asked: of 10 bytes with 4 taken, the next turn sends 6 from data
    // + 4. Empty text skips the loop and still yields a flushed, empty file.
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        // No progress and no errno to report; without this the loop could spin forever.
        if (written == 0) return failed(EIO);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (!fd.close()) return failed(errno);
    return {NewFileOutcome::Written, {}};
}

Status<std::string> replace_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_error_text(errno));
    // Make the new directory entry durable too; the rename has already happened,
    // so a failure here changes nothing the caller can act on.
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    // For a bare name such as "config.toml", which has no parent, `folder` is ".", the working
    // directory.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return Done{};
}

}  // namespace mirtel
