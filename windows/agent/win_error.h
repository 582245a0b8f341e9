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

    // The system's message (in the language of the system), without trailing line
    // breaks; the HRESULT alone ("0x" and 8 hex digits) when the system has none;
    // for a failure that left no error code (S_OK), a sentence that says so.
    std::string text() const;
    // The message followed by the HRESULT in parentheses, or the HRESULT alone.
    std::string with_code() const;
    friend bool operator==(const WinError&, const WinError&) = default;
};

}  // namespace mirtel
