#include "testkit/caret_edit.h"

#include <atomic>

namespace mirtel::testkit {

namespace {

std::wstring widen(std::string_view text) {
    std::wstring out;
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring quote_arg(std::wstring_view arg) {
    std::wstring out = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"' || c == L'\\') out.push_back(L'\\');
        out.push_back(c);
    }
    return out + L"\"";
}

std::string suffix() {
    static std::atomic<unsigned> counter{0};
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
           std::to_string(counter.fetch_add(1));
}

}  // namespace

testing::AssertionResult xdotool(const std::vector<std::string>& args) {
    // Wine starts Unix programs detached: the shell leaves the status in a file.
    const std::string marker = "/tmp/mirtel-caretedit-xdotool-" + suffix();
    const std::string script =
        "timeout 10 /usr/bin/xdotool \"$@\"; echo $? >\"$0.part\"; mv -f \"$0.part\" \"$0\"";
    std::wstring command =
        L"/bin/sh -c " + quote_arg(widen(script)) + L" " + quote_arg(widen(marker));
    for (const std::string& a : args) command += L" " + quote_arg(widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return testing::AssertionFailure() << "cannot start xdotool";
    std::wstring dos = L"Z:" + widen(marker);
    for (wchar_t& c : dos)
        if (c == L'/') c = L'\\';
    if (!wait_until([&] { return GetFileAttributesW(dos.c_str()) != INVALID_FILE_ATTRIBUTES; },
                    Millis{15000}))
        return testing::AssertionFailure() << "xdotool did not finish";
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
        return testing::AssertionFailure() << "xdotool failed: " << status;
    return testing::AssertionSuccess();
}

CaretEditWindow::~CaretEditWindow() {
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (process_) {
        if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0)
            TerminateProcess(process_.get(), 1);
    }
}

testing::AssertionResult CaretEditWindow::open() {
    if (auto released = release_modifiers(); !released) return released;
    title_ = L"Mirtel caret edit " + widen(suffix());
    std::wstring command = L"Z:" MIRTEL_CARETEDIT_EXE;
    for (wchar_t& c : command)
        if (c == L'/') c = L'\\';
    command = quote_arg(command) + L" " + title_;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return testing::AssertionFailure() << "cannot start the caret edit window";
    const UniqueHandle thread(info.hThread);
    process_.reset(info.hProcess);
    process_id_ = info.dwProcessId;
    if (!wait_until(
            [&] {
                hwnd_ = FindWindowW(kCaretEditClass, title_.c_str());
                return hwnd_ != nullptr && IsWindowVisible(hwnd_);
            },
            kStartTimeout))
        return testing::AssertionFailure() << "the caret edit window did not appear";
    edit_ = FindWindowExW(hwnd_, nullptr, L"EDIT", nullptr);
    if (edit_ == nullptr) return testing::AssertionFailure() << "no edit control";
    return focus();
}

testing::AssertionResult CaretEditWindow::focus() {
    ask(hwnd_, kEditActivate);
    if (auto x = xdotool({"search", "--sync", "--limit", "1", "--name", "^" + to_utf8(title_) + "$",
                          "windowfocus", "--sync"});
        !x)
        return x;
    if (!wait_until([&] { return focused(); }))
        return testing::AssertionFailure() << "the caret edit window did not get focus";
    return testing::AssertionSuccess();
}

bool CaretEditWindow::focused() const { return ask(hwnd_, kEditState) == 3; }

LRESULT CaretEditWindow::ask(HWND to, UINT msg, WPARAM wp, LPARAM lp) const {
    DWORD_PTR result = 0;
    if (to == nullptr || !SendMessageTimeoutW(to, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

std::wstring CaretEditWindow::text() const {
    std::wstring buffer(1024, L'\0');
    const LRESULT n =
        ask(edit_, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void CaretEditWindow::clear() { ask(hwnd_, kEditClear); }

testing::AssertionResult CaretEditWindow::wait_for_text(std::wstring_view expected,
                                                        Millis timeout) const {
    std::wstring actual;
    if (wait_until([&] { return (actual = text()) == expected; }, timeout))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected \"" << to_utf8(expected) << "\", got \"" << to_utf8(actual) << "\"";
}

std::optional<RECT> CaretEditWindow::caret() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd_, nullptr), &info) ||
        info.hwndCaret == nullptr)
        return std::nullopt;
    POINT p{info.rcCaret.left, info.rcCaret.top};
    ClientToScreen(info.hwndCaret, &p);
    return RECT{p.x, p.y, p.x + 1, p.y + (info.rcCaret.bottom - info.rcCaret.top)};
}

}  // namespace mirtel::testkit
