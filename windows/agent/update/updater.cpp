#include "windows/agent/update/updater.h"

#include "agent/updates_folder.h"
#include "core/unicode.h"
#include "platform/process.h"
#include "shellcore/shell_config.h"
#include "windows/agent/online/http.h"
#include "windows/agent/wide.h"
#include "windows/agent/win_error.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <vector>

namespace mirtel::update {

namespace {

std::string last_error_text() { return system_error_text(GetLastError()); }

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Write for this token's owner and SYSTEM only, nothing inherited: an unelevated
// program of the same user cannot change what an elevated agent will run.
struct ProtectedSecurity {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    ProtectedSecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
        std::vector<std::uint8_t> buffer(size);
        LPWSTR sid = nullptr;
        if (size && GetTokenInformation(token, TokenOwner, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner, &sid)) {
            const std::wstring sddl =
                std::wstring(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;") + sid + L")";
            LocalFree(sid);
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
                attributes.lpSecurityDescriptor = descriptor;
        }
        CloseHandle(token);
    }
    ~ProtectedSecurity() {
        if (descriptor) LocalFree(descriptor);
    }
    ProtectedSecurity(const ProtectedSecurity&) = delete;
    ProtectedSecurity& operator=(const ProtectedSecurity&) = delete;
};

class Held final : public HeldInstaller {
  public:
    Held(HANDLE file, std::wstring path, std::function<void(const std::wstring&)> before_launch)
        : file_(file), path_(std::move(path)), before_launch_(std::move(before_launch)) {}
    ~Held() override { CloseHandle(file_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        DWORD n = 0;
        if (!ReadFile(file_, into.data(),
                      static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30)), &n,
                      nullptr))
            return std::nullopt;
        return n;
    }

    bool launch(std::string_view args) override {
        if (before_launch_) before_launch_(path_);
        const std::wstring parameters = wide(args);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"open";
        info.lpFile = path_.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        // Still held open for reading only: the file cannot change before the
        // process is made from it.
        const BOOL ok = ShellExecuteExW(&info);
        if (info.hProcess) CloseHandle(info.hProcess);
        return ok && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
    }

  private:
    HANDLE file_;
    std::wstring path_;
    std::function<void(const std::wstring&)> before_launch_;
};

}  // namespace

std::string system_error_text(unsigned long code) {
    std::string message = WinError::from_win32(code).text();
    return message + " (os error " + std::to_string(code) + ")";
}

std::optional<std::wstring> updates_dir() {
    const auto dir = updates_dir_from(process_env);
    if (!dir) return std::nullopt;
    return dir->wstring();
}

WindowsUpdateHost::~WindowsUpdateHost() { close_part(); }

std::wstring WindowsUpdateHost::path(std::string_view stem, const wchar_t* extension) const {
    return *seams_.folder + L"\\" + wide(stem) + extension;
}

Result<std::uint64_t, std::string> WindowsUpdateHost::download(
    std::string_view url, std::uint64_t cap,
    const std::function<std::optional<std::string>(std::string_view)>& on_piece) {
    return online::http_download(url, cap, on_piece);
}

bool WindowsUpdateHost::ask(const std::string& question) {
    if (seams_.ask) return seams_.ask(question);
    return MessageBoxW(nullptr, wide(question).c_str(), L"Mirtel — có bản mới",
                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST) == IDYES;
}

Status<std::string> WindowsUpdateHost::prepare_folder() {
    if (!seams_.folder) return fail(std::string("Không tìm thấy thư mục tải về."));
    const std::wstring& folder = *seams_.folder;
    remove_tree_no_follow(folder);
    // The parents as plain folders; the updates folder itself new, protected.
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1)) {
        const std::wstring parent = folder.substr(0, at);
        if (!CreateDirectoryW(parent.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(last_error_text());
    }
    ProtectedSecurity security;
    if (!CreateDirectoryW(folder.c_str(), security.descriptor ? &security.attributes : nullptr))
        return fail(last_error_text());
    return Done{};
}

Status<std::string> WindowsUpdateHost::create_part(std::string_view stem) {
    close_part();
    HANDLE file = CreateFileW(path(stem, L".part").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(last_error_text());
    part_ = file;
    return Done{};
}

Status<std::string> WindowsUpdateHost::write_part(std::string_view bytes) {
    DWORD written = 0;
    if (!part_ ||
        !WriteFile(static_cast<HANDLE>(part_), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) ||
        written != bytes.size())
        return fail(last_error_text());
    return Done{};
}

void WindowsUpdateHost::close_part() {
    if (part_) CloseHandle(static_cast<HANDLE>(part_));
    part_ = nullptr;
}

void WindowsUpdateHost::delete_part(std::string_view stem) {
    DeleteFileW(path(stem, L".part").c_str());
}

Status<std::string> WindowsUpdateHost::rename_part(std::string_view stem) {
    const std::wstring exe = path(stem, L".exe");
    DeleteFileW(exe.c_str());
    if (!MoveFileExW(path(stem, L".part").c_str(), exe.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(last_error_text());
    return Done{};
}

Result<std::unique_ptr<HeldInstaller>, std::string> WindowsUpdateHost::hold_installer(
    std::string_view stem) {
    const std::wstring exe = path(stem, L".exe");
    HANDLE file = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(last_error_text());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || is_link(info.dwFileAttributes) ||
        info.nNumberOfLinks != 1) {
        CloseHandle(file);
        return fail(std::string("Không cài: ") +
                    std::string(display_text(ManifestError::Mismatch)) + ".");
    }
    return std::unique_ptr<HeldInstaller>(std::make_unique<Held>(file, exe, seams_.before_launch));
}

void WindowsUpdateHost::delete_installer(std::string_view stem) {
    DeleteFileW(path(stem, L".exe").c_str());
}

}  // namespace mirtel::update
