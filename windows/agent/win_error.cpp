#include "agent/win_error.h"

#include <cstdio>

#include "platform/process.h"

namespace mirtel {

std::string WinError::text() const {
    std::string out = system_message(static_cast<std::uint32_t>(hresult));
    if (out.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hresult));
        out = code;
    }
    return out;
}

}  // namespace mirtel
