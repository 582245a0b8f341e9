// The settings commands over the real Windows pieces: the current user's Run value,
// the desktop's windows, the file dialogs driven by real key presses.
#include "agent/settings/system.h"

#include <gtest/gtest.h>

#include <future>

#include "agent/autostart.h"
#include "config/macros_file.h"
#include "config/run_value.h"
#include "core/unicode.h"
#include "platform/unique_win.h"
// Before the fakes: the kit names GoogleTest's namespace unqualified.
#include "testkit/testkit.h"
//
#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::read_file;
using mirtel::testing::write_file;

constexpr const wchar_t* RUN_KEY_W = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Puts the user's own Run value back as it was, whatever the test did.
class RunValueRestorer {
  public:
    RunValueRestorer() : saved_(read_run_value()) {}
    ~RunValueRestorer() {
        if (!saved_) {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY_W, L"Mirtel");
            return;
        }
        const std::u16string text = utf8_to_utf16(*saved_);
        ::RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY_W, L"Mirtel", REG_SZ, text.c_str(),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }

  private:
    std::optional<std::string> saved_;
};

// The fakes, with one real piece put in.
struct RealFixture : testing::Fixture {
    WinRunValue real_run_value;
    WinWindowList real_windows;
    WinFileDialog real_dialog;
    SettingsContext real{.shell = shell,
                         .conflicts = conflicts,
                         .run_value = real_run_value,
                         .windows = real_windows,
                         .dialog = real_dialog,
                         .launcher = launcher,
                         .normalise_custom_url = {}};
};

TEST(SetAutostart, RealRunValueOnAndOff) {
    const RunValueRestorer restore;
    RealFixture f;
    ASSERT_TRUE(set_autostart(f.real, false).ok());
    // Absent already: still a success.
    ASSERT_TRUE(set_autostart(f.real, false).ok());
    EXPECT_EQ((*get_view(f.real))["autostart"], false);

    ASSERT_TRUE(set_autostart(f.real, true).ok());
    EXPECT_EQ((*get_view(f.real))["autostart"], true);
    const auto value = read_run_value();
    ASSERT_TRUE(value.has_value());
    EXPECT_NE(value->find("settings_win_tests.exe\""), std::string::npos) << *value;
    EXPECT_TRUE(run_value_has_background(*value)) << *value;
    // On again repairs a value that points elsewhere.
    const std::u16string other = u"\"C:\\elsewhere\\mirtel.exe\" --background";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY_W, L"Mirtel", REG_SZ, other.c_str(),
                                static_cast<DWORD>((other.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    EXPECT_EQ((*get_view(f.real))["autostart"], true);
    ASSERT_TRUE(set_autostart(f.real, true).ok());
    EXPECT_NE(read_run_value()->find("settings_win_tests.exe"), std::string::npos);

    ASSERT_TRUE(set_autostart(f.real, false).ok());
    EXPECT_EQ((*get_view(f.real))["autostart"], false);
    EXPECT_FALSE(run_value_exists());
    EXPECT_EQ(f.shell.refreshed, 5);
}

TEST(RunningApps, TwoWindowsOfOneProgramOnceAndNeverTheAgent) {
    RealFixture f;
    // A window of this process, which stands for the agent's settings window.
    const UniqueWindow own(::CreateWindowExW(0, L"STATIC", L"Mirtel settings",
                                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                             nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(own);
    testkit::TestWindow first;
    testkit::TestWindow second;
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    const auto reply = running_apps(f.real);
    ASSERT_TRUE(reply.ok());
    const auto list = reply->get<std::vector<std::string>>();
    EXPECT_EQ(std::count(list.begin(), list.end(), "mirtel-testwin.exe"), 1) << reply->dump();
    EXPECT_EQ(std::count(list.begin(), list.end(), "settings_win_tests.exe"), 0) << reply->dump();
    EXPECT_EQ(std::count(list.begin(), list.end(), "explorer.exe"), 0) << reply->dump();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(f.real_windows.own_exe_name(), "settings_win_tests.exe");
}

TEST(AgentShellServices, MacrosBesideTheConfigurationAndTheHookList) {
    struct Shell final : AgentShellServices {
        std::optional<std::filesystem::path> config_path() const override { return std::nullopt; }
        const Overrides& overrides() const override { return overrides_; }
        void apply_settings() override {}
        void refresh_tray_from_disk() override {}
        std::optional<WindowHandle> settings_window() const override { return std::nullopt; }
        Overrides overrides_;
    } shell;
    shell.overrides_.macros = std::filesystem::path("C:\\gõ\\tắt.txt");
    EXPECT_EQ(shell.macros_path(), shell.overrides_.macros);
    shell.overrides_.macros.reset();
    const auto beside = shell.macros_path();
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->filename(), "macros.txt");
    EXPECT_TRUE(shell.busy_shortcuts().empty());
}

TEST(WinLauncher, ExplorerInTheWindowsFolderAndFailuresAsText) {
    WinLauncher launcher;
    const auto folder = launcher.windows_folder();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_TRUE(std::filesystem::exists(folder.value() / "explorer.exe"));
    ASSERT_TRUE(launcher.executable_path().has_value());
    EXPECT_EQ(launcher.executable_path()->filename(), "settings_win_tests.exe");
    const auto started = launcher.start(folder.value() / "no-such-program.exe", "\"x\"");
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(started.error().empty());
}

// The dialog box of this process once it is shown.
HWND wait_for_dialog() {
    HWND found = nullptr;
    testkit::wait_until([&] {
        found = ::FindWindowW(L"#32770", nullptr);
        DWORD pid = 0;
        if (found) ::GetWindowThreadProcessId(found, &pid);
        return found != nullptr && pid == ::GetCurrentProcessId() && ::IsWindowVisible(found);
    });
    return found;
}

// Cancels this process's dialog boxes until the pending call has ended, so that a
// failed check never leaves the test waiting on an open dialog.
template <class T>
class DialogCloser {
  public:
    explicit DialogCloser(std::future<T>& pending) : pending_(pending) {}
    ~DialogCloser() {
        while (pending_.valid() &&
               pending_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            for (HWND w = ::FindWindowW(L"#32770", nullptr); w != nullptr;
                 w = ::FindWindowExW(nullptr, w, L"#32770", nullptr)) {
                DWORD pid = 0;
                ::GetWindowThreadProcessId(w, &pid);
                if (pid == ::GetCurrentProcessId()) ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
            }
        }
    }

  private:
    std::future<T>& pending_;
};

// Asks the X server to give the dialog the keyboard, where xdotool's keys go; does
// not wait (type_file_name checks what arrived). Wine hands a Unix program no real
// handles, so there is nothing to close.
void focus_in_x(HWND dialog) {
    wchar_t title[256] = {};
    ::GetWindowTextW(dialog, title, 256);
    std::wstring command = L"/usr/bin/xdotool search --limit 1 --name \"^";
    command += title;
    command += L"$\" windowfocus";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &started);
}

// Types the path into the dialog's file name box as real key presses, again when the
// first keys came before the box had the keyboard focus.
::testing::AssertionResult type_file_name(HWND dialog, const std::string& path) {
    constexpr int FILE_NAME_BOX = 0x47C;  // cmb13, the Explorer-style dialog's name box
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) focus_in_x(dialog);
        if (auto pressed = testkit::press_keys({"ctrl+a"}); !pressed) return pressed;
        if (auto typed = testkit::type_text(path); !typed) return typed;
        const bool shown = testkit::wait_until(
            [&] {
                wchar_t text[1024] = {};
                ::GetDlgItemTextW(dialog, FILE_NAME_BOX, text, 1024);
                return testkit::to_utf8(text) == path;
            },
            testkit::Millis{3000});
        if (shown) return testkit::press_keys({"Return"});
    }
    return ::testing::AssertionFailure() << "the dialog never showed the typed name " << path;
}

// The path as typed into the dialog (the test folder's path is ASCII).
std::string dos_path(const std::filesystem::path& path) {
    return path_text(std::filesystem::path(path).make_preferred());
}

TEST(MacrosFileDialog, OpenByTypedPathAndEscape) {
    RealFixture f;
    const auto chosen = f.folder / "imported.txt";
    write_file(chosen, "\xEF\xBB\xBFvn\tViệt Nam\n");

    auto import = std::async(std::launch::async, [&] { return import_macros(f.real); });
    const DialogCloser close_import(import);
    const HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(type_file_name(dialog, dos_path(chosen)));
    ASSERT_EQ(import.wait_for(testkit::kWaitTimeout), std::future_status::ready);
    const auto reply = import.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->dump(), R"([["vn","Việt Nam",""]])");

    auto cancelled = std::async(std::launch::async, [&] { return import_macros(f.real); });
    const DialogCloser close_cancelled(cancelled);
    const HWND again = wait_for_dialog();
    ASSERT_NE(again, nullptr);
    ::SetForegroundWindow(again);
    // Keys follow the X input focus, which a new dialog does not always get at once.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        if (attempt > 0) focus_in_x(again);
        ASSERT_TRUE(testkit::press_keys({"Escape"}));
        closed = cancelled.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(*cancelled.get(), nullptr);
}

TEST(MacrosFileDialog, SaveOverAnExistingFileAsksFirst) {
    RealFixture f;
    const auto chosen = f.folder / "exported.txt";
    write_file(chosen, "old\n");
    const std::vector<MacroEntry> rows = {{.key = "vn", .value = "Việt Nam", .app = ""}};

    auto exported = std::async(std::launch::async, [&] { return export_macros(f.real, rows); });
    const DialogCloser close_exported(exported);
    const HWND dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    ::SetForegroundWindow(dialog);
    ASSERT_TRUE(type_file_name(dialog, dos_path(chosen)));
    // The dialog itself asks before replacing the file: a second box, answered yes.
    ASSERT_TRUE(testkit::wait_until([&] {
        for (HWND w = ::FindWindowW(L"#32770", nullptr); w != nullptr;
             w = ::FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            if (w != dialog && ::IsWindowVisible(w)) return true;
        }
        return false;
    }));
    EXPECT_EQ(read_file(chosen), "old\n");
    ASSERT_EQ(exported.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_TRUE(testkit::press_keys({"alt+y"}));
    ASSERT_EQ(exported.wait_for(testkit::kWaitTimeout), std::future_status::ready);
    const auto reply = exported.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply->get<std::string>().ends_with("exported.txt")) << reply->dump();
    EXPECT_EQ(read_file(chosen), macros_to_text(rows).value());
}

}  // namespace
}  // namespace mirtel::settings
