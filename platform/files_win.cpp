// The Windows side of files.h. Links and junctions are reparse points: names are
// opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when they turn out to be one.
#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"

namespace mirtel {

// Zero is refused along with -1 because Win32 calls differ in how they report failure: CreateFileW
// returns INVALID_HANDLE_VALUE, which is -1 as an integer, while others return NULL.
bool FileTraits::valid(Handle h) { return h != -1 && h != 0; }
void FileTraits::close(Handle h) { ::CloseHandle(reinterpret_cast<HANDLE>(h)); }

namespace {

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return error_of(::GetLastError()); }

HANDLE handle_of(const UniqueFile& file) { return reinterpret_cast<HANDLE>(file.get()); }
UniqueFile own(HANDLE handle) { return UniqueFile(reinterpret_cast<std::intptr_t>(handle)); }

NewFileResult failed(DWORD code) { return {NewFileOutcome::Failed, error_text(error_of(code))}; }
// Reads the thread's last error, so it has to run straight after the failing call, before another
// API call replaces the code. In a return statement the result is built before local handles are
// closed, so their CloseHandle cannot disturb it.
NewFileResult failed_now() { return failed(::GetLastError()); }

// Gives false when the attributes cannot be read at all, so false does not prove that the path
// exists.
bool is_reparse_point(const std::filesystem::path& path) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view text) {
    // CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT keeps
    // even that attempt from resolving a link.
    UniqueFile file =
        own(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return {NewFileOutcome::Exists, {}};
        return failed(error);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // WriteFile takes a 32-bit length, so longer text goes out in pieces of at most 1 GiB: 2.5
        // GiB is written as 1, 1 and 0.5 GiB.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(handle_of(file), data, chunk, &written, nullptr)) return failed_now();
        // A call that succeeds but writes nothing would leave the count unchanged and the loop
        // endless. GetLastError says nothing useful after a success, hence the fixed code.
        if (written == 0) return failed(ERROR_WRITE_FAULT);
        data += written;
        left -= written;
    }
    // Written bytes may still sit in the system's cache; Written is reported only once the flush
    // has pushed them out.
    if (!::FlushFileBuffers(handle_of(file))) return failed_now();
    // A failed close may mean lost data: closed here, and checked.
    if (!::CloseHandle(reinterpret_cast<HANDLE>(file.release()))) return failed_now();
    return {NewFileOutcome::Written, {}};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through makes the call return only when the move is on disk. MOVEFILE_COPY_ALLOWED is
    // left out, so a move to another volume fails instead of becoming a copy and a delete.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return last_error();
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move itself fail, so no
    // separate existence check, with a gap before the rename, is needed.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = ::GetLastError();
    // Both codes become the portable file_exists, which callers can compare without knowing
    // Windows errors.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return error_of(code);
}

std::error_code create_plain_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec;
    // A folder that was already there counts as success above, even when it is a junction, so the
    // result is examined afterwards.
    if (is_reparse_point(dir)) return error_of(ERROR_ACCESS_DENIED);
    // Read again because is_reparse_point answers false for unreadable attributes too; here that
    // case becomes an error.
    const DWORD attrs = ::GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return error_of(ERROR_DIRECTORY);
    return {};
}

bool AppendFile::write(std::string_view bytes) {
    if (!file_) return false;
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle_of(file_), bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        // Keeps only the unwritten rest, so a short write carries on where it stopped. When a
        // later piece fails, the earlier ones are already in the file.
        bytes.remove_prefix(written);
    }
    return true;
}

AppendFile AppendFile::open(const std::filesystem::path& file, std::error_code& ec) {
    // Hold the folder open without delete sharing, so it cannot be swapped for a
    // junction between the check and the creation of the file.
    const auto folder =
        file.parent_path().empty() ? std::filesystem::path(L".") : file.parent_path();
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. The handle must live until
    // the function returns, past the creation of the file below; its destructor then closes it.
    const UniqueFile dir = own(::CreateFileW(
        folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir) {
        ec = last_error();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION dir_info{};
    if (!::GetFileInformationByHandle(handle_of(dir), &dir_info)) {
        ec = last_error();
        return {};
    }
    if (dir_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ec = error_of(ERROR_ACCESS_DENIED);
        return {};
    }
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file,
    // whatever other writers do.
    UniqueFile h = own(
        ::CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        ec = last_error();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_of(h), &info)) {
        ec = last_error();
        return {};
    }
    // Asked through the handle, so the answers describe the file actually opened, not whatever the
    // name means now. A link count of 2 means the same file has another name elsewhere, and the
    // disk check turns away devices and pipes.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1 || ::GetFileType(handle_of(h)) != FILE_TYPE_DISK) {
        ec = error_of(ERROR_ACCESS_DENIED);
        return {};
    }
    // Drops an error the caller's variable may still hold from earlier.
    ec.clear();
    return AppendFile(std::move(h));
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return ::_wfopen(path.c_str(), L"rb");
}

std::string path_text(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

// DeleteFileW removes a symbolic link itself, never its target, and fails on
// folders and junctions; the attribute check keeps it off every reparse point.
bool remove_plain_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace mirtel
