/*
 * Puts data on the Windows clipboard, reads it back and keeps it busy for tests. Writing and
 * reading each open the clipboard, go through the formats one by one and close it again, so no
 * state passes between the two. ClipboardHolder instead keeps a thread that sits on the open
 * clipboard: one promise tells the constructor how the opening went, another tells the thread when
 * to let go.
 */
#include "testkit/clipboard_kit.h"

#include <algorithm>
#include <cstring>

#include "testkit/testkit.h"

namespace mirtel::testkit {

namespace {

// Another program may hold the clipboard for a moment, so a refused open is tried again for up to
// five seconds. After true the caller owes a CloseClipboard on each way out.
bool open_clipboard() {
    return wait_until([] { return OpenClipboard(nullptr) != 0; }, Millis{5000});
}

// Formats whose data is not a memory block.
bool is_handle_format(UINT f) {
    // read_clipboard copies through GlobalLock and GlobalSize, which cannot give the content of
    // these: a CF_METAFILEPICT block, for one, holds a struct with a metafile handle inside.
    return f == CF_BITMAP || f == CF_METAFILEPICT || f == CF_PALETTE || f == CF_ENHMETAFILE ||
           f == CF_OWNERDISPLAY || f == CF_DSPBITMAP || f == CF_DSPMETAFILEPICT ||
           f == CF_DSPENHMETAFILE;
}

}  // namespace

UINT test_clipboard_format() { return RegisterClipboardFormatW(L"Mirtel.Test.Format"); }

std::vector<std::uint8_t> unicode_text_bytes(std::wstring_view text) {
    // The spare zeroed unit is the terminator: "ab" gives the 6 bytes 61 00 62 00 00 00, and empty
    // text gives 2 bytes.
    std::vector<std::uint8_t> out((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(out.data(), text.data(), text.size() * sizeof(wchar_t));
    return out;
}

testing::AssertionResult put_clipboard(const std::vector<ClipFormat>& formats) {
    if (!open_clipboard()) return testing::AssertionFailure() << "the clipboard stays busy";
    EmptyClipboard();
    for (const ClipFormat& f : formats) {
        // A movable block of size 0 has no memory to lock, so an entry without bytes gets a block
        // of one byte.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, f.bytes.empty() ? 1 : f.bytes.size());
        void* p = block != nullptr ? GlobalLock(block) : nullptr;
        if (p == nullptr) {
            CloseClipboard();
            return testing::AssertionFailure() << "GlobalAlloc failed";
        }
        if (!f.bytes.empty()) std::memcpy(p, f.bytes.data(), f.bytes.size());
        GlobalUnlock(block);
        // On success the system owns the block; only a refused block is still ours to free.
        if (SetClipboardData(f.format, block) == nullptr) {
            GlobalFree(block);
            CloseClipboard();
            return testing::AssertionFailure() << "SetClipboardData(" << f.format << ") failed";
        }
    }
    CloseClipboard();
    return testing::AssertionSuccess();
}

std::vector<ClipFormat> read_clipboard(const std::vector<UINT>& only) {
    std::vector<ClipFormat> out;
    if (!open_clipboard()) return out;
    // Zero both starts and ends the listing. Windows also lists formats it can convert to, such as
    // CF_TEXT beside CF_UNICODETEXT, so more may come back than was put.
    for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
        if (is_handle_format(f)) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), f) == only.end()) continue;
        const HANDLE data = GetClipboardData(f);
        if (data == nullptr) continue;
        const auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
        if (p == nullptr) continue;
        out.push_back({.format = f, .bytes = {p, p + GlobalSize(data)}});
        GlobalUnlock(data);
    }
    CloseClipboard();
    return out;
}

ClipboardHolder::ClipboardHolder() {
    std::promise<bool> opened;
    std::future<bool> is_open = opened.get_future();
    std::future<void> released = release_.get_future();
    thread_ = std::thread([&opened, released = std::move(released)]() mutable {
        // Opened for a window of its own: Wine lets a second OpenClipboard with no
        // window through whichever thread holds it.
        const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            nullptr, nullptr);
        const bool ok = window != nullptr &&
                        wait_until([&] { return OpenClipboard(window) != 0; }, Millis{5000});
        opened.set_value(ok);
        // Reached after a failed open too, so the thread ends only on the destructor's signal. The
        // window is then destroyed here because only the thread that created a window can destroy
        // it.
        released.wait();
        if (ok) CloseClipboard();
        if (window != nullptr) DestroyWindow(window);
    });
    // Blocks until the thread has made its attempt, so holding() has its final value once the
    // constructor returns.
    holding_ = is_open.get();
}

ClipboardHolder::~ClipboardHolder() {
    release_.set_value();
    thread_.join();
}

}  // namespace mirtel::testkit
