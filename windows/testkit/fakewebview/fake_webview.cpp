// A stand-in for libwebview.dll with its runtime, for running mirtel.exe under Wine
// as if WebView2 were there: the four functions the agent calls (agent/webview.h),
// over a plain child window that fills the frame. The view shows no page; it
// keeps the address it was sent to as its window text, so a test reads the
// window's token from it, and a press of the left button in its top 40 pixels
// does what the AI popup's header does: it posts /window/drag with the token, as
// ui/bridge.js does on a press in the drag region.
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <thread>

#include "testkit/window_program.h"

namespace {

constexpr wchar_t VIEW_CLASS[] = L"Mirtel.FakeWebView";
constexpr int HEADER_HEIGHT = 40;
constexpr int NATIVE_HANDLE_WINDOW = 0;
constexpr int NATIVE_HANDLE_WIDGET = 1;

struct View {
    HWND parent = nullptr;
    HWND widget = nullptr;
    std::wstring url;
};

// "http://127.0.0.1:<port>/<page>#<token>": the port and the token; 0 and empty
// when the address has another form.
struct Address {
    INTERNET_PORT port = 0;
    std::wstring token;
};

Address address_of(const std::wstring& url) {
    const std::wstring prefix = L"http://127.0.0.1:";
    const std::size_t hash = url.find(L'#');
    if (url.rfind(prefix, 0) != 0 || hash == std::wstring::npos) return {};
    return {static_cast<INTERNET_PORT>(_wtoi(url.c_str() + prefix.size())), url.substr(hash + 1)};
}

// The page's request, on a thread of its own as a browser's fetch is.
void post_drag(Address to) {
    const HINTERNET session =
        WinHttpOpen(L"fake-webview", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    if (session == nullptr) return;
    if (const HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", to.port, 0)) {
        if (const HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/window/drag",
                                                         nullptr, nullptr, nullptr, 0)) {
            const std::wstring headers = L"X-Mirtel-Token: " + to.token +
                                         L"\r\nOrigin: http://127.0.0.1:" +
                                         std::to_wstring(to.port) + L"\r\n";
            if (WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                   nullptr, 0, 0, 0))
                WinHttpReceiveResponse(request, nullptr);
            WinHttpCloseHandle(request);
        }
        WinHttpCloseHandle(connection);
    }
    WinHttpCloseHandle(session);
}

LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_LBUTTONDOWN:
            // A browser holds the mouse for the page while the button is down.
            SetCapture(window);
            if (view != nullptr && static_cast<short>(HIWORD(lparam)) < HEADER_HEIGHT) {
                const Address to = address_of(view->url);
                if (to.port != 0) std::thread(post_drag, to).detach();
            }
            return 0;
        case WM_LBUTTONUP:
            ReleaseCapture();
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class() {
    static const bool registered = [] {
        const WNDCLASSW wc = mirtel::testkit::window_class(VIEW_CLASS, view_proc);
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

extern "C" {

__declspec(dllexport) void* webview_create(int, void* parent) {
    if (parent == nullptr) return nullptr;
    register_class();
    auto* view = new View{static_cast<HWND>(parent), nullptr, {}};
    RECT client{};
    GetClientRect(view->parent, &client);
    view->widget =
        CreateWindowExW(0, VIEW_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                        client.bottom, view->parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (view->widget == nullptr) {
        delete view;
        return nullptr;
    }
    SetWindowLongPtrW(view->widget, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return view;
}

__declspec(dllexport) int webview_destroy(void* handle) {
    auto* view = static_cast<View*>(handle);
    if (view == nullptr) return 0;
    if (IsWindow(view->widget)) DestroyWindow(view->widget);
    delete view;
    return 0;
}

__declspec(dllexport) int webview_navigate(void* handle, const char* url) {
    auto* view = static_cast<View*>(handle);
    if (view == nullptr || url == nullptr) return 0;
    const int n = MultiByteToWideChar(CP_UTF8, 0, url, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, url, -1, wide.data(), n);
    view->url = wide;
    SetWindowTextW(view->widget, view->url.c_str());
    return 0;
}

__declspec(dllexport) void* webview_get_native_handle(void* handle, int kind) {
    auto* view = static_cast<View*>(handle);
    if (view == nullptr) return nullptr;
    if (kind == NATIVE_HANDLE_WIDGET) return view->widget;
    if (kind == NATIVE_HANDLE_WINDOW) return view->parent;
    return nullptr;
}

}  // extern "C"
