#include "testkit/editwin.h"

namespace mirtel::testkit {

namespace {

// Gives the X window of that exact title the input focus (where xdotool's presses
// go).
testing::AssertionResult focus_x_window(std::wstring_view title) {
    return xdotool({"search", "--sync", "--limit", "1", "--name", "^" + to_utf8(title) + "$",
                    "windowfocus", "--sync"});
}

}  // namespace

EditWindow::~EditWindow() { close(); }

testing::AssertionResult EditWindow::open() {
    close();
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    title_ = L"Mirtel edit window " + widen(unique_suffix());
    std::wstring command =
        quote_argument(L"Z:" MIRTEL_TESTEDIT_EXE) + L" " + quote_argument(title_);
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
