#include "hookcore/state.h"

#include <algorithm>

#include "core/charset.h"
#include "core/unicode.h"
#include "core/word_end.h"

namespace mirtel {

std::atomic<std::uint32_t> HOOK_THREAD_ID{0};
std::atomic<std::uint32_t> PASSWORD_PID{0};
std::atomic<std::uint32_t> BAR_THREAD_ID{0};
std::atomic<bool> BAR_ARMED{false};
BusyShortcuts BUSY_SHORTCUTS;

// Three separate relaxed loads: each value is whole, but the three need not stem from the same
// moment.
Published read_published() {
    return {.password_pid = PASSWORD_PID.load(std::memory_order_relaxed),
            .bar_thread = BAR_THREAD_ID.load(std::memory_order_relaxed),
            .bar_armed = BAR_ARMED.load(std::memory_order_relaxed)};
}

void HookState::toggle_vietnamese() {
    vietnamese = !vietnamese;
    // Sent after the flip, so the notice carries the new state; with no sender the switch is
    // silent.
    if (notice_sender) notice_sender->send(vietnamese);
}

void HookState::hooks_renewed(std::uint32_t now) {
    key_repeats.watch_until(now + REPEAT_WATCH_MS);
    mouse_repeats.watch_until(now + REPEAT_WATCH_MS);
}

namespace {

struct HotkeySetting {
    int id;
    // A pointer to a member, not to a string: the table stays constant and reads its text from
    // whichever Keys is passed.
    std::string Keys::*text;
};

constexpr HotkeySetting HOTKEY_SETTINGS[] = {
    {.id = HOTKEY_REMOVE_DIACRITICS, .text = &Keys::remove_diacritics},
    {.id = HOTKEY_CHANGE_CASE, .text = &Keys::change_case},
    {.id = HOTKEY_CONVERT_CHARSET, .text = &Keys::convert_charset},
    {.id = HOTKEY_AI, .text = &Keys::ai},
};

// Makes Windows send one hotkey message for a press, however long the keys are held.
constexpr std::uint32_t MOD_NOREPEAT_BIT = 0x4000;

// All four are let go before any is taken again: a chord that moves from one
// action to another would otherwise still be held by this thread when the other
// asks for it, and be reported as taken by another program.
void register_hotkeys(HookState& s, const Keys& keys, Desk& desk) {
    for (const HotkeySetting& h : HOTKEY_SETTINGS) desk.unregister_hotkey(h.id);
    std::vector<std::string> busy;
    for (const HotkeySetting& h : HOTKEY_SETTINGS) {
        const std::string& text = keys.*h.text;
        if (text.empty() || !s.parse_hotkey) continue;
        const std::optional<Hotkey> hotkey = s.parse_hotkey(text);
        if (!hotkey) {
            desk.report("Phím tắt không hợp lệ: " + text);
            continue;
        }
        if (!desk.register_hotkey(
                h.id, {.modifiers = hotkey->modifiers | MOD_NOREPEAT_BIT, .vk = hotkey->vk})) {
            desk.report("Phím tắt " + text + " đang được ứng dụng khác dùng.");
            busy.push_back(text);
        }
    }
    std::lock_guard lock(BUSY_SHORTCUTS.mutex);
    BUSY_SHORTCUTS.texts = std::move(busy);
}

bool is_ascii_punctuation(char32_t c) {
    // The four ranges lie around the digits and the two letter blocks: '/' (0x2F) passes and '0'
    // (0x30) does not. Space (0x20) is outside.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The user's word list as the engine looks it up: trimmed, lower-cased, no empty entries.
WordSet word_set(const std::vector<std::string>& entries) {
    const std::unordered_set<std::string> words = lowercase_set(entries);
    return WordSet(words.begin(), words.end());
}

bool same_map(const MacroMap& a, const MacroMap& b) {
    // The sizes come first, which spares building two sorted lists when the counts already differ.
    return a.size() == b.size() && a.sorted() == b.sorted();
}

bool same_table(const MacroTable& a, const MacroTable& b) {
    if (!same_map(a.global, b.global) || a.apps.size() != b.apps.size()) return false;
    // This form of std::equal has no end for the second range, so it relies on the size check
    // above.
    return std::equal(a.apps.begin(), a.apps.end(), b.apps.begin(),
                      [](const auto& x, const auto& y) {
                          return x.first == y.first && same_map(x.second, y.second);
                      });
}

// The table apply_config keeps of a loaded configuration.
const MacroTable* kept_table(const LoadedConfig& loaded) {
    // Null also when a table was loaded but macros are switched off; an edit to the macros then
    // counts as no change. The pointer leads into `loaded` and must not outlive it.
    return loaded.macros && loaded.config.typing.macros ? &*loaded.macros : nullptr;
}

}  // namespace

bool same_settings(const HookState& s, const LoadedConfig& loaded) {
    // Before the first apply nothing counts as the same, or a configuration equal to the defaults
    // would never register its hotkeys.
    if (!s.applied || !(s.config == loaded.config)) return false;
    const MacroTable* table = kept_table(loaded);
    // With at least one side missing, the two match just when both are.
    if (!table || !s.macro_table) return !table && !s.macro_table;
    return same_table(*table, *s.macro_table);
}

std::shared_ptr<const MacroMap> macro_map_for(const std::shared_ptr<const MacroTable>& table,
                                              std::string_view exe) {
    // Shares ownership of the whole table while pointing at its global map, so nothing is copied
    // and the table lives as long as the map is in use.
    if (table->apps.empty()) return {table, &table->global};
    // The table is shared and const, so the application's entries are added to a copy of the
    // global map.
    auto map = std::make_shared<MacroMap>(table->global);
    // The lookup uses the lower-cased name: "App.EXE" finds the entry "app.exe".
    if (const auto it = table->apps.find(unicode::to_lower_utf8(exe)); it != table->apps.end()) {
        for (const auto& [key, expansion] : it->second.sorted()) map->insert(key, expansion);
    }
    return map;
}

void HookState::apply_config(const LoadedConfig& loaded, Desk& desk) {
    // The watcher reloads on any change of the files, a plain touch included.
    if (same_settings(*this, loaded)) return;
    applied = true;
    // Shared read-only, so that a map handed to the engine outlives the next configuration.
    const MacroTable* table = kept_table(loaded);
    // A copy, because `loaded` belongs to the caller.
    macro_table = table ? std::make_shared<const MacroTable>(*table) : nullptr;
    // A new record each time: the engine holds it shared, so the lists it reads never
    // change under it.
    engine.english = std::make_shared<const EnglishLists>(
        EnglishLists{.always_english = word_set(loaded.config.english.always_english),
                     .always_vietnamese = word_set(loaded.config.english.always_vietnamese)});
    register_hotkeys(*this, loaded.config.keys, desk);
    const auto mode = static_cast<std::uint8_t>(
        static_cast<std::uint8_t>(parse_toggle_key(loaded.config.keys.toggle)) & 1);
    // With another toggle key, a half-pressed chord of the old one means nothing and is forgotten.
    // If the mode stays, the flags stay, so a reload in the middle of a chord does not break it.
    if (mode != toggle_mode) {
        toggle_mode = mode;
        ctrl_down = shift_down = alt_down = win_down = false;
        chord_armed = chord_spoiled = z_swallow = z_down = false;
    }
    config = loaded.config;
    // Must come last: it reads the config and macro_table set above and applies them to the window
    // already in front.
    on_foreground_change(desk, fg_window);
}

void HookState::on_foreground_change(Desk& desk, WindowId window) {
    // The unfinished word belongs to the window that was in front before.
    engine.reset();
    fg_window = window;
    fg_exe = window == 0 ? std::string() : desk.process_image_name(window);
    const AppRule* rule = config.app_rule(fg_exe);

    enabled = !(rule && rule->enabled == false);

    const EngineOptions options = config.engine_options_for(fg_exe);
    if (options != engine.options) {
        engine.options = options;
        engine.reset();
    }
    // Without a word on this in the rule, the user's last choice carries over to the new window.
    if (rule && rule->vietnamese) vietnamese = *rule->vietnamese;
    charset = rule && rule->charset ? *rule->charset : config.typing.charset;
    // Null stands for Unicode. Otherwise the address is kept beyond this call, so the table behind
    // it has to stay alive.
    letters_ = charset == Charset::Unicode ? nullptr : &letter_forms(charset);
    if (rule && rule->fix_autocomplete) {
        fix_autocomplete = *rule->fix_autocomplete;
    } else {
        // Without a rule it takes both the setting and a name in AUTOCOMPLETE_APPS; a rule can
        // switch it on for an application outside that list.
        fix_autocomplete = config.behaviour.fix_autocomplete &&
                           std::find(std::begin(AUTOCOMPLETE_APPS), std::end(AUTOCOMPLETE_APPS),
                                     fg_exe) != std::end(AUTOCOMPLETE_APPS);
    }

    std::shared_ptr<const MacroMap> map;
    if (macro_table) map = macro_map_for(macro_table, fg_exe);
    if (!config.typing.macros || (rule && rule->macros == false)) map = nullptr;
    // Both hold the same map or both are null; the command trigger below needs a map to be there.
    app_macros = map;
    engine.macros = map;

    const std::u32string trigger_text = [&] {
        std::u32string t;
        // Each byte is widened by itself, without decoding, so a trigger outside ASCII becomes two
        // or more characters and fails the length test below. The unsigned type keeps high bytes
        // from turning into huge values.
        for (unsigned char c : config.commands.trigger) t.push_back(c);
        return t;
    }();
    const bool on = config.commands.enabled && !(rule && rule->commands == false) &&
                    trigger_text.size() == 1 && is_ascii_punctuation(trigger_text[0]) &&
                    app_macros != nullptr;
    // -1 matches no character, so the trigger cannot fire while commands are off.
    trigger = on ? static_cast<std::int32_t>(trigger_text[0]) : -1;
    if (on) {
        desk.start_caret_worker();
        if (commands.trigger_char != trigger_text[0]) {
            commands.trigger_char = trigger_text[0];
            commands.reset(false);
        }
    }
    close_command_list(desk);
}

void HookState::close_command_list(Desk& desk) {
    commands.reset(true);
    desk.hide_command_popup();
}

// Carries out what the command list decided. Typed means that plan_ now holds the events that
// replace the trigger and the typed text with the expansion; Hide and HidePass differ just in the
// result returned.
HookState::ListResult HookState::apply_list_action(const ListAction& action, Desk& desk) {
    switch (action.kind) {
        case ListAction::Kind::Redraw: {
            // A dismissed list keeps its items but is drawn with no rows.
            const std::span<const CommandRow> rows =
                commands.dismissed ? std::span<const CommandRow>() : commands.items;
            desk.show_command_popup(rows, commands.selected, CaretPos{});
            return ListResult::Used;
        }
        case ListAction::Kind::Hide:
            desk.hide_command_popup();
            return ListResult::Used;
        case ListAction::Kind::HidePass:
            desk.hide_command_popup();
            return ListResult::Pass;
        case ListAction::Kind::Accept:
            break;
    }
    desk.hide_command_popup();
    // Encoded before it is counted: in another charset a letter can take more than one character,
    // and the deletion has to cover what was really typed.
    const std::u32string deleted = encode_charset(
        replaced_text(commands.trigger_char, engine.out.view(), action.chars), charset);
    const std::u32string text =
        encode_charset(unicode::decode_utf8_lossy(action.expansion), charset);
    plan_.clear();
    build_text_events(deleted.size(), text, NO_KEY, fix_autocomplete, plan_);
    // Has to wait until here, because the text to delete was read from engine.out above.
    engine.reset();
    return ListResult::Typed;
}

void HookState::update_command_popup(WindowId window, Desk& desk) {
    if (commands.items.empty() || commands.dismissed) {
        desk.hide_command_popup();
        return;
    }
    // A popup already on the screen gets its new rows at once; a hidden one stays hidden until the
    // caret position is known.
    if (desk.command_popup_visible())
        desk.show_command_popup(commands.items, commands.selected, CaretPos{});
    // Each request goes out with its own number, so an answer can be matched to the request it
    // belongs to.
    ++caret_request;
    desk.request_caret(window, caret_request);
}

void HookState::show_command_popup_at(CaretPos pos, Desk& desk) {
    // Checked again, because the list may have been emptied or dismissed since the position was
    // asked for.
    if (commands.items.empty() || commands.dismissed) return;
    desk.show_command_popup(commands.items, commands.selected, pos);
}

}  // namespace mirtel
