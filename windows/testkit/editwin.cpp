#include "testkit/editwin.h"

#include "testkit/program.h"

namespace mirtel::testkit {

EditWindow::~EditWindow() { close(); }

testing::AssertionResult EditWindow::open() {
    close();
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    // The window is looked up and focused by this title, so the unique suffix keeps one left by
    // another run from matching.
    title_ = L"Mirtel edit window " + widen(unique_suffix());
    const std::wstring command =
        quote_argument(dos_path(MIRTEL_TESTEDIT_EXE)) + L" " + quote_argument(title_);
    if (auto started = start_window_program(command, kEditWindowClass, title_, "the edit window",
                                            process_, top_);
        !started) {
        return started;
    }
    // When this lookup fails the program is still running; process_ remains set, so the next
    // open() or the destructor ends it.
    edit_ = FindWindowExW(top_, nullptr, L"Edit", nullptr);
    if (edit_ == nullptr)
        return testing::AssertionFailure() << "the edit window has no edit control";
    return focus();
}

testing::AssertionResult EditWindow::focus() {
    return focus_window_program(
        top_, kEditActivateMessage, title_,
        [&] { return ask(top_, kEditStateMessage) == kEditFocused; }, "the edit window");
}

std::wstring EditWindow::text() const {
    const LRESULT length = ask(edit_, WM_GETTEXTLENGTH);
    // WM_GETTEXT counts the NUL in the buffer size but not in its result: "abc" needs 4 units and
    // reports 3, and the resize below cuts off the rest.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ask(edit_, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                               reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(copied));
    return buffer;
}

EditSelection EditWindow::selection() const {
    // The reply packs each position into 16 bits: a selection of 9 to 19 arrives as 0x00130009.
    // Positions above 65535 do not fit.
    const auto packed = static_cast<DWORD>(ask(edit_, EM_GETSEL));
    return {.start = LOWORD(packed), .end = HIWORD(packed)};
}

void EditWindow::set_text(std::wstring_view text) {
    // A view need not end in NUL, which WM_SETTEXT relies on.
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
                // Both live outside the lambda so that the failure text shows the last reading.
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
    return ask_window(to, msg, wp, lp);
}

void EditWindow::close() {
    // Without a process there is nothing to end, which lets open() and the destructor call this at
    // any time.
    if (!process_) return;
    close_window_program(process_, top_);
    // Cleared so that focus() reports a closed window instead of messaging a dead handle.
    top_ = nullptr;
    edit_ = nullptr;
}

}  // namespace mirtel::testkit
