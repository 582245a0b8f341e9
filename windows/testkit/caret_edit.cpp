#include "testkit/caret_edit.h"

#include "testkit/program.h"

namespace mirtel::testkit {

CaretEditWindow::~CaretEditWindow() {
    // Posted rather than sent, so a hung window cannot block here; the process then has five
    // seconds to exit before it is terminated.
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (process_) {
        if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0)
            TerminateProcess(process_.get(), 1);
    }
}

testing::AssertionResult CaretEditWindow::open() {
    if (auto released = release_modifiers(); !released) return released;
    title_ = L"Mirtel caret edit " + widen(unique_suffix());
    std::wstring command = L"Z:" MIRTEL_CARETEDIT_EXE;
    for (wchar_t& c : command)
        if (c == L'/') c = L'\\';
    // Only the path is quoted. The title may hold spaces, since the program takes everything after
    // its own name as one string.
    command = quote_argument(command) + L" " + title_;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return testing::AssertionFailure() << "cannot start the caret edit window";
    // Closes the unneeded thread handle on return; the process handle is kept for the destructor.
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
    // The edit is created during WM_CREATE, so a window that is already visible has it and no
    // second wait is needed.
    edit_ = FindWindowExW(hwnd_, nullptr, L"EDIT", nullptr);
    if (edit_ == nullptr) return testing::AssertionFailure() << "no edit control";
    return focus();
}

testing::AssertionResult CaretEditWindow::focus() {
    return focus_window_program(
        hwnd_, kEditActivate, title_, [&] { return focused(); }, "the caret edit window");
}

// 3 is both state bits, 1 and 2; no answer reads as 0 and so as not focused.
bool CaretEditWindow::focused() const { return ask(hwnd_, kEditState) == 3; }

LRESULT CaretEditWindow::ask(HWND to, UINT msg, WPARAM wp, LPARAM lp) const {
    DWORD_PTR result = 0;
    // A null window and a timeout both give 0, which callers cannot tell from a real answer of 0.
    if (to == nullptr || !SendMessageTimeoutW(to, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

std::wstring CaretEditWindow::text() const {
    std::wstring buffer(1024, L'\0');
    // The system copies WM_GETTEXT's text between processes. The size includes the terminator, so
    // at most 1023 characters arrive; without an answer the text is empty.
    const LRESULT n =
        ask(edit_, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void CaretEditWindow::clear() { ask(hwnd_, kEditClear); }

testing::AssertionResult CaretEditWindow::wait_for_text(std::wstring_view expected,
                                                        Millis timeout) const {
    // Outside the lambda, so the failure message can show the last text read.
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
    // Only the top left corner is converted and the height added: a caret from 5 to 21 whose top
    // lands at 400 ends at 416. The width is always 1.
    return RECT{p.x, p.y, p.x + 1, p.y + (info.rcCaret.bottom - info.rcCaret.top)};
}

}  // namespace mirtel::testkit
