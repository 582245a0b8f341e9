/*
 * Launches a helper program, waits for its window to show, focuses it, talks to it with bounded
 * messages and shuts it down. The caller holds the process handle and the window between these
 * steps; the handle decides whether there is anything to close. Each wait has a limit, so a helper
 * that hangs or dies becomes a test failure and does not block the run.
 */
#include "testkit/program.h"

#include <chrono>
#include <utility>

#include "platform/process.h"
#include "testkit/testkit.h"

namespace mirtel::testkit {

std::string last_error_text(DWORD code) {
    std::string text = "error " + std::to_string(code);
    const std::string message = system_message(code);
    if (!message.empty()) text += ": " + message;
    return text;
}

std::wstring dos_path(std::string_view unix_path) {
    // For example, "/tmp/a" becomes "Z:\tmp\a".
    std::wstring out = L"Z:" + widen(unix_path);
    for (wchar_t& c : out) {
        if (c == L'/') c = L'\\';
    }
    return out;
}

testing::AssertionResult start_process(std::wstring command, std::string_view what,
                                       PROCESS_INFORMATION& info) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    info = {};
    // CreateProcessW may write into the command-line buffer, which is why `command` is taken by
    // value and passed as mutable data.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return testing::AssertionFailure()
               << "cannot start " << what << ": " << last_error_text(GetLastError());
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult start_window_program(std::wstring command, const wchar_t* window_class,
                                              const std::wstring& title, std::string_view what,
                                              UniqueHandle& process, HWND& window) {
    window = nullptr;
    PROCESS_INFORMATION info{};
    if (auto started = start_process(std::move(command), what, info); !started) return started;
    // The thread handle is not needed, but it is ours to close; the process handle passes to the
    // caller.
    const UniqueHandle thread(info.hThread);
    process.reset(info.hProcess);
    bool exited = false;
    DWORD exit_code = 0;
    const bool shown = wait_until(
        [&] {
            // Checked before the window, so a program that quits early ends the wait at once and
            // its exit code reaches the failure text.
            if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
                exited = true;
                GetExitCodeProcess(process.get(), &exit_code);
                return true;
            }
            window = FindWindowW(window_class, title.c_str());
            return window != nullptr && IsWindowVisible(window);
        },
        kStartTimeout);
    if (exited || !shown) {
        // The window may have been found but never visible, so it is cleared. `process` keeps its
        // handle, which lets close_window_program still end a program that did not appear.
        window = nullptr;
        return testing::AssertionFailure() << what
                                           << (exited ? " exited with " + std::to_string(exit_code)
                                                      : std::string(" did not appear"));
    }
    return testing::AssertionSuccess();
}

void close_window_program(UniqueHandle& process, HWND window) {
    if (!process) return;
    if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    // Without a window no close request was sent, so a program that is still running gets the full
    // five seconds and is then terminated.
    if (WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
    process.reset();
}

testing::AssertionResult focus_x_window(std::wstring_view title) {
    // xdotool reads the name as a regular expression; the anchors stop a longer title that
    // contains this one from matching.
    return xdotool({"search", "--sync", "--limit", "1", "--name", "^" + to_utf8(title) + "$",
                    "windowfocus", "--sync"});
}

testing::AssertionResult focus_window_program(HWND frame, UINT activate_message,
                                              std::wstring_view title,
                                              const std::function<bool()>& focused,
                                              std::string_view what) {
    if (frame == nullptr) return testing::AssertionFailure() << what << " is not open";
    const auto deadline = std::chrono::steady_clock::now() + kWaitTimeout;
    do {
        ask_window(frame, activate_message);
        // A failed xdotool run ends the attempt at once; only missing focus is retried.
        if (testing::AssertionResult x = focus_x_window(title); !x) return x;
        if (wait_until(focused, Millis{1000})) return testing::AssertionSuccess();
    } while (std::chrono::steady_clock::now() < deadline);
    return testing::AssertionFailure() << what << " did not get focus (foreground "
                                       << GetForegroundWindow() << ", window " << frame << ")";
}

LRESULT ask_window(HWND to, UINT msg, WPARAM wp, LPARAM lp) {
    if (to == nullptr) return 0;
    DWORD_PTR result = 0;
    // Zero stands for a failed or timed-out send as well as for a genuine zero reply, so callers
    // can't tell these apart.
    if (!SendMessageTimeoutW(to, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)) return 0;
    return static_cast<LRESULT>(result);
}

}  // namespace mirtel::testkit
