// The Windows side of process.h.
// windows.h first: shellapi.h builds on its declarations.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <cstdlib>

#include "core/unicode.h"
#include "platform/process.h"

namespace mirtel {

namespace {

std::u16string_view units_of(const wchar_t* text, std::size_t size) {
    return {reinterpret_cast<const char16_t*>(text), size};
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::optional<std::filesystem::path> process_env(std::string_view name) {
    const std::wstring wide(name.begin(), name.end());  // the names asked for are ASCII
    const wchar_t* value = ::_wgetenv(wide.c_str());
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8(units_of(native.data(), native.size()));
}

// Debuggers on Windows name threads from their start address; nothing to do.
void set_thread_name(const char*) {}

// The system message of a code: the Windows side of every error text.
std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string out;
    if (n > 0 && buffer != nullptr) out = utf16_to_utf8_lossy(units_of(buffer, n));
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string error_text(const std::error_code& error) {
    if (error.category() != std::system_category()) return error.message();
    std::string text = system_message(static_cast<std::uint32_t>(error.value()));
    if (text.empty())
        text = "Windows error " + std::to_string(static_cast<unsigned long>(error.value()));
    return text;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(wide[i])));
    }
    ::LocalFree(wide);
    return args;
}

void prepare_console() { ::SetConsoleOutputCP(CP_UTF8); }

}  // namespace mirtel
