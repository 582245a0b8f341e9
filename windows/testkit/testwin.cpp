/*
 * Turns one character message at a time into an edit of the recorded UTF-16 text, where a
 * character above 0xFFFF may come whole or as two surrogate halves in successive calls.
 */
#include "testkit/testwin.h"

namespace mirtel::testwin {

namespace {

bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

void apply_char(std::wstring& text, char32_t ch) {
    if (ch == U'\b') {
        if (text.empty()) return;
        // Both halves must match, so a backspace after a lone half removes that one unit and
        // leaves its neighbour.
        const bool pair = text.size() >= 2 && is_low_surrogate(text.back()) &&
                          is_high_surrogate(text[text.size() - 2]);
        text.resize(text.size() - (pair ? 2 : 1));
        return;
    }
    if (ch == U'\r' || ch == U'\n') {
        text.push_back(L'\n');
        return;
    }
    if ((ch < 0x20 && ch != U'\t') || ch == 0x7F || ch > 0x10FFFF) return;
    if (ch >= 0x10000) {
        // 0x1F600 gives v = 0xF600, stored as 0xD83D then 0xDE00.
        const char32_t v = ch - 0x10000;
        text.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
        text.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
        return;
    }
    // A lone surrogate half from WM_CHAR is kept: its partner follows in the next message.
    text.push_back(static_cast<wchar_t>(ch));
}

}  // namespace mirtel::testwin
