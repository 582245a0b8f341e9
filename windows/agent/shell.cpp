/*
 * Runs closures on the loop's thread by carrying each one as a heap pointer in a WM_SHELL_RUN
 * message to a message-only window. Posting allocates the closure, the window procedure takes it
 * back and frees it after the call, and the destructor frees those still queued. A quit request
 * travels through the same queue, so closures posted before it run first.
 */
#include "agent/shell.h"

#include <exception>
#include <string>

#include "config/loaded.h"
#include "shellcore/shell_config.h"

namespace mirtel {
namespace {

using Closure = std::function<void()>;

bool post_closure(HWND window, Closure closure) {
    if (window == nullptr || !closure) return false;
    auto* heap = new Closure(std::move(closure));
    // A successful post hands the closure to the message; a failed one, such as to a destroyed
    // window, leaves it to be freed here.
    if (PostMessageW(window, WM_SHELL_RUN, 0, reinterpret_cast<LPARAM>(heap))) return true;
    delete heap;
    return false;
}

}  // namespace

Result<std::unique_ptr<Shell>, WinError> Shell::create() {
    const HMODULE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module;
    wc.lpszClassName = SHELL_WINDOW_CLASS;
    RegisterClassW(&wc);
    UniqueWindow window(CreateWindowExW(0, SHELL_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, module, nullptr));
    if (!window) return fail(WinError::last());
    return std::unique_ptr<Shell>(new Shell(std::move(window)));
}

Shell::Shell(UniqueWindow window) : window_(std::move(window)) {}

Shell::~Shell() {
    // Closures still queued are freed with their messages.
    MSG msg;
    while (PeekMessageW(&msg, window_.get(), WM_SHELL_RUN, WM_SHELL_RUN, PM_REMOVE))
        delete reinterpret_cast<Closure*>(msg.lParam);
}

LRESULT CALLBACK Shell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_SHELL_RUN) return DefWindowProcW(window, message, wparam, lparam);
    // Ownership is taken before the call, so a closure that throws is freed too.
    std::unique_ptr<Closure> closure(reinterpret_cast<Closure*>(lparam));
    try {
        if (closure && *closure) (*closure)();
    } catch (const std::exception& e) {
        report_warning(task_failure_message("giao diện") + " " + e.what());
    } catch (...) {
        report_warning(task_failure_message("giao diện"));
    }
    return 0;
}

void Shell::post(std::function<void()> closure) const {
    post_closure(window_.get(), std::move(closure));
}

bridge::UiPoster Shell::poster() const {
    // The poster keeps the bare handle and not the Shell, so it may outlive the object.
    const HWND window = window_.get();
    return [window](std::function<void()> closure) { post_closure(window, std::move(closure)); };
}

int Shell::run() {
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (!quit_requested_.load() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return exit_code_.load();
}

void Shell::quit(int code) const {
    post([this, code] {
        // The code is stored before the flag, so a loop that stops on the flag returns this code
        // and not the initial 0.
        exit_code_.store(code);
        quit_requested_.store(true);
        PostQuitMessage(code);
    });
}

}  // namespace mirtel
