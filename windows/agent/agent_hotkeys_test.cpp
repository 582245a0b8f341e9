// The hotkeys of mirtel.exe as a user runs it: started with a config.toml of its
// own, real chords (xdotool) while another program's edit control is in front.
// The selection hotkeys rewrite the selection there and give the clipboard back; a
// shortcut changed through the settings page works at once and its old chord is
// free for other programs; the AI shortcut, pressed again and again, leaves the
// agent, its bridge and typing alive; a start after a killed agent works the same.
//
// The test display keeps Ctrl+Alt+F1..F12 for switching screens, so the chords
// here are letters.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/agent_test_kit.h"
#include "core/charset.h"
#include "testkit/clipboard_kit.h"
#include "testkit/editwin.h"
#include "testkit/program.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::ClipFormat;
using testkit::wait_until;

constexpr std::string_view CONFIG =
    "schema_version = 1\n"
    "[keys]\n"
    "remove_diacritics = \"ctrl+alt+d\"\n"
    "change_case = \"ctrl+alt+k\"\n"
    "convert_charset = \"ctrl+alt+v\"\n"
    "ai = \"ctrl+alt+g\"\n"
    "[diagnostics]\n"
    "log = true\n";

constexpr std::string_view BUSY = "đang được ứng dụng khác dùng";
constexpr const wchar_t* NOTEPAD_TITLE = L"Untitled - Notepad";

// Vietnamese and the legacy sets' characters all lie in the BMP.
std::wstring wide_of(std::u32string_view text) { return {text.begin(), text.end()}; }

bool bar_visible() {
    const HWND bar = FindWindowW(L"MirtelAiBar", nullptr);
    return bar != nullptr && IsWindowVisible(bar);
}

// Whether this process can take the chord now (and lets it go again at once).
bool chord_free(UINT modifiers, UINT vk) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // hotkeys belong to a queue
    if (!RegisterHotKey(nullptr, 0x7000, modifiers, vk)) return false;
    UnregisterHotKey(nullptr, 0x7000);
    return true;
}

class AgentHotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(profile_.ready()) << "not under Wine";
        ASSERT_EQ(testkit::agent_window(), nullptr) << "another agent is running";
        profile_.write_config(CONFIG);
    }

    // Starts the agent (the settings page goes to the browser) and reads the page's
    // address from the `count`-th address the browser got.
    void start_agent(std::size_t count = 1) {
        agent_.emplace(profile_.start(L"", L"agent-" + std::to_wstring(count) + L".txt"));
        ASSERT_TRUE(agent_->wait_ready());
        page_ = profile_.wait_settings_page(count);
        ASSERT_TRUE(page_) << agent_->output();
    }

    // One chord on [start, end) of the edit window's text: the rewritten part
    // replaces it and stays selected, and the clipboard is given back as it was.
    void rewrite(std::string_view chord, std::wstring_view text, DWORD start, DWORD end,
                 std::wstring_view rewritten) {
        SCOPED_TRACE(std::string(chord));
        const UINT mine = testkit::test_clipboard_format();
        const std::vector<ClipFormat> before{
            {.format = CF_UNICODETEXT, .bytes = testkit::unicode_text_bytes(L"giữ nguyên")},
            {.format = mine, .bytes = {7, 0, 8, 255}},
        };
        ASSERT_TRUE(testkit::put_clipboard(before));
        edit_.set_text(text);
        edit_.select(start, end);
        ASSERT_TRUE(testkit::press_keys({chord}));
        const std::wstring expected = std::wstring(text.substr(0, start)) +
                                      std::wstring(rewritten) + std::wstring(text.substr(end));
        ASSERT_TRUE(edit_.wait_for(expected, start, start + static_cast<DWORD>(rewritten.size())));
        // The paste is done; the next change of the clipboard is the agent giving it
        // back. Reading it before would hold the clipboard open against the agent.
        const DWORD pasted = GetClipboardSequenceNumber();
        EXPECT_TRUE(wait_until([&] { return GetClipboardSequenceNumber() != pasted; }))
            << "clipboard not given back";
        EXPECT_EQ(testkit::read_clipboard({CF_UNICODETEXT, mine}), before);
    }

    // Every selection hotkey of the configuration above, on another program's edit.
    void selection_hotkeys_act() {
        ASSERT_TRUE(edit_.edit() != nullptr || edit_.open());
        ASSERT_TRUE(edit_.focus());
        rewrite("ctrl+alt+d", L"xin chào Tiếng Việt", 9, 19, L"Tieng Viet");
        rewrite("ctrl+alt+d", L"ĐẠI", 0, 3, L"DAI");
        rewrite("ctrl+alt+k", L"việt nam", 0, 8, L"Việt Nam");
        rewrite("ctrl+alt+k", L"Việt Nam", 0, 8, L"VIỆT NAM");
        rewrite("ctrl+alt+k", L"VIỆT NAM", 0, 8, L"việt nam");
        const std::u32string words = U"Tiếng Việt của chúng ta";
        for (const Charset set : {Charset::Tcvn3, Charset::VniWindows}) {
            const std::wstring legacy = wide_of(encode_charset(words, set));
            rewrite("ctrl+alt+v", legacy, 0, static_cast<DWORD>(legacy.size()), wide_of(words));
        }
    }

    // The agent's view, and its page still answering.
    std::string view() const {
        const auto [status, body] = page_->call("get_view");
        EXPECT_EQ(status, 200u) << body;
        return body;
    }

    testkit::AgentProfile profile_;
    std::optional<testkit::RunningAgent> agent_;
    std::optional<testkit::PageAddress> page_;
    testkit::EditWindow edit_;
};

TEST_F(AgentHotkeys, SelectionHotkeysActFromTheFirstStartAndAfterAKill) {
    start_agent(1);
    selection_hotkeys_act();
    EXPECT_EQ(agent_->output().find(BUSY), std::string::npos) << agent_->output();

    // A crash leaves nothing held: the next agent in this prefix gets every chord.
    agent_->kill();
    ASSERT_TRUE(wait_until([] { return testkit::agent_window() == nullptr; }));
    start_agent(2);
    selection_hotkeys_act();
    const std::string out = agent_->output();
    EXPECT_EQ(out.find(BUSY), std::string::npos) << out;
    EXPECT_EQ(out.find("Success"), std::string::npos) << out;
    EXPECT_NE(view().find(R"("busy_shortcuts":[])"), std::string::npos);
}

TEST_F(AgentHotkeys, AChangedShortcutWorksAtOnceAndLetsTheOldChordGo) {
    start_agent(1);
    ASSERT_TRUE(edit_.open());
    EXPECT_FALSE(chord_free(MOD_CONTROL | MOD_ALT, 'K')) << "the agent does not hold its chord";
    const auto [status, body] =
        page_->call("edit_config", R"({"path":["keys","change_case"],"value":"ctrl+alt+j"})");
    ASSERT_EQ(status, 200u) << body;
    // Applied on the hook thread a moment later: the old chord is free then.
    EXPECT_TRUE(wait_until([] { return chord_free(MOD_CONTROL | MOD_ALT, 'K'); }));
    EXPECT_FALSE(chord_free(MOD_CONTROL | MOD_ALT, 'J'));
    ASSERT_TRUE(edit_.focus());
    rewrite("ctrl+alt+j", L"việt nam", 0, 8, L"Việt Nam");
    // Changing one key re-registers all four: none of them may look taken.
    EXPECT_NE(view().find(R"("busy_shortcuts":[])"), std::string::npos);
    EXPECT_EQ(agent_->output().find(BUSY), std::string::npos) << agent_->output();
}

TEST_F(AgentHotkeys, TheAiShortcutLeavesTheAgentAndTheDesktopAlive) {
    start_agent(1);
    // Wine's own Notepad in front.
    UniqueHandle notepad;
    HWND top = nullptr;
    ASSERT_TRUE(testkit::start_window_program(L"notepad.exe", L"Notepad", NOTEPAD_TITLE, "Notepad",
                                              notepad, top));
    const HWND text = FindWindowExW(top, nullptr, L"Edit", nullptr);
    ASSERT_NE(text, nullptr);
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "with a selection" : "without a selection");
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(testkit::focus_x_window(NOTEPAD_TITLE));
            testkit::ask_window(text, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"xin chào"));
            testkit::ask_window(text, EM_SETSEL, 0, selected ? 8 : 0);
            // The bar offers itself at the pointer, and any key hides it.
            ASSERT_TRUE(testkit::press_keys({"ctrl+alt+g"}));
            ASSERT_TRUE(wait_until(bar_visible)) << "press " << i << ": no bar\n"
                                                 << agent_->output();
            ASSERT_TRUE(testkit::press_keys({"Escape"}));
            ASSERT_TRUE(wait_until([] { return !bar_visible(); }));
            ASSERT_TRUE(agent_->running()) << agent_->output();
        }
    }
    EXPECT_FALSE(view().empty());
    testkit::close_window_program(notepad, top);
    // Typing still works, in another program's window.
    testkit::TestWindow win;
    ASSERT_TRUE(win.open());
    ASSERT_TRUE(testkit::type_text("tieengs Vieetj "));
    EXPECT_TRUE(win.wait_for_text(L"tiếng Việt "));
    EXPECT_TRUE(agent_->running()) << agent_->output();
}

}  // namespace
}  // namespace mirtel
