/*
 * Binds four functions of the web view DLL at run time and forwards calls to them.
 * WebViewLibrary::get loads the DLL on first use and hands out either a fully bound object or
 * null, so the methods call their pointers unchecked. A null view is accepted by destroy, navigate
 * and widget.
 */
#include "agent/webview.h"

#include <vector>

namespace mirtel {
namespace {

constexpr int NATIVE_HANDLE_WIDGET = 1;

template <class Fn>
Fn find(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::wstring executable_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and on, until the path fits with its terminator.
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            const std::size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

WebViewLibrary* WebViewLibrary::get() {
    // The outcome is kept, null included: a DLL that failed to load is not tried again in this
    // process.
    static WebViewLibrary* const library = []() -> WebViewLibrary* {
        const std::wstring folder = executable_folder();
        if (folder.empty()) return nullptr;
        const std::wstring path = folder + WEBVIEW_DLL;
        // Kept loaded for the life of the process: views may live until the end.
        const HMODULE module = LoadLibraryExW(
            path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return nullptr;
        static WebViewLibrary loaded;
        loaded.create_ = find<CreateFn>(module, "webview_create");
        loaded.destroy_ = find<DestroyFn>(module, "webview_destroy");
        loaded.navigate_ = find<NavigateFn>(module, "webview_navigate");
        loaded.handle_ = find<HandleFn>(module, "webview_get_native_handle");
        // One absent function rejects the whole library. The pointers already stored are then
        // stale, but null is returned, so they are not reached.
        if (!loaded.create_ || !loaded.destroy_ || !loaded.navigate_ || !loaded.handle_) {
            FreeLibrary(module);
            return nullptr;
        }
        return &loaded;
    }();
    return library;
}

void* WebViewLibrary::create(HWND parent) const { return create_(0, parent); }

void WebViewLibrary::destroy(void* view) const {
    if (view != nullptr) destroy_(view);
}

void WebViewLibrary::navigate(void* view, const std::string& url) const {
    if (view != nullptr) navigate_(view, url.c_str());
}

HWND WebViewLibrary::widget(void* view) const {
    return view == nullptr ? nullptr : static_cast<HWND>(handle_(view, NATIVE_HANDLE_WIDGET));
}

}  // namespace mirtel
