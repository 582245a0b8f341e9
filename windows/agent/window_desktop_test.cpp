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

#include "agent/online/http.h"
#include "agent/tray.h"
#include "agent/webview.h"
#include "shellcore/shell_config.h"
#include "testkit/mouse.h"
#include "testkit/program.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::kStartTimeout;
using testkit::press_keys;
using testkit::wait_until;

constexpr wchar_t WEB_WINDOW_CLASS[] = L"Mirtel.WebWindow";
constexpr char CUSTOM_SERVER[] = "http://127.0.0.1:9/v1";

void write_all(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// A page address the agent gave a view: its port and the window's token.
struct PageAddress {
    std::uint16_t port = 0;
    std::string token;
};

// "http://127.0.0.1:<port>/<page>#<token>"; nothing of another form.
PageAddress page_address(const std::string& url) {
    const std::size_t colon = url.find(':', 7), hash = url.find('#');
    if (!url.starts_with("http://127.0.0.1:") || hash == std::string::npos) return {};
    return {static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1))), url.substr(hash + 1)};
}

// What the stand-in's view of a frame was sent to (its window text).
PageAddress view_address(HWND frame) {
    const HWND view = FindWindowExW(frame, nullptr, L"Mirtel.FakeWebView", nullptr);
    wchar_t text[512] = {};
    testkit::ask_window(view, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return page_address(testkit::to_utf8(text));
}

// A command as the page invokes it, with the window's token and the bridge's Origin.
std::string invoke(const PageAddress& page, const std::string& command) {
    HttpRequest request{.host = "127.0.0.1",
                        .path = "/invoke/" + command,
                        .headers = {"Content-Type: application/json",
                                    "Origin: http://127.0.0.1:" + std::to_string(page.port),
                                    "X-Mirtel-Token: " + page.token},
                        .body = "{}",
                        .port = page.port,
                        .https = false};
    std::string body;
    const auto status =
        online::http_send("POST", request, CancelToken{},
                          [&](std::uint32_t, std::string_view piece) { body += piece; });
    return status.ok() ? std::to_string(status.value()) + " " + body : "failed";
}

// mirtel.exe and the DLLs beside it, copied into a folder of their own with the
// chosen libwebview.dll, run with a profile in that folder. The copy is ended and
// its folder removed at the end.
class AgentCopy {
  public:
    explicit AgentCopy(const std::filesystem::path& webview_dll) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::filesystem::path(temp) / ("mirtel-windows-" + testkit::unique_suffix());
        const std::filesystem::path built(executable_folder());
        std::filesystem::create_directories(root_ / "agent");
        std::filesystem::create_directories(root_ / "Roaming" / "Mirtel");
        std::filesystem::create_directories(root_ / "Local");
        for (const auto& entry : std::filesystem::directory_iterator(built)) {
            const std::filesystem::path& file = entry.path();
            if (file.filename() == "mirtel.exe" ||
                (file.extension() == ".dll" && file.filename() != WEBVIEW_DLL))
                std::filesystem::copy_file(file, root_ / "agent" / file.filename());
        }
        std::filesystem::copy_file(webview_dll, root_ / "agent" / WEBVIEW_DLL);
        // The custom AI source, allowed: the tray's compose opens the popup.
        write_all(root_ / "Roaming" / "Mirtel" / "config.toml",
                  std::string("schema_version = 1\n[ai]\nprovider = \"custom\"\ncustom_url = \"") +
                      CUSTOM_SERVER + "\"\ncustom_model = \"m\"\nsend_allowed = true\n" +
                      "consented = [\"custom:" + CUSTOM_SERVER + "\"]\n");
    }
    ~AgentCopy() {
        if (process_) {
            TerminateProcess(process_.get(), 9);
            WaitForSingleObject(process_.get(), 5000);
            process_.reset();
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    testing::AssertionResult start(const std::wstring& args) {
        const std::filesystem::path out_path = output_path();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const HANDLE out =
            CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        const std::wstring exe = (root_ / "agent" / "mirtel.exe").wstring();
        std::wstring command = L"\"" + exe + L"\" " + args;
        SetEnvironmentVariableW(L"APPDATA", (root_ / "Roaming").c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", (root_ / "Local").c_str());
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &info);
        const DWORD error = GetLastError();
        SetEnvironmentVariableW(L"APPDATA", nullptr);
        SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
        CloseHandle(out);
        if (!started)
            return testing::AssertionFailure()
                   << "cannot start the copy: " << testkit::last_error_text(error);
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        pid_ = info.dwProcessId;
        if (!wait_until([&] { return tray() != nullptr; }, kStartTimeout))
            return testing::AssertionFailure() << "no tray window; the agent printed:\n"
                                               << output();
        return testing::AssertionSuccess();
    }

    DWORD pid() const { return pid_; }
    std::string output() const { return read_all(output_path()); }

    // A visible web window of the agent by its title.
    HWND web_window(const std::string& title) const {
        return find_window(pid_, WEB_WINDOW_CLASS, testkit::widen(title).c_str());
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
        if (!wait_until([&] { return find_window(pid_, L"#32768") != nullptr; }))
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
    std::filesystem::path output_path() const { return root_ / "agent.txt"; }
    HWND tray() const {
        for (HWND w = FindWindowExW(nullptr, nullptr, TRAY_WINDOW_CLASS, nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, TRAY_WINDOW_CLASS, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == pid_) return w;
        }
        return nullptr;
    }

    std::filesystem::path root_;
    UniqueHandle process_;
    DWORD pid_ = 0;
};

// The prefix's browser while it lives: a script that appends each address Wine
// hands it to a file, as an outside browser would get the settings page.
class BrowserRecorder {
  public:
    BrowserRecorder() : unix_(std::string("/tmp/mirtel-browser-") + testkit::unique_suffix()) {
        write_all(testkit::dos_path(unix_ + ".sh"),
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + unix_ + ".txt'\n");
        wchar_t old[4096] = {};
        DWORD bytes = sizeof old;
        if (RegGetValueW(HKEY_CURRENT_USER, KEY, L"Browsers", RRF_RT_REG_SZ, nullptr, old,
                         &bytes) == ERROR_SUCCESS)
            old_ = old;
        set(testkit::widen("/bin/sh " + unix_ + ".sh"));
    }
    ~BrowserRecorder() {
        if (old_) {
            set(*old_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, L"Browsers");
        }
        DeleteFileW(testkit::dos_path(unix_ + ".sh").c_str());
        DeleteFileW(testkit::dos_path(unix_ + ".txt").c_str());
    }
    // The first address given, once there is one.
    std::string first_address() const {
        const std::string all = read_all(testkit::dos_path(unix_ + ".txt"));
        return all.substr(0, all.find('\n'));
    }

  private:
    static constexpr wchar_t KEY[] = L"Software\\Wine\\WineBrowser";
    void set(const std::wstring& value) const {
        RegSetKeyValueW(HKEY_CURRENT_USER, KEY, L"Browsers", REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    std::string unix_;
    std::optional<std::wstring> old_;
};

// The dialog import_macros shows, asked for with a page's token; its owner is
// read while it is open, then it is cancelled and the command answers null.
testing::AssertionResult dialog_owner(const AgentCopy& agent, const PageAddress& page,
                                      HWND& owner) {
    auto reply = std::async(std::launch::async, [page] { return invoke(page, "import_macros"); });
    HWND dialog = nullptr;
    const bool shown =
        wait_until([&] { return (dialog = find_window(agent.pid(), L"#32770")) != nullptr; });
    if (shown) {
        owner = GetWindow(dialog, GW_OWNER);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    if (reply.wait_for(testkit::kWaitTimeout) != std::future_status::ready)
        return testing::AssertionFailure() << "import_macros never answered";
    const std::string answer = reply.get();
    if (!shown) return testing::AssertionFailure() << "no dialog; the command answered " << answer;
    if (answer != R"(200 {"ok":null})")
        return testing::AssertionFailure() << "the cancelled dialog answered " << answer;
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
    const PageAddress settings_page = view_address(settings);
    ASSERT_FALSE(settings_page.token.empty());
    HWND owner = nullptr;
    ASSERT_TRUE(dialog_owner(agent, settings_page, owner));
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
    const BrowserRecorder browser;
    AgentCopy agent(std::filesystem::path(executable_folder()) / WEBVIEW_DLL);
    ASSERT_TRUE(agent.start(L""));
    // No settings window: its page went to the browser, and the dialog has no owner.
    PageAddress settings_page;
    ASSERT_TRUE(wait_until(
        [&] { return !(settings_page = page_address(browser.first_address())).token.empty(); },
        kStartTimeout))
        << agent.output();
    HWND owner = GetDesktopWindow();
    ASSERT_TRUE(dialog_owner(agent, settings_page, owner));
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
