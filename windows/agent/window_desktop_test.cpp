// The agent's web windows under Wine, in mirtel.exe as the user starts it: a copy
// of the executable in a folder of its own, its own profile and config.toml, the AI
// popup opened from the tray's "Soạn với AI…" with real key presses.
//
// With the test kit's stand-in for WebView2 (testkit/fakewebview) both windows have
// a view: the Open dialog of the macros is owned by the settings window, and by no
// window once that is closed; a press on the popup's header and a real drag with
// xdotool move the popup. With the real libwebview.dll, which finds no runtime under
// Wine, the popup is the agent's own box with AI_NEEDS_WEBVIEW, and it closes as the
// popup does: by Escape, and by a click into another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_test_kit.h"
#include "agent/tray.h"
#include "agent/webview.h"
#include "shellcore/shell_config.h"
#include "testkit/mouse.h"
#include "testkit/program.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::kStartTimeout;
using testkit::PageAddress;
using testkit::press_keys;
using testkit::wait_until;

constexpr wchar_t WEB_WINDOW_CLASS[] = L"Mirtel.WebWindow";
constexpr char CUSTOM_SERVER[] = "http://127.0.0.1:9/v1";

// The first visible top-level window of the process with that class (and title,
// when given).
HWND find_window(DWORD pid, const wchar_t* window_class, const wchar_t* title = nullptr) {
    for (HWND w = FindWindowExW(nullptr, nullptr, window_class, title); w != nullptr;
         w = FindWindowExW(nullptr, w, window_class, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

RECT rect_of(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

// What the stand-in's view of a frame was sent to (its window text).
std::optional<PageAddress> view_address(HWND frame) {
    const HWND view = FindWindowExW(frame, nullptr, L"Mirtel.FakeWebView", nullptr);
    wchar_t text[512] = {};
    testkit::ask_window(view, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return PageAddress::parse(testkit::to_utf8(text));
}

// mirtel.exe and the DLLs beside it, copied into a folder of the profile's own with
// the chosen libwebview.dll, with the custom AI source allowed, so that the tray's
// compose opens the popup.
class AgentCopy {
  public:
    explicit AgentCopy(const std::filesystem::path& webview_dll) {
        copied_ = profile_.use_copy_with(webview_dll.wstring());
        profile_.write_config(
            std::string("schema_version = 1\n[ai]\nprovider = \"custom\"\ncustom_url = \"") +
            CUSTOM_SERVER + "\"\ncustom_model = \"m\"\nsend_allowed = true\n" +
            "consented = [\"custom:" + CUSTOM_SERVER + "\"]\n");
    }

    testing::AssertionResult start(const std::wstring& args) {
        if (!profile_.ready()) return testing::AssertionFailure() << "not under Wine";
        if (!copied_) return copied_;
        agent_.emplace(profile_.start(args));
        if (!wait_until([&] { return tray() != nullptr; }, kStartTimeout))
            return testing::AssertionFailure() << "no tray window; the agent printed:\n"
                                               << output();
        return testing::AssertionSuccess();
    }

    DWORD pid() const { return agent_ ? agent_->pid() : 0; }
    std::string output() const { return agent_ ? agent_->output() : std::string(); }
    // The settings page the agent gave the browser.
    std::optional<PageAddress> browser_page() const { return profile_.wait_settings_page(); }

    // A visible web window of the agent by its title.
    HWND web_window(const std::string& title) const {
        return find_window(pid(), WEB_WINDOW_CLASS, testkit::widen(title).c_str());
    }
    testing::AssertionResult wait_web_window(const std::string& title, HWND& found) const {
        if (wait_until([&] { return (found = web_window(title)) != nullptr; }, kStartTimeout))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no window \"" << title << "\"; the agent printed:\n"
                                           << output();
    }

    // The tray's "Soạn với AI…", chosen with the keyboard as the user would.
    testing::AssertionResult compose_from_tray() const {
        if (!PostMessageW(tray(), WM_TRAY_ICON, MAKEWPARAM(400, 300),
                          MAKELPARAM(WM_RBUTTONUP, TRAY_ICON_ID)))
            return testing::AssertionFailure() << "cannot post to the tray";
        if (!wait_until([&] { return find_window(pid(), L"#32768") != nullptr; }))
            return testing::AssertionFailure() << "the tray menu did not open";
        // Under Wine the X input focus decides where the presses go.
        if (auto focused = testkit::xdotool(
                {"search", "--onlyvisible", "--classname", "mirtel.exe", "windowfocus"});
            !focused)
            return focused;
        // Tiếng Việt, Kiểu gõ, Bảng mã, Soạn với AI.
        return press_keys({"Down", "Down", "Down", "Down", "Return"});
    }

  private:
    HWND tray() const {
        for (HWND w = FindWindowExW(nullptr, nullptr, TRAY_WINDOW_CLASS, nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, TRAY_WINDOW_CLASS, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == pid()) return w;
        }
        return nullptr;
    }

    testkit::AgentProfile profile_;
    testing::AssertionResult copied_ = testing::AssertionSuccess();
    std::optional<testkit::RunningAgent> agent_;
};

// The dialog import_macros shows, asked for with a page's token; its owner is
// read while it is open, then it is cancelled and the command answers null.
testing::AssertionResult dialog_owner(const AgentCopy& agent, const PageAddress& page,
                                      HWND& owner) {
    auto reply = std::async(std::launch::async, [page] { return page.call("import_macros"); });
    HWND dialog = nullptr;
    const bool shown =
        wait_until([&] { return (dialog = find_window(agent.pid(), L"#32770")) != nullptr; });
    if (shown) {
        owner = GetWindow(dialog, GW_OWNER);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    if (reply.wait_for(testkit::kWaitTimeout) != std::future_status::ready)
        return testing::AssertionFailure() << "import_macros never answered";
    const auto [status, answer] = reply.get();
    if (!shown) return testing::AssertionFailure() << "no dialog; the command answered " << answer;
    if (status != 200 || answer != R"({"ok":null})")
        return testing::AssertionFailure()
               << "the cancelled dialog answered " << status << " " << answer;
    return testing::AssertionSuccess();
}

// Whether the window's thread is in a move or size loop.
bool moving(HWND w) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) &&
           (info.flags & GUI_INMOVESIZE) != 0;
}

std::filesystem::path fake_webview() { return testkit::dos_path(MIRTEL_FAKE_WEBVIEW_DLL); }

class AgentWindows : public ::testing::Test {
  protected:
    // Another program's window, holding the X focus between the steps.
    void SetUp() override { ASSERT_TRUE(other_.open()); }
    testkit::TestWindow other_;
};

TEST_F(AgentWindows, WithAViewTheDialogIsOwnedAndThePopupMovesByItsHeader) {
    AgentCopy agent(fake_webview());
    ASSERT_TRUE(agent.start(L""));
    HWND settings = nullptr;
    ASSERT_TRUE(agent.wait_web_window(std::string(SETTINGS_WINDOW.title), settings));
    const std::optional<PageAddress> settings_page = view_address(settings);
    ASSERT_TRUE(settings_page);
    HWND owner = nullptr;
    ASSERT_TRUE(dialog_owner(agent, *settings_page, owner));
    EXPECT_EQ(owner, settings) << "the Open dialog belongs to the settings window";

    // The popup, dragged by its header.
    ASSERT_TRUE(agent.compose_from_tray());
    HWND popup = nullptr;
    ASSERT_TRUE(agent.wait_web_window(std::string(AI_WINDOW.title), popup));
    const RECT before = rect_of(popup);
    const POINT press{before.left + 150, before.top + 15};
    const POINT delta{-120, 90};
    ASSERT_TRUE(testkit::drag_when(press, {press.x + delta.x, press.y + delta.y},
                                   [&] { return moving(popup); }))
        << "the press on the header started no move; the agent printed:\n"
        << agent.output();
    EXPECT_TRUE(wait_until([&] {
        const RECT now = rect_of(popup);
        return !moving(popup) && now.left == before.left + delta.x &&
               now.top == before.top + delta.y;
    })) << "the popup is at "
        << rect_of(popup).left << "," << rect_of(popup).top << ", was at " << before.left << ","
        << before.top;
    EXPECT_EQ(rect_of(popup).right - rect_of(popup).left, before.right - before.left);
    EXPECT_TRUE(IsWindowVisible(popup));
}

TEST_F(AgentWindows, WithoutAViewTheDialogHasNoOwnerAndThePopupsBoxClosesAsThePopup) {
    AgentCopy agent(std::filesystem::path(executable_folder()) / WEBVIEW_DLL);
    ASSERT_TRUE(agent.start(L""));
    // No settings window: its page went to the browser, and the dialog has no owner.
    const std::optional<PageAddress> settings_page = agent.browser_page();
    ASSERT_TRUE(settings_page) << agent.output();
    HWND owner = GetDesktopWindow();
    ASSERT_TRUE(dialog_owner(agent, *settings_page, owner));
    EXPECT_EQ(owner, nullptr);

    ASSERT_TRUE(agent.compose_from_tray());
    HWND box = nullptr;
    ASSERT_TRUE(agent.wait_web_window(std::string(AI_WINDOW.title), box));
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == box; }));
    ASSERT_TRUE(testkit::focus_x_window(testkit::widen(AI_WINDOW.title)));
    ASSERT_TRUE(press_keys({"Escape"}));
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(box); })) << "Escape left the box open";

    ASSERT_TRUE(agent.compose_from_tray());
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(box) && GetForegroundWindow() == box; }));
    // A point where the other window is on top (the box is always on top, Wine's
    // tray sits in a corner).
    const RECT other = rect_of(other_.hwnd());
    const POINT centre{(other.left + other.right) / 2, (other.top + other.bottom) / 2};
    POINT elsewhere = centre;
    for (const POINT p : {centre, POINT{other.right - 20, other.bottom - 20},
                          POINT{other.left + 20, other.bottom - 20}})
        if (GetAncestor(WindowFromPoint(p), GA_ROOT) == other_.hwnd()) {
            elsewhere = p;
            break;
        }
    ASSERT_EQ(GetAncestor(WindowFromPoint(elsewhere), GA_ROOT), other_.hwnd());
    ASSERT_TRUE(testkit::click(elsewhere));
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(box); }))
        << "a click elsewhere left the box open";
    EXPECT_EQ(GetForegroundWindow(), other_.hwnd()) << "the focus stays where the user put it";
}

}  // namespace
}  // namespace mirtel
