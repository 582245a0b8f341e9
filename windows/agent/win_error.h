// A failed Windows call as a value: the HRESULT built from its error code, and the
// system's own text for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace mirtel {

struct WinError {
    HRESULT hresult = S_OK;

    static WinError from_win32(DWORD code) { return {HRESULT_FROM_WIN32(code)}; }
    static WinError last() { return from_win32(::GetLastError()); }

    // The system's message (in the language of the system), without trailing line breaks.
    std::string text() const;
    friend bool operator==(const WinError&, const WinError&) = default;
};

}  // namespace mirtel
