// The tray and the conflict watcher under Wine, as the user meets them: the test
// host (mirtel-tray-host, the tray wired as the agent wires it, with the real hook
// thread) gets the icon's notifications posted to its `Mirtel.Tray` window, the
// menu is worked with real key presses, and the results are read from config.toml,
// the registry and the host's output.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "agent/autostart.h"
#include "agent/conflicts.h"
#include "agent/tray.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::kStartTimeout;
using testkit::kWaitTimeout;
using testkit::press_keys;
using testkit::wait_until;

std::wstring widen(std::string_view text) {
    std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(
                         CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)),
                     L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()));
    return out;
}

std::wstring dos_path(std::string_view unix_path) {
    std::wstring out = L"Z:" + widen(unix_path);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the Windows temporary folder, removed afterwards.
class Folder {
  public:
    Folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::filesystem::path(temp) /
                (L"mirtel-tray-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// One run of the test host with its own APPDATA and its output in files.
class Host {
  public:
    explicit Host(const Folder& appdata) : appdata_(appdata) {}
    ~Host() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }

    testing::AssertionResult start(bool hook = true) {
        out_path_ = appdata_.path() / "host-out.txt";
        err_path_ = appdata_.path() / "host-err.txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out =
            CreateFileW(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE err =
            CreateFileW(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, CREATE_ALWAYS, 0, nullptr);
        std::wstring command = L"\"" + dos_path(MIRTEL_TRAY_HOST_EXE) + L"\"";
        if (!hook) command += L" --no-hook";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION info{};
        SetEnvironmentVariableW(L"APPDATA", appdata_.path().c_str());
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &info);
        const DWORD error = GetLastError();
        SetEnvironmentVariableW(L"APPDATA", nullptr);
        CloseHandle(out);
        CloseHandle(err);
        if (!started) return testing::AssertionFailure() << "cannot start the host: " << error;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
        if (auto ready = wait_out(hook ? "Tiếng Việt: BẬT" : "khay sẵn sàng", kStartTimeout);
            !ready)
            return ready;
        return wait_until([&] { return tray() != nullptr; })
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "no Mirtel.Tray window";
    }

    std::string out() const { return read_all(out_path_); }
    std::string err() const { return read_all(err_path_); }

    testing::AssertionResult wait_out(std::string_view text,
                                      testkit::Millis timeout = kWaitTimeout) {
        if (wait_until([&] { return out().find(text) != std::string::npos; }, timeout))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no \"" << text << "\" in the host's output:\n"
                                           << out() << "\nerrors:\n"
                                           << err();
    }
    testing::AssertionResult wait_err(std::string_view text) {
        if (wait_until([&] { return err().find(text) != std::string::npos; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no \"" << text << "\" in the host's errors:\n"
                                           << err() << "\noutput:\n"
                                           << out();
    }

    HWND tray() const {
        HWND found = nullptr;
        for (HWND w = FindWindowExW(nullptr, nullptr, TRAY_WINDOW_CLASS, nullptr); w;
             w = FindWindowExW(nullptr, w, TRAY_WINDOW_CLASS, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == pid_) found = w;
        }
        return found;
    }

    // Posts the icon's notification as Explorer does in version-4 mode.
    bool notify(UINT code) const {
        return PostMessageW(tray(), WM_TRAY_ICON, MAKEWPARAM(400, 300),
                            MAKELPARAM(code, TRAY_ICON_ID));
    }

    // Opens the menu with a right-button release and waits for it to show.
    testing::AssertionResult open_menu() const {
        if (!notify(WM_RBUTTONUP)) return testing::AssertionFailure() << "cannot post to the tray";
        if (!wait_until([&] { return menu_shown(); }))
            return testing::AssertionFailure() << "the menu did not open";
        // The user's click would have given the menu the keyboard; under Wine the X
        // input focus decides where key presses go, so it moves to the menu's window.
        return testkit::xdotool(
            {"search", "--onlyvisible", "--classname", "mirtel-tray-host.exe", "windowfocus"});
    }
    bool menu_shown() const {
        for (HWND w = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w;
             w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == pid_ && IsWindowVisible(w)) return true;
        }
        return false;
    }
    testing::AssertionResult wait_menu_closed() const {
        if (wait_until([&] { return !menu_shown(); })) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the menu stayed open";
    }

    std::optional<DWORD> wait_exit() const {
        if (WaitForSingleObject(process_, static_cast<DWORD>(kWaitTimeout.count())) !=
            WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

  private:
    const Folder& appdata_;
    std::filesystem::path out_path_, err_path_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// The menu's rows as the keyboard walks them (separators are skipped).
const std::initializer_list<std::string_view> TO_METHODS = {"Down", "Down"};

class TrayDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test window holds the X focus, so that the key presses reach the
        // desktop and Wine hands them to the thread in front: the menu's.
        ASSERT_TRUE(window_.open());
        config_ = appdata_.path() / "Mirtel" / "config.toml";
        std::filesystem::create_directories(config_.parent_path());
    }
    testkit::TestWindow window_;
    Folder appdata_;
    std::filesystem::path config_;
};

TEST_F(TrayDesktop, MenuChoicesLandInTheConfigurationFile) {
    write_all(config_, "schema_version = 1\n[typing]\nmethod = \"telex\"\n");
    Host host(appdata_);
    ASSERT_TRUE(host.start());

    ASSERT_TRUE(host.open_menu());
    // Tiếng Việt, Kiểu gõ → Telex, Telex đơn giản, VNI.
    ASSERT_TRUE(press_keys({"Down", "Down", "Right", "Down", "Down", "Return"}));
    ASSERT_TRUE(host.wait_menu_closed());
    // The file is read once the tray says it saved: a reader holding it open would
    // make the save's rename fail (as any other program's would).
    auto saves = [&] {
        std::size_t n = 0;
        const std::string out = host.out();
        for (std::size_t at = out.find("sự kiện: settings-changed"); at != std::string::npos;
             at = out.find("sự kiện: settings-changed", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return saves() >= 1; })) << host.out() << host.err();
    {
        const auto config = Config::load(config_);
        ASSERT_TRUE(config) << read_all(config_);
        EXPECT_EQ(config->typing.method, Method::Vni);
    }

    ASSERT_TRUE(host.open_menu());
    // Bảng mã → Unicode dựng sẵn, Unicode tổ hợp.
    ASSERT_TRUE(press_keys({"Down", "Down", "Down", "Right", "Down", "Return"}));
    ASSERT_TRUE(host.wait_menu_closed());
    ASSERT_TRUE(wait_until([&] { return saves() >= 2; })) << host.out() << host.err();
    EXPECT_NE(read_all(config_).find("charset = \"unicode-composite\""), std::string::npos)
        << read_all(config_);
    const auto config = Config::load(config_);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->typing.method, Method::Vni);
}

TEST_F(TrayDesktop, ANewerFileIsRefusedAndLeftAlone) {
    const std::string newer = "schema_version = 99\n[typing]\nmethod = \"telex\"\n";
    write_all(config_, newer);
    Host host(appdata_);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.open_menu());
    ASSERT_TRUE(press_keys({"Down", "Down", "Right", "Down", "Down", "Return"}));
    EXPECT_TRUE(host.wait_err(
        "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được)."));
    EXPECT_EQ(read_all(config_), newer);
}

TEST_F(TrayDesktop, LeftClickTogglesAndQuitEndsTheAgent) {
    Host host(appdata_);
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.notify(WM_LBUTTONDOWN));
    ASSERT_TRUE(host.notify(WM_LBUTTONUP));
    EXPECT_TRUE(host.wait_out("Tiếng Việt: TẮT"));
    EXPECT_FALSE(host.menu_shown());  // a left click never opens the menu
    ASSERT_TRUE(host.notify(WM_LBUTTONUP));
    EXPECT_TRUE(wait_until([&] {
        const std::string out = host.out();
        return out.rfind("Tiếng Việt: BẬT") > out.find("Tiếng Việt: TẮT");
    })) << host.out();

    ASSERT_TRUE(host.open_menu());
    // Tiếng Việt, Kiểu gõ, Bảng mã, Soạn, Cài đặt, Khởi động, Cập nhật, Báo lỗi, Thoát.
    ASSERT_TRUE(press_keys(
        {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
    EXPECT_EQ(host.wait_exit(), DWORD{0}) << host.out() << host.err();
}

TEST_F(TrayDesktop, QuitWithoutAHookThreadEndsTheShell) {
    Host host(appdata_);
    ASSERT_TRUE(host.start(false));
    ASSERT_TRUE(host.open_menu());
    ASSERT_TRUE(press_keys({"Up", "Return"}));  // the last row: Thoát Mirtel
    EXPECT_EQ(host.wait_exit(), DWORD{0}) << host.out() << host.err();
}

// Whether the notification area holds the host's icon: only an icon it knows can be
// modified.
bool icon_known(HWND tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = TRAY_ICON_ID;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Mirtel");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST_F(TrayDesktop, TheIconComesBackWhenExplorerStartsAgain) {
    Host host(appdata_);
    ASSERT_TRUE(host.start());
    const HWND tray = host.tray();
    ASSERT_TRUE(icon_known(tray));
    // What a restarted Explorer looks like to the agent: its icon forgotten, then
    // the broadcast.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = TRAY_ICON_ID;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(icon_known(tray));
    ASSERT_TRUE(PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
    EXPECT_TRUE(wait_until([&] { return icon_known(tray); }));
}

TEST_F(TrayDesktop, AutostartTwiceRestoresTheRunValue) {
    const bool before = run_value_exists();
    Host host(appdata_);
    ASSERT_TRUE(host.start());
    for (const bool expected : {!before, before}) {
        ASSERT_TRUE(host.open_menu());
        ASSERT_TRUE(press_keys({"Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
        ASSERT_TRUE(host.wait_menu_closed());
        EXPECT_TRUE(wait_until([&] { return run_value_exists() == expected; })) << expected;
    }
    EXPECT_EQ(run_value_exists(), before);
}

}  // namespace
}  // namespace mirtel

namespace mirtel {
namespace {

std::set<DWORD> pids_named(std::string_view exe) {
    std::set<DWORD> out;
    for (const ProcessEntry& p : running_processes())
        if (_stricmp(p.exe.c_str(), std::string(exe).c_str()) == 0) out.insert(p.pid);
    return out;
}

bool listed(const nlohmann::ordered_json& views, std::string_view id, std::string_view title) {
    for (const auto& view : views)
        if (view["id"] == id && view["title"] == title) return true;
    return false;
}

TEST_F(TrayDesktop, ARunningInputMethodIsFoundShownAndEnded) {
    // The test window program under a known input method's name.
    const std::filesystem::path unikey = appdata_.path() / "unikey.exe";
    ASSERT_TRUE(CopyFileW(dos_path(MIRTEL_TESTWIN_EXE).c_str(), unikey.c_str(), FALSE));
    std::wstring command = L"\"" + unikey.wstring() + L"\" \"Mirtel fake Unikey\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    CloseHandle(info.hThread);
    struct Owned {
        HANDLE process;
        ~Owned() {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 9);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    } fake{info.hProcess};
    ASSERT_TRUE(wait_until([&] { return !pids_named("unikey.exe").empty(); }));

    // The watcher's first pass reports it and brings the settings up.
    Host host(appdata_);
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(host.wait_err("Xung đột: Unikey đang chạy"));
    EXPECT_TRUE(host.wait_out("mở cài đặt"));
    EXPECT_TRUE(host.wait_out("sự kiện: conflicts-changed"));

    // The settings page's two commands over the real system.
    std::vector<std::string> events;
    const ConflictSeams seams =
        system_conflict_seams([&](std::string_view e) { events.emplace_back(e); }, [] {});
    Conflicts conflicts;
    set_conflicts(conflicts, find_conflicts(), seams);
    EXPECT_TRUE(listed(get_conflicts(conflicts).value(), "ime:unikey.exe", "Unikey đang chạy"))
        << get_conflicts(conflicts).value().dump();
    events.clear();
    const auto reply = fix_conflict(conflicts, seams, "ime:unikey.exe");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), "Đã đóng Unikey.");
    EXPECT_EQ(WaitForSingleObject(fake.process, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(events, std::vector<std::string>{"conflicts-changed"});
    EXPECT_FALSE(listed(get_conflicts(conflicts).value(), "ime:unikey.exe", "Unikey đang chạy"));
    EXPECT_EQ(fix_conflict(conflicts, seams, "ime:unikey.exe").value(), "Đã hết xung đột này.");
}

// Registry values set for one test and removed afterwards.
class RegistryValue {
  public:
    RegistryValue(const wchar_t* key, const wchar_t* name, DWORD value) : key_(key), name_(name) {
        created_ = RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value) ==
                   ERROR_SUCCESS;
    }
    ~RegistryValue() {
        if (created_) RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
    }
    bool created() const { return created_; }

  private:
    const wchar_t* key_;
    const wchar_t* name_;
    bool created_ = false;
};

TEST_F(TrayDesktop, RegistryRowsShowAndTheSuggestionsFixOpensTheSettingsPage) {
    RegistryValue layout(L"Control Panel\\International\\User Profile\\vi", L"042A:0000042A", 1);
    RegistryValue suggestions(L"Software\\Microsoft\\Input\\Settings", L"EnableHwkbTextPrediction",
                              1);
    ASSERT_TRUE(layout.created());
    ASSERT_TRUE(suggestions.created());

    Host host(appdata_);
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(host.wait_err("Xung đột: Windows còn bàn phím tiếng Việt khác"));
    EXPECT_TRUE(host.wait_err("Xung đột: Gợi ý chữ của Windows đang bật"));

    const ConflictSeams seams = system_conflict_seams([](std::string_view) {}, [] {});
    Conflicts conflicts;
    set_conflicts(conflicts, find_conflicts(), seams);
    const auto views = get_conflicts(conflicts).value();
    EXPECT_TRUE(listed(views, "keyboard:042A:0000042A", "Windows còn bàn phím tiếng Việt khác"))
        << views.dump();
    EXPECT_TRUE(listed(views, "suggestions", "Gợi ý chữ của Windows đang bật")) << views.dump();

    // Explorer is started for the Settings page; the copies it starts here are ours
    // to end (Wine's own desktop process is an explorer.exe too and stays).
    const std::set<DWORD> explorers = pids_named("explorer.exe");
    const auto reply = fix_conflict(conflicts, seams, "suggestions");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), "Đã mở trang Cài đặt của Windows.");
    EXPECT_TRUE(listed(get_conflicts(conflicts).value(), "suggestions",
                       "Gợi ý chữ của Windows đang bật"));  // until the user turns it off
    for (DWORD pid : pids_named("explorer.exe")) {
        if (explorers.count(pid)) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
}

}  // namespace
}  // namespace mirtel
