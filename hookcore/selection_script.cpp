/*
 * Runs the clipboard sequences: let go of held modifiers, snapshot the clipboard, send copy or
 * paste keys, wait, and put the snapshot back. hotkey_action routes an id to the AI side or to
 * selection_action, while copy_selection and paste_text serve callers that handle the text
 * themselves. Keys, clipboard and clock are reached through SelectionDesk alone. The snapshot has
 * to come before the first step that changes the clipboard, and the restore after the text has
 * been read or pasted.
 */
#include "hookcore/selection_script.h"

#include <mutex>

#include "core/unicode.h"
#include "hookcore/state.h"
#include "hookcore/transforms.h"

namespace mirtel {

namespace {

constexpr auto AI_ID = static_cast<std::uint32_t>(HOTKEY_AI);
// hotkey_action subtracts FIRST_ID to get a SelectionAction, so the selection ids must be
// consecutive and in that enum's order.
constexpr auto FIRST_ID = static_cast<std::uint32_t>(HOTKEY_REMOVE_DIACRITICS);
constexpr auto LAST_ID = static_cast<std::uint32_t>(HOTKEY_CONVERT_CHARSET);

void send(SelectionDesk& desk, std::span<const KeyStroke> keys) {
    if (!keys.empty()) desk.send_keys(keys);
}

// Sends the copy keys and waits for the clipboard to change (COPY_* rules).
bool copy_and_wait(SelectionDesk& desk) {
    // Read before the keys go out: a copy that lands at once would otherwise already be in the
    // baseline, and the wait would end as Failed.
    CopyWait wait(desk.clipboard().sequence());
    desk.send_keys(COPY_KEYS);
    const Millis sent = desk.now();
    for (;;) {
        switch (wait.observe(desk.now() - sent, desk.clipboard().sequence())) {
            case CopyVerdict::Copied:
                return true;
            case CopyVerdict::Failed:
                return false;
            case CopyVerdict::Waiting:
                break;
        }
        desk.sleep(COPY_POLL);
    }
}

// Closes the Office floating toolbar, which would otherwise take the copy keys.
ToolbarState close_office_toolbar(SelectionDesk& desk) {
    const WindowId window = desk.foreground_window();
    const std::uint32_t pid = desk.window_process(window);
    if (pid == 0 || !desk.office_toolbar_shown(pid)) return {};
    const Millis tapped = desk.now();
    constexpr KeyStroke tap[] = {{.vk = VK_NONE_TAP}, {.vk = VK_NONE_TAP, .up = true}};
    desk.send_keys(tap);
    for (;;) {
        desk.sleep(TOOLBAR_POLL);
        // The process is looked up again at each poll; once the window has none (0), the toolbar
        // counts as gone.
        const std::uint32_t now_pid = desk.window_process(window);
        const bool there = now_pid != 0 && desk.office_toolbar_shown(now_pid);
        if (const auto state = toolbar_after_tap(desk.now() - tapped, there)) {
            desk.sleep(TOOLBAR_SETTLE);
            return *state;
        }
    }
}

bool has_visible_char(std::string_view text) { return !unicode::trim_utf8(text).empty(); }

void selection_action(SelectionDesk& desk, SelectionAction action) {
    const std::lock_guard lock(desk.clipboard());
    send(desk, release_keys(desk.held_modifiers()));
    const std::optional<ClipboardSnapshot> snapshot = desk.clipboard().snapshot();
    bool copied = false;
    bool pasted = false;
    if (snapshot) {
        copied = copy_and_wait(desk);
        const std::optional<std::string> text =
            copied ? desk.clipboard().read_text() : std::nullopt;
        std::optional<std::string> rewritten;
        if (text) rewritten = rewrite_selection(action, *text);
        if (rewritten && *rewritten != *text) {
            desk.clipboard().set_text(*rewritten);
            desk.send_keys(PASTE_KEYS);
            desk.post_hook_reset();
            send(desk, reselect_keys(*rewritten));
            pasted = true;
        }
    }
    // The mask is read afresh: a modifier let go during the sequence must not be pressed again, or
    // it would stay down. Doing this before the hold keeps the hold from lengthening the time the
    // keys are up.
    send(desk, repress_keys(desk.held_modifiers()));
    if (pasted) desk.sleep(PASTE_HOLD);
    // Depends on copied, not pasted: the copy alone has already replaced the user's clipboard.
    // After a failed copy no change was seen, so the clipboard is left alone.
    if (copied) desk.clipboard().restore(*snapshot);
}

}  // namespace

void release_modifiers(SelectionDesk& desk) { send(desk, release_keys(desk.held_modifiers())); }

std::optional<std::string> copy_selection(SelectionDesk& desk) {
    const std::lock_guard lock(desk.clipboard());
    const Millis start = desk.now();
    release_modifiers(desk);
    const ToolbarState toolbar = close_office_toolbar(desk);
    const std::optional<ClipboardSnapshot> snapshot = desk.clipboard().snapshot();
    const bool copied = snapshot && copy_and_wait(desk);
    if (desk.stats_enabled())
        desk.print_stats(copy_stats_line(copied, desk.now() - start, toolbar));
    if (!copied) return std::nullopt;
    // Read first, since restore replaces the content the text comes from.
    std::optional<std::string> text = desk.clipboard().read_text();
    desk.clipboard().restore(*snapshot);
    if (!text || !has_visible_char(*text)) return std::nullopt;
    return text;
}

void paste_text(SelectionDesk& desk, std::string_view text) {
    const std::lock_guard lock(desk.clipboard());
    release_modifiers(desk);
    const std::optional<ClipboardSnapshot> snapshot = desk.clipboard().snapshot();
    desk.clipboard().set_text(text);
    desk.send_keys(PASTE_KEYS);
    desk.post_hook_reset();
    desk.sleep(PASTE_HOLD);
    if (snapshot) desk.clipboard().restore(*snapshot);
}

void hotkey_action(SelectionDesk& desk, std::uint32_t id) {
    if (id == AI_ID) {
        if (const std::uint32_t bar = desk.bar_thread(); bar != 0) {
            desk.post_bar_shortcut(bar);
        } else {
            desk.open_ai_menu();
        }
        return;
    }
    // Checked before the subtraction below, which would wrap around for an id under FIRST_ID.
    if (id < FIRST_ID || id > LAST_ID) return;
    selection_action(desk, static_cast<SelectionAction>(id - FIRST_ID));
}

std::string_view hotkey_task_name(std::uint32_t id) {
    return id == AI_ID ? "mở menu AI" : "phím tắt đoạn chọn";
}

}  // namespace mirtel
