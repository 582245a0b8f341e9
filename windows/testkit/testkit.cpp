/*
 * Provides the desktop tests with input, waiting and observation. Typing goes through xdotool,
 * started under a shell that reports its exit status through a marker file, while send_unicode
 * injects characters with SendInput. TestWindow runs its window in another process and reads it by
 * messages, and KeyHookThread records keys on a thread of its own behind a mutex. Nearly all
 * waiting comes down to wait_until, which polls a condition on the calling thread.
 */
#include "testkit/testkit.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <sstream>
#include <vector>

#include "platform/process.h"
#include "testkit/program.h"
#include "testkit/testwin.h"
#include "testkit/utf.h"

namespace mirtel::testkit {

namespace {

// Where a typing command leaves its exit status. Wine starts Unix programs detached
// (no process handle to wait on), so the shell that runs xdotool writes the status
// to a file once it is done, and we wait for the file.
constexpr char kMarkerDir[] = "/tmp";

// Bounds every xdotool run, so that a stuck X request cannot hang the test.
constexpr int kXdotoolLimitSeconds = 10;

std::string delay_arg(Millis delay) { return std::to_string(delay.count()); }

// A hook procedure gets no user pointer, so it finds its object here. Windows calls a low-level
// hook on the thread that installed it, so one slot per thread is enough.
thread_local KeyHookThread* t_hook_owner = nullptr;

}  // namespace

std::wstring widen(std::string_view text) { return utf::to_utf16(text); }

// One argument quoted so that the usual Windows command-line rules give it back
// unchanged (Wine splits a Unix program's command line with the same rules).
std::wstring quote_argument(std::wstring_view arg) {
    std::wstring out = L"\"";
    // Backslashes are held back because their meaning depends on what follows: before an ordinary
    // character they stay as they are, before a quote or at the end they must be doubled.
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One held backslash before a quote becomes three: two that read back as one, and one that
        // escapes the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    // The process id separates test processes running at once, and the counter separates calls
    // that fall within the same clock tick.
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Runs xdotool with `args` and waits until it has finished; fails on a non-zero
// exit status.
testing::AssertionResult xdotool(const std::vector<std::string>& args) {
    const std::string marker = std::string(kMarkerDir) + "/mirtel-xdotool-" + unique_suffix();
    // The status is written to a ".part" file and then renamed, so the marker appears only once it
    // is complete. Writing it directly would let the poll below find an empty file.
    const std::string script = "timeout " + std::to_string(kXdotoolLimitSeconds) +
                               " /usr/bin/xdotool \"$@\"; echo $? >\"$0.part\"; mv -f "
                               "\"$0.part\" \"$0\"";
    // The first argument after an `sh -c` script becomes its $0, so the marker path goes there and
    // the xdotool arguments that follow arrive as "$@".
    std::wstring command =
        L"/bin/sh -c " + quote_argument(widen(script)) + L" " + quote_argument(widen(marker));
    std::string shown = "xdotool";
    for (const std::string& a : args) {
        command += L" " + quote_argument(widen(a));
        shown += " " + a;
    }

    PROCESS_INFORMATION info{};
    if (auto started = start_process(command, shown, info); !started) return started;
    // For a Unix program Wine fills PROCESS_INFORMATION with values that are not
    // handles (a null process, thread "1"): there is nothing to wait on or close, and
    // closing them could close an unrelated handle of ours.

    const std::wstring marker_dos = dos_path(marker);
    // Waits 15 seconds against the script's 10, so that `timeout` normally acts first and its
    // status can still be read.
    const bool finished = wait_until(
        [&] { return GetFileAttributesW(marker_dos.c_str()) != INVALID_FILE_ATTRIBUTES; },
        Millis{(kXdotoolLimitSeconds + 5) * 1000});
    if (!finished) return testing::AssertionFailure() << shown << " did not finish";

    std::string status;
    {
        // The inner scope closes this handle before DeleteFileW below; the file is opened without
        // delete sharing, so deleting it while open would fail.
        const UniqueHandle file(CreateFileW(marker_dos.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        char buffer[32];
        DWORD n = 0;
        if (file && ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
            status.assign(buffer, n);
        }
    }
    DeleteFileW(marker_dos.c_str());
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) status.pop_back();
    // An unreadable marker leaves the status empty, which also counts as a failure. 124 is what
    // `timeout` returns when it had to stop the command.
    if (status != "0") {
        return testing::AssertionFailure() << shown << " failed with status '" << status << "'"
                                           << (status == "124" ? " (timed out)" : "");
    }
    return testing::AssertionSuccess();
}

bool wait_until(const std::function<bool()>& done, Millis timeout) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    for (;;) {
        if (done()) return true;
        // The condition is tried once more after the deadline, so a result that arrived during the
        // last sleep still counts. Even a zero timeout evaluates it, and a slow `done` can carry
        // the call past the limit.
        if (GetTickCount64() >= deadline) return done();
        Sleep(1);
    }
}

std::string to_utf8(std::wstring_view text) { return utf::to_utf8(text); }

// --- TestWindow ---------------------------------------------------------------

TestWindow::~TestWindow() { close(); }

testing::AssertionResult TestWindow::open() {
    close();
    // A modifier still held from earlier input would turn the keys typed into the new window into
    // shortcuts.
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    title_ = L"Mirtel test window " + widen(unique_suffix());
    const std::wstring command =
        quote_argument(dos_path(MIRTEL_TESTWIN_EXE)) + L" " + quote_argument(title_);
    if (auto started = start_window_program(command, testwin::kClassName, title_, "the test window",
                                            process_, hwnd_);
        !started) {
        return started;
    }
    thread_id_ = GetWindowThreadProcessId(hwnd_, nullptr);
    return focus();
}

testing::AssertionResult TestWindow::focus() {
    // Wine's own activation first, then X input focus, which is where xdotool's key
    // presses go. No window manager runs on the test display, so nobody else moves it.
    return focus_window_program(
        hwnd_, testwin::kActivateMessage, title_, [&] { return focused(); }, "the test window");
}

bool TestWindow::focused() const {
    // All bits of the mask must be set; a window that is gone answers 0 and so counts as not
    // focused.
    return (ask(testwin::kStateMessage) & testwin::kFocused) == testwin::kFocused;
}

LRESULT TestWindow::ask(UINT msg, WPARAM wp, LPARAM lp) const {
    return ask_window(hwnd_, msg, wp, lp);
}

std::wstring TestWindow::text() const {
    const LRESULT length = ask(WM_GETTEXTLENGTH);
    // The extra unit is room for the terminator, which WM_GETTEXT counts in the size it is given
    // but not in the length it returns. The final resize trims to what was really copied, as the
    // text may change between the two messages. If the window does not answer, both are 0 and the
    // result is empty.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ask(WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                               reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(copied));
    return buffer;
}

std::size_t TestWindow::char_count() const {
    return static_cast<std::size_t>(ask(testwin::kCountMessage));
}

void TestWindow::clear() { ask(testwin::kClearMessage); }

testing::AssertionResult TestWindow::wait_for_text(std::wstring_view expected,
                                                   Millis timeout) const {
    std::wstring actual;
    if (wait_until(
            [&] {
                actual = text();
                return actual == expected;
            },
            timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "window text: expected \"" << to_utf8(expected) << "\", got \"" << to_utf8(actual)
           << "\" after " << timeout.count() << " ms";
}

void TestWindow::close() {
    // The process handle is tested, not the window: after a start that timed out hwnd_ is null
    // while the program may still be running.
    if (!process_) return;
    close_window_program(process_, hwnd_);
    hwnd_ = nullptr;
    thread_id_ = 0;
}

// --- Typing -------------------------------------------------------------------

testing::AssertionResult type_text(std::string_view ascii, Millis delay) {
    // The whole text is checked before anything is typed, so a refused string leaves the window
    // untouched.
    for (const char c : ascii) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return testing::AssertionFailure()
                   << "type_text takes printable ASCII only; use press_keys or send_unicode";
        }
    }
    // '<' stands for Backspace, as in mirtel-type: each run of other characters is
    // typed as text and each run of '<' as that many Backspace presses.
    const std::string step = delay_arg(delay);
    while (!ascii.empty()) {
        const bool back = ascii.front() == '<';
        // When nothing more is found, npos makes substr take the rest. "ab<<c" gives the runs
        // "ab", "<<" and "c", hence three xdotool calls in order.
        const std::string_view run =
            ascii.substr(0, back ? ascii.find_first_not_of('<') : ascii.find('<'));
        ascii.remove_prefix(run.size());
        std::vector<std::string> args;
        if (back) {
            args = {"key", "--delay", step, "--"};
            args.insert(args.end(), run.size(), "BackSpace");
        } else {
            // The "--" ends the options, so text that starts with a dash is typed and not parsed.
            args = {"type", "--delay", step, "--", std::string(run)};
        }
        if (auto typed = xdotool(args); !typed) return typed;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult press_keys(std::initializer_list<std::string_view> keys, Millis delay) {
    std::vector<std::string> args{"key", "--delay", delay_arg(delay), "--"};
    for (const std::string_view k : keys) args.emplace_back(k);
    return xdotool(args);
}

testing::AssertionResult key_down(std::string_view key) {
    return xdotool({"keydown", "--", std::string(key)});
}

testing::AssertionResult key_up(std::string_view key) {
    return xdotool({"keyup", "--", std::string(key)});
}

testing::AssertionResult release_modifiers() {
    return xdotool({"keyup", "--", "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R",
                    "Super_L", "Super_R", "ISO_Level3_Shift"});
}

testing::AssertionResult send_unicode(std::wstring_view text, ULONG_PTR extra) {
    std::vector<INPUT> inputs;
    for (const wchar_t unit : text) {
        // Each UTF-16 unit gets a press and a release, so a character outside the basic plane,
        // being a surrogate pair, makes four events. wVk stays 0, as KEYEVENTF_UNICODE requires.
        for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = unit;
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            in.ki.dwExtraInfo = extra;
            inputs.push_back(in);
        }
    }
    if (inputs.empty()) return testing::AssertionSuccess();
    // One call for the whole batch keeps other keyboard input from landing between the events.
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        return testing::AssertionFailure() << "SendInput took " << sent << " of " << inputs.size()
                                           << " events: " << last_error_text(GetLastError());
    }
    return testing::AssertionSuccess();
}

// --- KeyHookThread ------------------------------------------------------------

KeyHookThread::KeyHookThread(Swallow swallow) : swallow_(std::move(swallow)) {}

KeyHookThread::~KeyHookThread() {
    // Not joinable means that start() was never called or that it failed and joined already.
    // Otherwise WM_QUIT ends the message loop, and the join keeps this object alive until the hook
    // thread no longer uses it.
    if (thread_.joinable()) {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

testing::AssertionResult KeyHookThread::start() {
    if (thread_.joinable()) return testing::AssertionFailure() << "the hook is already running";
    // Lives on this stack frame, so run() must not touch it after set_value: start() may have
    // returned by then.
    std::promise<bool> installed;
    std::future<bool> done = installed.get_future();
    thread_ = std::thread(&KeyHookThread::run, this, &installed);
    if (!done.get()) {
        // The thread has ended or is about to; joining it makes thread_ assignable again, so
        // start() can be retried.
        thread_.join();
        return testing::AssertionFailure() << "SetWindowsHookExW(WH_KEYBOARD_LL) failed";
    }
    return testing::AssertionSuccess();
}

void KeyHookThread::run(std::promise<bool>* installed) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue that WM_QUIT comes to
    // Set before the promise is fulfilled, so the destructor finds a valid id once start() has
    // succeeded.
    thread_id_ = GetCurrentThreadId();
    t_hook_owner = this;
    const HHOOK hook =
        SetWindowsHookExW(WH_KEYBOARD_LL, &KeyHookThread::hook_proc, GetModuleHandleW(nullptr), 0);
    installed->set_value(hook != nullptr);
    if (hook == nullptr) return;
    // The loop is what makes the hook work: Windows delivers low-level hook calls to this thread
    // while it waits for messages. It ends on WM_QUIT (0) and on an error (-1).
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(hook);
    t_hook_owner = nullptr;
}

LRESULT CALLBACK KeyHookThread::hook_proc(int code, WPARAM wp, LPARAM lp) {
    KeyHookThread* self = t_hook_owner;
    if (code == HC_ACTION && self != nullptr) {
        try {
            const auto& raw = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
            KeyEvent ev{.vk = raw.vkCode,
                        .scan = raw.scanCode,
                        .flags = raw.flags,
                        .extra = raw.dwExtraInfo,
                        .down = wp == WM_KEYDOWN || wp == WM_SYSKEYDOWN};
            // The callback runs on the hook thread and outside the lock, so it may call events()
            // itself. An empty callback swallows nothing. The decision comes before the push so
            // that the stored event already carries it.
            ev.swallowed = self->swallow_ && self->swallow_(ev);
            {
                std::lock_guard lock(self->mutex_);
                self->events_.push_back(ev);
            }
            // A non-zero result stops the key here: neither later hooks nor the focused window
            // gets it.
            if (ev.swallowed) return 1;
        } catch (...) {
            // A throw must not end the hook chain; the key goes on.
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

std::vector<KeyEvent> KeyHookThread::events() const {
    // Returns a copy taken under the lock, because the hook thread may append, and so reallocate,
    // at any moment.
    std::lock_guard lock(mutex_);
    return events_;
}

void KeyHookThread::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

testing::AssertionResult KeyHookThread::wait_for(
    const std::function<bool(const std::vector<KeyEvent>&)>& done, Millis timeout) const {
    std::vector<KeyEvent> seen;
    if (wait_until(
            [&] {
                // `done` sees a snapshot and runs on the waiting thread without the lock, so a
                // slow check does not hold up the hook. The last snapshot also feeds the failure
                // text.
                seen = events();
                return done(seen);
            },
            timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "after " << timeout.count() << " ms the hook saw:\n"
                                       << describe(seen);
}

std::string describe(const std::vector<KeyEvent>& events) {
    std::ostringstream out;
    for (const KeyEvent& e : events) {
        char line[128];
        // Pressing A, for instance, gives "  down vk=0x41 scan=0x001E flags=0x00 extra=0x0".
        std::snprintf(line, sizeof line,
                      "  %s vk=0x%02lX scan=0x%04lX flags=0x%02lX extra=0x%llX%s\n",
                      e.down ? "down" : "up  ", static_cast<unsigned long>(e.vk),
                      static_cast<unsigned long>(e.scan), static_cast<unsigned long>(e.flags),
                      static_cast<unsigned long long>(e.extra), e.swallowed ? " swallowed" : "");
        out << line;
    }
    if (events.empty()) out << "  (nothing)\n";
    return out.str();
}

}  // namespace mirtel::testkit
