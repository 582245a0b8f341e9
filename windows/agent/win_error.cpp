/*
 * Turns an HRESULT into text, falling back to its hexadecimal form when the system has no message
 * for it.
 */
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

}  // namespace

std::string WinError::text() const {
    std::string out = system_message(static_cast<std::uint32_t>(hresult));
    return out.empty() ? code_text(hresult) : out;
}

std::string WinError::with_code() const {
    const std::string message = system_message(static_cast<std::uint32_t>(hresult));
    return message.empty() ? code_text(hresult) : message + " (" + code_text(hresult) + ")";
}

}  // namespace mirtel
