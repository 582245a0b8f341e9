// Applying a configuration registers the four hotkeys against a desk that keeps
// the system's hotkey table: a chord belongs to one id at a time, and another
// program may hold some.
#include "hookcore/state.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hookcore/hotkey.h"
#include "hookcore/quiet_desk.h"

namespace mirtel {
namespace {

struct Chord {
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
    friend auto operator<=>(const Chord&, const Chord&) = default;
};

Chord chord_of(std::string_view text) {
    const std::optional<Hotkey> h = parse_hotkey(text);
    return h ? Chord{h->modifiers, h->vk} : Chord{};
}

// The system's table: RegisterHotKey fails on a chord anyone holds.
class HotkeyDesk : public QuietDesk {
  public:
    std::map<int, Chord> mine;
    std::vector<Chord> others;  // held by other programs
    std::vector<std::string> reports;

    void unregister_hotkey(int id) override { mine.erase(id); }
    bool register_hotkey(int id, Hotkey h) override {
        const Chord c{h.modifiers & 0xF, h.vk};  // MOD_NOREPEAT is no part of the chord
        for (const auto& [held_id, held] : mine)
            if (held == c) return false;
        for (const Chord& other : others)
            if (other == c) return false;
        mine[id] = c;
        return true;
    }
    void report(std::string_view text) override { reports.emplace_back(text); }
};

Keys keys(std::string diacritics, std::string change_case, std::string charset, std::string ai) {
    Keys k = Config::defaults().keys;
    k.remove_diacritics = std::move(diacritics);
    k.change_case = std::move(change_case);
    k.convert_charset = std::move(charset);
    k.ai = std::move(ai);
    return k;
}

std::vector<std::string> busy() {
    std::lock_guard lock(BUSY_SHORTCUTS.mutex);
    return BUSY_SHORTCUTS.texts;
}

TEST(ApplyConfigHotkeys, RegistersEachChangeWithoutCallingItsOwnChordsBusy) {
    struct Step {
        const char* what;
        Keys keys;
        std::vector<std::string> busy = {};
        std::map<int, std::string> registered = {};  // id → chord text
        std::vector<std::string> reports = {};
    };
    const Step steps[] = {
        {.what = "first configuration",
         .keys = keys("ctrl+alt+d", "ctrl+alt+k", "ctrl+alt+v", "ctrl+alt+g"),
         .registered = {{HOTKEY_REMOVE_DIACRITICS, "ctrl+alt+d"},
                        {HOTKEY_CHANGE_CASE, "ctrl+alt+k"},
                        {HOTKEY_CONVERT_CHARSET, "ctrl+alt+v"},
                        {HOTKEY_AI, "ctrl+alt+g"}}},
        {.what = "the same again",
         .keys = keys("ctrl+alt+d", "ctrl+alt+k", "ctrl+alt+v", "ctrl+alt+g"),
         .registered = {{HOTKEY_REMOVE_DIACRITICS, "ctrl+alt+d"},
                        {HOTKEY_CHANGE_CASE, "ctrl+alt+k"},
                        {HOTKEY_CONVERT_CHARSET, "ctrl+alt+v"},
                        {HOTKEY_AI, "ctrl+alt+g"}}},
        {.what = "two chords swapped, a later id's chord moved to an earlier one",
         .keys = keys("ctrl+alt+k", "ctrl+alt+d", "ctrl+alt+g", "ctrl+alt+v"),
         .registered = {{HOTKEY_REMOVE_DIACRITICS, "ctrl+alt+k"},
                        {HOTKEY_CHANGE_CASE, "ctrl+alt+d"},
                        {HOTKEY_CONVERT_CHARSET, "ctrl+alt+g"},
                        {HOTKEY_AI, "ctrl+alt+v"}}},
        {.what = "one chord held by another program, one unusable, one empty",
         .keys = keys("ctrl+alt+b", "shift+a", "", "ctrl+alt+g"),
         .busy = {"ctrl+alt+b"},
         .registered = {{HOTKEY_AI, "ctrl+alt+g"}},
         .reports = {"Phím tắt ctrl+alt+b đang được ứng dụng khác dùng.",
                     "Phím tắt không hợp lệ: shift+a"}},
    };
    HotkeyDesk desk;
    desk.others = {chord_of("ctrl+alt+b")};
    HookState state;
    state.parse_hotkey = [](std::string_view text) { return parse_hotkey(text); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        desk.reports.clear();
        LoadedConfig loaded;
        loaded.config = Config::defaults();
        loaded.config.keys = step.keys;
        state.apply_config(loaded, desk);
        std::map<int, Chord> expected;
        for (const auto& [id, text] : step.registered) expected[id] = chord_of(text);
        EXPECT_EQ(desk.mine, expected);
        EXPECT_EQ(busy(), step.busy);
        EXPECT_EQ(desk.reports, step.reports);
    }
}

}  // namespace
}  // namespace mirtel
