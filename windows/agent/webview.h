// The web view inside our windows: libwebview.dll from the executable's folder,
// loaded by full path (only its own folder and System32 may supply what it imports).
// We use four of its functions and never let it size or title our frames.
// UI thread only; the thread must be in a single-threaded COM apartment.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mirtel {

class WebViewLibrary {
  public:
    // Loaded once per process; null when the DLL is missing, or lacks a function.
    static WebViewLibrary* get();

    // A view filling `parent`'s client area; null when the runtime (WebView2) is missing.
    void* create(HWND parent) const;
    void destroy(void* view) const;
    void navigate(void* view, const std::string& url) const;
    // The child window that holds the view.
    HWND widget(void* view) const;

  private:
    using CreateFn = void* (*)(int debug, void* window);
    using DestroyFn = int (*)(void* view);
    using NavigateFn = int (*)(void* view, const char* url);
    using HandleFn = void* (*)(void* view, int kind);

    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
    NavigateFn navigate_ = nullptr;
    HandleFn handle_ = nullptr;
};

inline constexpr wchar_t WEBVIEW_DLL[] = L"libwebview.dll";

// The folder of the running executable, with a trailing backslash.
std::wstring executable_folder();

}  // namespace mirtel
