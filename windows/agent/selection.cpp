#include "agent/selection.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/compat/hook.h"
#include "config/loaded.h"
#include "core/unicode.h"
#include "hookcore/keys.h"
#include "hookcore/messages.h"
#include "hookcore/state.h"
#include "platform/unique_win.h"

namespace mirtel {

std::atomic<bool> STATS_ENABLED{false};

namespace {

// The clipboard open for this scope, after up to CLIPBOARD_OPEN_TRIES tries.
class OpenClipboardScope {
  public:
    // The clipboard belongs to one opener at a time, so a failed try waits and repeats. When all
    // tries fail the scope tests false, and callers must check that before any clipboard call.
    OpenClipboardScope() {
        for (int i = 0; i < CLIPBOARD_OPEN_TRIES; ++i) {
            if (OpenClipboard(nullptr)) {
                open_ = true;
                return;
            }
            Sleep(static_cast<DWORD>(CLIPBOARD_OPEN_WAIT.count()));
        }
    }
    ~OpenClipboardScope() {
        // Closes just what this scope opened.
        if (open_) CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    explicit operator bool() const { return open_; }

  private:
    bool open_ = false;
};

// A global memory block locked for this scope.
class GlobalLockScope {
  public:
    explicit GlobalLockScope(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {}
    ~GlobalLockScope() {
        if (data_ != nullptr) GlobalUnlock(block_);
    }
    GlobalLockScope(const GlobalLockScope&) = delete;
    GlobalLockScope& operator=(const GlobalLockScope&) = delete;
    void* data() const { return data_; }

  private:
    HGLOBAL block_;
    void* data_;
};

// Windows looks this format up by name; its presence keeps the content out of clipboard history
// and monitors.
constexpr wchar_t EXCLUDE_FORMAT[] = L"ExcludeClipboardContentFromMonitorProcessing";

class WinSelectionDesk final : public SelectionDesk {
  public:
    explicit WinSelectionDesk(std::function<void()> open_ai_menu = {})
        : open_ai_menu_(std::move(open_ai_menu)) {}

    Clipboard& clipboard() override { return win_clipboard(); }
    void send_keys(std::span<const KeyStroke> keys) override { mirtel::send_keys(keys); }
    std::uint8_t held_modifiers() override { return HELD_MODIFIERS.load(); }
    void post_hook_reset() override {
        if (const std::uint32_t hook = HOOK_THREAD_ID.load(); hook != 0)
            PostThreadMessageW(hook, WM_HOOK_RESET, 0, 0);
    }
    WindowId foreground_window() override {
        return reinterpret_cast<WindowId>(GetForegroundWindow());
    }
    std::uint32_t window_process(WindowId window) override {
        DWORD pid = 0;
        if (window != 0) GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid);
        return pid;
    }
    bool office_toolbar_shown(std::uint32_t pid) override {
        OfficeToolbarSearch search{.pid = pid};
        EnumWindows(find_office_toolbar, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    std::uint32_t bar_thread() override { return BAR_THREAD_ID.load(); }
    void post_bar_shortcut(std::uint32_t thread) override {
        PostThreadMessageW(thread, WM_BAR_SHORTCUT, 0, 0);
    }
    void open_ai_menu() override {
        if (open_ai_menu_) open_ai_menu_();
    }
    bool stats_enabled() override { return STATS_ENABLED.load(); }
    void print_stats(std::string_view line) override {
        std::string out(line);
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    Millis now() override {
        return std::chrono::duration_cast<Millis>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(Millis duration) override { Sleep(static_cast<DWORD>(duration.count())); }

  private:
    std::function<void()> open_ai_menu_;
};

}  // namespace

std::uint32_t WinClipboard::sequence() { return GetClipboardSequenceNumber(); }

Clipboard& win_clipboard() {
    static WinClipboard clipboard;
    return clipboard;
}

SelectionDesk& win_selection_desk() {
    static WinSelectionDesk desk;
    return desk;
}

bool put_clipboard_format(std::uint32_t format, std::span<const std::uint8_t> bytes) {
    UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size()));
    if (!block) return false;
    {
        const GlobalLockScope lock(block.get());
        if (lock.data() == nullptr) return false;
        if (!bytes.empty()) std::memcpy(lock.data(), bytes.data(), bytes.size());
    }
    // On success the clipboard owns the block; on failure ours frees it.
    if (SetClipboardData(format, block.get()) == nullptr) return false;
    block.release();
    return true;
}

bool set_clipboard_text(std::string_view text) {
    const OpenClipboardScope clipboard;
    if (!clipboard) return false;
    if (!EmptyClipboard()) return false;
    const std::u16string units = to_wide(text);  // with its terminating NUL
    const bool put = put_clipboard_format(
        CF_UNICODETEXT,
        {reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * sizeof(char16_t)});
    if (const UINT exclude = RegisterClipboardFormatW(EXCLUDE_FORMAT); put && exclude != 0) {
        const std::uint8_t zero[1] = {0};
        put_clipboard_format(exclude, zero);
    }
    return put;
}

std::optional<std::string> read_clipboard_text() {
    const OpenClipboardScope clipboard;
    if (!clipboard) return std::nullopt;
    // The clipboard keeps owning this handle, and it is good just while the clipboard is open. So
    // it is not freed here, and the text is converted to a string of its own before the scopes
    // end, the lock first and then the clipboard.
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::nullopt;
    const GlobalLockScope lock(data);
    if (lock.data() == nullptr) return std::nullopt;
    // GlobalSize can be larger than what was asked for at allocation, so the view may run past the
    // text; until_nul cuts it. An odd last byte drops out: 7 bytes give 3 units.
    const std::size_t units = GlobalSize(data) / sizeof(char16_t);
    const std::u16string_view all(static_cast<const char16_t*>(lock.data()), units);
    return utf16_to_utf8_lossy(until_nul(all));
}

std::optional<ClipboardSnapshot> snapshot_clipboard() {
    const OpenClipboardScope clipboard;
    if (!clipboard) return std::nullopt;
    ClipboardSnapshot snapshot;
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        // Tested before GetClipboardData, since asking for a format can make its owner render it
        // on the spot.
        if (!snapshot_keeps_format(format)) continue;
        const HANDLE data = GetClipboardData(format);
        // A format that yields no data or cannot be locked is left out, and the others are still
        // kept.
        if (data == nullptr) continue;
        const std::size_t size = GlobalSize(data);
        const GlobalLockScope lock(data);
        if (lock.data() == nullptr) continue;
        const auto* bytes = static_cast<const std::uint8_t*>(lock.data());
        snapshot.entries.push_back({.format = format, .bytes = {bytes, bytes + size}});
    }
    return snapshot;
}

void restore_clipboard(const ClipboardSnapshot& snapshot) {
    const OpenClipboardScope clipboard;
    if (!clipboard) return;
    EmptyClipboard();
    // Order counts: formats are enumerated in the order they were placed, and programs often take
    // the first one they understand.
    for (const ClipboardEntry& entry : snapshot.entries)
        put_clipboard_format(entry.format, entry.bytes);
}

// TRUE asks EnumWindows for the next window and FALSE ends the search. A match needs the process,
// visibility and the exact class name; if the name cannot be read, n is 0 and the empty view
// matches nothing.
BOOL CALLBACK find_office_toolbar(HWND window, LPARAM lparam) {
    auto* search = reinterpret_cast<OfficeToolbarSearch*>(lparam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = {};
    const int n = GetClassNameW(window, name, 64);
    if (std::wstring_view(name, n > 0 ? static_cast<std::size_t>(n) : 0) != L"Net UI Tool Window")
        return TRUE;
    search->found = true;
    return FALSE;
}

void release_modifiers() { mirtel::release_modifiers(win_selection_desk()); }

std::optional<std::string> copy_selection() { return copy_selection(win_selection_desk()); }

void paste_text(std::string_view text) { paste_text(win_selection_desk(), text); }

void hotkey_action(std::uint32_t id, const std::function<void()>& open_ai_menu) {
    WinSelectionDesk desk(open_ai_menu);
    hotkey_action(desk, id);
}

void start_hotkey_action(std::uint32_t id, std::function<void()> open_ai_menu) {
    try {
        std::thread([id, open_ai_menu = std::move(open_ai_menu)] {
            try {
                hotkey_action(id, open_ai_menu);
            } catch (...) {
                report_warning("Lỗi trong " + std::string(hotkey_task_name(id)) + "; tiếp tục.");
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the press is dropped.
    }
}

}  // namespace mirtel
