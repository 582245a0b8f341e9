/*
 * Carries out the same steps with Win32 calls: create exclusively, write in chunks, flush, close,
 * then rename. The new file is opened with no sharing, so other processes cannot open it while it
 * is being written. Errors travel as GetLastError codes and become UTF-8 text in
 * system_error_text.
 */
#include <windows.h>

#include "config/atomic_file.h"

namespace mirtel {

namespace {

// Owns one file handle.
class UniqueFile {
  public:
    explicit UniqueFile(HANDLE handle) : handle_(handle) {}
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;
    ~UniqueFile() { reset(); }

    HANDLE get() const { return handle_; }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; both count as no handle here.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    bool close() {
        // The member is cleared first so that the destructor does not close the handle a second
        // time. With nothing left to close, the result is true.
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    }
    void reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

// The first conversion call only measures, the second fills the buffer. The length is passed
// explicitly, so no terminator is counted or needed. A failed measurement gives empty text.
std::string to_utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// Must follow the failed call directly, since another system call in between may overwrite the
// thread's last error.
NewFileResult failed_now() {
    return {NewFileOutcome::Failed, system_error_text(static_cast<int>(GetLastError()))};
}

}  // namespace

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast; it must be released with LocalFree.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        DWORD used = length;
        // System messages usually end in a line break, which would split the caller's message:
        // "Denied.\r\n" goes from 9 characters to 7.
        while (used > 0 && (buffer[used - 1] == L'\r' || buffer[used - 1] == L'\n' ||
                            buffer[used - 1] == L' ')) {
            --used;
        }
        text = to_utf8(buffer, static_cast<int>(used));
    }
    if (buffer) LocalFree(buffer);
    // Covers both a code without a system message and a failed conversion, so the caller never
    // gets empty text.
    if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned long>(code));
    return text;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

NewFileResult write_new_file(const std::filesystem::path& path, std::string_view text) {
    // CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT keeps
    // even that attempt from resolving a link.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return {NewFileOutcome::Exists, {}};
        return {NewFileOutcome::Failed, system_error_text(static_cast<int>(error))};
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // WriteFile counts in a 32-bit DWORD, so a larger text goes out in pieces of at most 1
        // GiB: 2.5 GiB takes writes of 1, 1 and 0.5.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file.get(), data, chunk, &written, nullptr)) return failed_now();
        // A successful call that wrote nothing sets no error of its own, so one is supplied
        // instead of looping forever.
        if (written == 0) return {NewFileOutcome::Failed, system_error_text(ERROR_WRITE_FAULT)};
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file.get())) return failed_now();
    if (!file.close()) return failed_now();
    return {NewFileOutcome::Written, {}};
}

Status<std::string> replace_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    // WRITE_THROUGH returns only once the move has reached the disk. Copying is not allowed by the
    // flags, so a move to another volume fails rather than losing its single step.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(system_error_text(static_cast<int>(GetLastError())));
    }
    return Done{};
}

}  // namespace mirtel
