#include "testkit/editwin.h"

#include <atomic>
#include <vector>

namespace mirtel::testkit {

namespace {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring quote(std::wstring_view arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::string suffix() {
    static std::atomic<unsigned> counter{0};
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// Gives the X window of that exact title the input focus (where xdotool's presses
// go). Wine starts Unix programs detached, so the shell leaves a marker file when
// xdotool is done.
testing::AssertionResult focus_x_window(std::wstring_view title) {
    const std::string marker = "/tmp/mirtel-editwin-" + suffix();
    const std::string script =
        "timeout 10 /usr/bin/xdotool search --sync --limit 1 --name \"$1\" windowfocus --sync; "
        "echo $? >\"$0.part\"; mv -f \"$0.part\" \"$0\"";
    std::wstring command = L"/bin/sh -c " + quote(widen(script)) + L" " + quote(widen(marker)) +
                           L" " + quote(L"^" + std::wstring(title) + L"$");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return testing::AssertionFailure() << "cannot start xdotool: " << GetLastError();
    }
    std::wstring dos = L"Z:" + widen(marker);
    for (wchar_t& c : dos) {
        if (c == L'/') c = L'\\';
    }
    if (!wait_until([&] { return GetFileAttributesW(dos.c_str()) != INVALID_FILE_ATTRIBUTES; },
                    Millis{15000})) {
        return testing::AssertionFailure() << "xdotool windowfocus did not finish";
    }
    std::string status;
    {
        const UniqueHandle file(CreateFileW(dos.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        char buffer[16];
        DWORD n = 0;
        if (file && ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
            status.assign(buffer, n);
    }
    DeleteFileW(dos.c_str());
    if (status.rfind('0', 0) != 0)
        return testing::AssertionFailure() << "xdotool windowfocus failed: " << status;
    return testing::AssertionSuccess();
}

}  // namespace

EditWindow::~EditWindow() { close(); }

testing::AssertionResult EditWindow::open() {
    close();
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    title_ = L"Mirtel edit window " + widen(suffix());
    std::wstring command = quote(L"Z:" MIRTEL_TESTEDIT_EXE) + L" " + quote(title_);
    for (wchar_t& c : command) {
        if (c == L'/') c = L'\\';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return testing::AssertionFailure() << "cannot start the edit window: " << GetLastError();
    }
    const UniqueHandle thread(info.hThread);
    process_.reset(info.hProcess);
    bool exited = false;
    const bool shown = wait_until(
        [&] {
            if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
                exited = true;
                return true;
            }
            top_ = FindWindowW(kEditWindowClass, title_.c_str());
            return top_ != nullptr && IsWindowVisible(top_);
        },
        kStartTimeout);
    if (exited || !shown) {
        top_ = nullptr;
        return testing::AssertionFailure()
               << "the edit window " << (exited ? "exited" : "did not appear");
    }
    edit_ = FindWindowExW(top_, nullptr, L"Edit", nullptr);
    if (edit_ == nullptr)
        return testing::AssertionFailure() << "the edit window has no edit control";
    return focus();
}

testing::AssertionResult EditWindow::focus() {
    if (top_ == nullptr) return testing::AssertionFailure() << "the edit window is not open";
    ask(top_, kEditActivateMessage);
    if (auto focused = focus_x_window(title_); !focused) return focused;
    if (!wait_until([&] { return ask(top_, kEditStateMessage) == kEditFocused; }))
        return testing::AssertionFailure() << "the edit window did not get focus";
    return testing::AssertionSuccess();
}

std::wstring EditWindow::text() const {
    const LRESULT length = ask(edit_, WM_GETTEXTLENGTH);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ask(edit_, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                               reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(copied));
    return buffer;
}

EditSelection EditWindow::selection() const {
    const auto packed = static_cast<DWORD>(ask(edit_, EM_GETSEL));
    return {.start = LOWORD(packed), .end = HIWORD(packed)};
}

void EditWindow::set_text(std::wstring_view text) {
    const std::wstring copy(text);
    ask(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

void EditWindow::select(DWORD start, DWORD end) { ask(edit_, EM_SETSEL, start, end); }

testing::AssertionResult EditWindow::wait_for(std::wstring_view expected, DWORD start, DWORD end,
                                              Millis timeout) const {
    std::wstring actual;
    EditSelection got;
    const EditSelection want{.start = start, .end = end};
    if (wait_until(
            [&] {
                actual = text();
                got = selection();
                return actual == expected && got == want;
            },
            timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "edit control: expected \"" << to_utf8(expected) << "\" [" << start << ", " << end
           << "), got \"" << to_utf8(actual) << "\" [" << got.start << ", " << got.end << ")";
}

LRESULT EditWindow::ask(HWND to, UINT msg, WPARAM wp, LPARAM lp) const {
    if (to == nullptr) return 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(to, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result)) return 0;
    return static_cast<LRESULT>(result);
}

void EditWindow::close() {
    if (!process_) return;
    if (top_ != nullptr) PostMessageW(top_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
    process_.reset();
    top_ = nullptr;
    edit_ = nullptr;
}

}  // namespace mirtel::testkit
