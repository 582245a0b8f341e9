#include "agent/win_error.h"

#include <cstdio>

#include "platform/process.h"

namespace mirtel {

namespace {

std::string code_text(HRESULT hresult) {
    // Ten characters and the terminator fit. Win32 error 5, for example, gives 0x80070005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hresult));
    return code;
}

// Some calls fail without setting an error (Shell_NotifyIconW does): the system's
// text for 0 would be "Success", so the failure is said in words instead.
constexpr std::string_view NO_SYSTEM_ERROR = "Windows không cho biết lý do.";

}  // namespace

std::string WinError::text() const {
    if (hresult == S_OK) return std::string(NO_SYSTEM_ERROR);
    std::string out = system_message(static_cast<std::uint32_t>(hresult));
    return out.empty() ? code_text(hresult) : out;
}

std::string WinError::with_code() const {
    if (hresult == S_OK) return std::string(NO_SYSTEM_ERROR);
    const std::string message = system_message(static_cast<std::uint32_t>(hresult));
    return message.empty() ? code_text(hresult) : message + " (" + code_text(hresult) + ")";
}

}  // namespace mirtel
