// The Windows side of safe_file.h. Links and junctions are reparse points: names are
// opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when they turn out to be one.
#include <windows.h>

#include "config/safe_file.h"

namespace mirtel {

namespace {

// The code is read from GetLastError, which later API calls may overwrite, so this has to run
// straight after the failing call and before a Handle closes on the way out.
std::error_code last_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Closes on every return path. Code that passes the handle on must first set h to
// INVALID_HANDLE_VALUE, as AppendFile::open does at its end.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// A failed query returns INVALID_FILE_ATTRIBUTES, which has every bit set; without the first test
// it would look like a reparse point. A name that cannot be queried therefore gives false, and
// callers need their own check for that.
bool is_reparse_point(const std::filesystem::path& path) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// INVALID_HANDLE_VALUE is -1 as an integer, so the default handle_ from the header means closed
// here too.
bool AppendFile::is_open() const { return handle_ != -1; }

void AppendFile::close() {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
    handle_ = -1;
}

bool AppendFile::write(std::string_view bytes) {
    if (handle_ == -1) return false;
    while (!bytes.empty()) {
        // WriteFile counts in a 32-bit DWORD, so a longer text goes out in pieces of at most 1
        // GiB: 2.5 GiB takes writes of 1, 1 and 0.5 GiB when each is complete.
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A call that succeeds but writes nothing also counts as failure, or the loop would never
        // end. Bytes written before a failure stay in the file.
        if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr) ||
            written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

AppendFile AppendFile::open(const std::filesystem::path& file, std::error_code& ec) {
    // Hold the folder open without delete sharing, so it cannot be swapped for a
    // junction between the check and the creation of the file.
    const auto folder =
        file.parent_path().empty() ? std::filesystem::path(L".") : file.parent_path();
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The handle lives until this
    // function returns, so it also covers the opening of the file below.
    Handle dir{::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (dir.h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION dir_info{};
    if (!::GetFileInformationByHandle(dir.h, &dir_info)) {
        ec = last_error();
        return {};
    }
    if (dir_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ec = error_of(ERROR_ACCESS_DENIED);
        return {};
    }
    // Append access without general write access makes each write land at the current end of the
    // file. OPEN_ALWAYS creates a missing file and leaves the content of an existing one alone.
    Handle h{::CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr)};
    if (h.h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.h, &info)) {
        ec = last_error();
        return {};
    }
    // The facts come from the open handle, not from a second look at the name, so they describe
    // the very file that would be written. A newly created file has one link and passes.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1 || ::GetFileType(h.h) != FILE_TYPE_DISK) {
        ec = error_of(ERROR_ACCESS_DENIED);
        return {};
    }
    ec.clear();
    AppendFile out(reinterpret_cast<std::intptr_t>(h.h));
    // Ownership has moved to out; without this reset the destructor of h would close the handle
    // that out still holds.
    h.h = INVALID_HANDLE_VALUE;
    return out;
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    // No MOVEFILE_REPLACE_EXISTING, so a taken name makes the call fail, and no
    // MOVEFILE_COPY_ALLOWED, so a move to another volume fails instead of becoming a copy.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = ::GetLastError();
    // Both Windows codes become the portable file_exists that callers compare against; other codes
    // stay in the system category.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return error_of(code);
}

std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return last_error();
}

std::error_code create_plain_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec;
    // create_directories is content with an existing name that leads to a folder through a link,
    // so the entry itself is looked at afterwards.
    if (is_reparse_point(dir)) return error_of(ERROR_ACCESS_DENIED);
    const DWORD attrs = ::GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return error_of(ERROR_DIRECTORY);
    return {};
}

std::string path_text(const std::filesystem::path& path) {
    // path.string() would convert to the narrow code page on Windows, where Vietnamese letters may
    // not survive; the UTF-8 bytes are copied unchanged instead.
    const auto u8 = path.u8string();
    return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

}  // namespace mirtel
