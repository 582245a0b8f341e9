#include "agent/word/replace.h"

#include <cstdio>
#include <string>

#include "agent/compat/hook.h"
#include "agent/compat/os.h"
#include "agent/selection.h"
#include "agent/word/word.h"
#include "config/diag.h"
#include "hookcore/messages.h"
#include "hookcore/state.h"

namespace mirtel {

namespace {

HWND hwnd_of(WindowId id) { return reinterpret_cast<HWND>(id); }

}  // namespace

std::string Win32ReplaceDesk::process_image_name(WindowId window) {
    return mirtel::process_image_name(hwnd_of(window));
}

ComResult<std::unique_ptr<WordDocument>> Win32ReplaceDesk::open_word_document(WindowId target) {
    return mirtel::open_word_document(hwnd_of(target));
}

// Compares root owners, so a dialog owned by the target's window counts as the target. A failed
// lookup gives null, which must not count as a match.
bool Win32ReplaceDesk::target_in_front(WindowId target) {
    const HWND front = GetForegroundWindow();
    if (front == nullptr || target == 0) return false;
    const HWND front_root = GetAncestor(front, GA_ROOTOWNER);
    return front_root != nullptr && front_root == GetAncestor(hwnd_of(target), GA_ROOTOWNER);
}

Clipboard& Win32ReplaceDesk::clipboard() { return win_clipboard(); }
void Win32ReplaceDesk::release_modifiers() { mirtel::release_modifiers(); }

void Win32ReplaceDesk::send_keys(std::span<const KeyStroke> keys) { mirtel::send_keys(keys); }

void Win32ReplaceDesk::post_hook_reset() {
    const std::uint32_t thread = HOOK_THREAD_ID.load();
    // Posting does not wait for the hook thread; an id of 0 means there is no thread to post to.
    if (thread != 0) PostThreadMessageW(thread, WM_HOOK_RESET, 0, 0);
}

void Win32ReplaceDesk::sleep(Millis duration) { Sleep(static_cast<DWORD>(duration.count())); }

void Win32ReplaceDesk::report(std::string_view line) {
    // The length goes in as the precision because a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    diag::log(line);
}

ReplaceOutcome replace_selection(HWND target, std::string_view original,
                                 std::string_view new_text) {
    Win32ReplaceDesk desk;
    return replace_selection(reinterpret_cast<WindowId>(target), original, new_text, desk);
}

}  // namespace mirtel
