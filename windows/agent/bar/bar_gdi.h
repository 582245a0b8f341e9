// Scoped uses of the screen DC, a selected GDI object and the COM apartment the AI
// bar holds; the GDI objects' owners are in unique.h.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "platform/unique_win.h"

namespace mirtel {

// The screen's device context, given back to the system.
class ScreenDc {
  public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HDC dc_;
};

// Selects an object into a device context and puts the old one back.
class Selected {
  public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~Selected() {
        if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// COM for the calling thread; uninitialised only when this initialisation succeeded.
class ComScope {
  public:
    explicit ComScope(DWORD flags) : entered_(SUCCEEDED(CoInitializeEx(nullptr, flags))) {}
    ~ComScope() {
        if (entered_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool entered_;
};

}  // namespace mirtel
