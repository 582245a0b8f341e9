// The agent executable under Wine: a first start, second starts that wake it or
// stay quiet, the settings page handed to the browser, old settings retired, the
// updates folder cleared, the pages' bridge refusing strangers, the end of the
// hook thread ending the process with 0, and typing into another program.
//
// Wine reports every process as elevated, so no hand-over to the scheduled task is
// tried. The browser is a recorder script set as the prefix's WineBrowser; it writes
// each address it is given to a file. MIRTEL_AGENT_EXE names another mirtel.exe to
// test (the unzipped ready folder); else the one beside this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/online/http.h"
#include "agent/webview.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::kStartTimeout;
using testkit::kWaitTimeout;
using testkit::to_utf8;
using testkit::wait_until;

std::wstring env(const wchar_t* name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    return n == 0 || n >= buffer.size() ? std::wstring() : std::wstring(buffer.data(), n);
}

std::wstring agent_exe() {
    const std::wstring given = env(L"MIRTEL_AGENT_EXE");
    return given.empty() ? executable_folder() + L"mirtel.exe" : given;
}

// Wine's own path conversion, to give Unix programs the files we write.
std::string unix_path(const std::wstring& path) {
    using Fn = char* (*)(const wchar_t*);
    const auto convert = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    char* text = convert(path.c_str());
    if (text == nullptr) return {};
    std::string result(text);
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

std::string read_all(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::wstring& path, std::string_view text) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

HWND agent_window() { return FindWindowExW(HWND_MESSAGE, nullptr, L"Mirtel.Agent", nullptr); }

// A temporary profile (APPDATA, LOCALAPPDATA) and the browser recorder.
class AgentStart : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"mirtel-start-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(GetTickCount64());
        appdata_ = root_ + L"\\Roaming";
        local_ = root_ + L"\\Local";
        CreateDirectoryW(root_.c_str(), nullptr);
        CreateDirectoryW(appdata_.c_str(), nullptr);
        CreateDirectoryW(local_.c_str(), nullptr);
        CreateDirectoryW((appdata_ + L"\\Mirtel").c_str(), nullptr);
        urls_ = root_ + L"\\urls.txt";
        const std::wstring script = root_ + L"\\browser.sh";
        write_all(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + unix_path(urls_) + "'\n");
        ASSERT_FALSE(unix_path(script).empty()) << "not under Wine";

        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &browser_key_, nullptr),
                  ERROR_SUCCESS);
        std::vector<wchar_t> old(4096);
        DWORD bytes = static_cast<DWORD>(old.size() * sizeof(wchar_t));
        DWORD type = 0;
        if (RegQueryValueExW(browser_key_, L"Browsers", nullptr, &type,
                             reinterpret_cast<BYTE*>(old.data()), &bytes) == ERROR_SUCCESS)
            old_browsers_ = std::wstring(old.data());
        const std::string command = "/bin/sh " + unix_path(script);
        const std::wstring wide(command.begin(), command.end());
        RegSetValueExW(browser_key_, L"Browsers", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }

    void TearDown() override {
        if (first_.hProcess != nullptr) {
            TerminateProcess(first_.hProcess, 99);
            CloseHandle(first_.hProcess);
            CloseHandle(first_.hThread);
        }
        if (old_browsers_) {
            RegSetValueExW(browser_key_, L"Browsers", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(old_browsers_->c_str()),
                           static_cast<DWORD>((old_browsers_->size() + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(browser_key_, L"Browsers");
        }
        RegCloseKey(browser_key_);
    }

    // Starts the agent with the test's profile; its output goes to `out`.
    PROCESS_INFORMATION start(const std::wstring& args, const std::wstring& out) {
        std::wstring block;
        for (const wchar_t* e = GetEnvironmentStringsW(); *e != 0; e += wcslen(e) + 1) {
            const std::wstring entry(e);
            if (_wcsnicmp(e, L"APPDATA=", 8) == 0 || _wcsnicmp(e, L"LOCALAPPDATA=", 13) == 0)
                continue;
            block += entry;
            block.push_back(0);
        }
        block += L"APPDATA=" + appdata_;
        block.push_back(0);
        block += L"LOCALAPPDATA=" + local_;
        block.push_back(0);
        block.push_back(0);

        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        const HANDLE file =
            CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = file;
        si.hStdError = file;
        const std::wstring exe = agent_exe();
        std::wstring command = L"\"" + exe + L"\" " + args;
        PROCESS_INFORMATION pi{};
        const BOOL ok = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
        CloseHandle(file);
        EXPECT_TRUE(ok) << "cannot start " << to_utf8(exe);
        return pi;
    }

    // Starts the agent in the background as the first instance, its output to `out`,
    // and waits for its message-only window.
    ::testing::AssertionResult start_first(const std::wstring& out) {
        if (agent_window() != nullptr) return ::testing::AssertionFailure() << "another agent runs";
        first_ = start(L"--background", out);
        if (first_.hProcess == nullptr) return ::testing::AssertionFailure() << "not started";
        if (!wait_until([] { return agent_window() != nullptr; }, kStartTimeout))
            return ::testing::AssertionFailure() << "no agent window: " << read_all(out);
        return ::testing::AssertionSuccess();
    }

    // Runs a second start to its end; its exit code, or nothing when it hangs.
    std::optional<DWORD> run_to_end(const std::wstring& args) {
        PROCESS_INFORMATION pi = start(args, root_ + L"\\second.txt");
        if (pi.hProcess == nullptr) return std::nullopt;
        const DWORD waited =
            WaitForSingleObject(pi.hProcess, static_cast<DWORD>(kStartTimeout.count()));
        DWORD code = 259;
        GetExitCodeProcess(pi.hProcess, &code);
        if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        if (waited != WAIT_OBJECT_0) return std::nullopt;
        return code;
    }

    std::vector<std::string> urls() const { return lines_of(read_all(urls_)); }

    std::wstring root_, appdata_, local_, urls_;
    HKEY browser_key_ = nullptr;
    std::optional<std::wstring> old_browsers_;
    PROCESS_INFORMATION first_{};
};

TEST_F(AgentStart, SecondStartsWakeTheFirstAndTheHookThreadEndsIt) {
    const std::wstring config = appdata_ + L"\\Mirtel\\config.toml";
    write_all(config,
              "schema_version = 1\n[behaviour]\nremember_per_app = true\n"
              "[apps.\"word.exe\"]\nvietnamese = true\n[apps.\"zalo.exe\"]\n"
              "method = \"vni\"\noutput = \"tsf\"\n");
    // A download left by an earlier run, beside a folder that is not the agent's.
    const std::wstring updates = local_ + L"\\Mirtel\\updates";
    const std::wstring outside = root_ + L"\\outside";
    CreateDirectoryW((local_ + L"\\Mirtel").c_str(), nullptr);
    CreateDirectoryW(updates.c_str(), nullptr);
    CreateDirectoryW(outside.c_str(), nullptr);
    write_all(updates + L"\\setup.exe", "old");
    write_all(outside + L"\\keep.txt", "keep");
    const bool linked = CreateSymbolicLinkW(
        (updates + L"\\link").c_str(), outside.c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

    const std::wstring out = root_ + L"\\first.txt";
    ASSERT_TRUE(start_first(out));

    // Old settings retired once, the rule that held only the remembered state gone.
    const std::string saved = read_all(config);
    EXPECT_EQ(saved.find("remember_per_app = true"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("word.exe"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("output"), std::string::npos) << saved;
    EXPECT_NE(saved.find("zalo.exe"), std::string::npos) << saved;
    ASSERT_TRUE(wait_until(
        [&] { return read_all(out).find("Mirtel chế độ tương thích: ") != std::string::npos; }));
    EXPECT_NE(read_all(out).find("Đã dọn các cài đặt cũ không còn dùng."), std::string::npos);
    // The updates folder is gone; what a link inside it pointed to is not.
    EXPECT_TRUE(
        wait_until([&] { return GetFileAttributesW(updates.c_str()) == INVALID_FILE_ATTRIBUTES; }));
    EXPECT_EQ(read_all(outside + L"\\keep.txt"), "keep") << "link followed: " << linked;

    // A second start with --background alone stays quiet, a plain one brings the settings.
    EXPECT_EQ(run_to_end(L"--background"), 0u);
    EXPECT_EQ(run_to_end(L""), 0u);
    ASSERT_TRUE(wait_until([&] { return !urls().empty(); }, kStartTimeout));
    EXPECT_EQ(run_to_end(L"--background --settings"), 0u);
    ASSERT_TRUE(wait_until([&] { return urls().size() >= 2; }, kStartTimeout));
    const std::vector<std::string> opened = urls();
    ASSERT_EQ(opened.size(), 2u) << read_all(urls_);
    const std::regex page(R"(http://127\.0\.0\.1:[0-9]+/index\.html#[0-9a-f]{64})");
    for (const std::string& url : opened) EXPECT_TRUE(std::regex_match(url, page)) << url;
    EXPECT_NE(opened[0], opened[1]) << "a token is used once";
    // The tokens name no log line or report.
    for (const std::string& url : opened)
        EXPECT_EQ(read_all(out).find(url.substr(url.find('#') + 1)), std::string::npos);

    // The bridge behind the page: its files for anyone, its commands only with the
    // window's token, its own Host and its own Origin.
    const std::string& url = opened.back();
    const std::size_t colon = url.find(':', 7);
    const auto port = static_cast<std::uint16_t>(
        std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1)));
    const std::string token = url.substr(url.find('#') + 1);
    const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(port);
    auto call = [&](const std::string& host, const std::string& path,
                    std::vector<std::string> headers, std::string args = "{}") {
        HttpRequest request{.host = host,
                            .path = path,
                            .headers = std::move(headers),
                            .body = std::move(args),
                            .port = port,
                            .https = false};
        std::string body;
        auto status =
            online::http_send(path.starts_with("/invoke/") ? "POST" : "GET", request, CancelToken{},
                              [&](std::uint32_t, std::string_view piece) { body.append(piece); });
        return std::pair(status.ok() ? status.value() : 0u, body);
    };
    const std::string json = "Content-Type: application/json";
    EXPECT_EQ(call("127.0.0.1", "/index.html", {}).first, 200u);
    const auto update =
        call("127.0.0.1", "/invoke/get_update", {json, origin, "X-Mirtel-Token: " + token});
    EXPECT_EQ(update.first, 200u);
    EXPECT_EQ(
        update.second,
        R"({"ok":{"state":"off","reason":"Bản build này không có khóa cập nhật (bản phát triển)."}})");
    const std::pair<const char*, std::vector<std::string>> strangers[] = {
        {"wrong token", {json, origin, "X-Mirtel-Token: " + std::string(64, '0')}},
        {"no token", {json, origin}},
        {"no Origin", {json, "X-Mirtel-Token: " + token}},
        {"another Origin", {json, "Origin: http://example.com", "X-Mirtel-Token: " + token}},
    };
    for (const auto& [name, headers] : strangers)
        EXPECT_EQ(call("127.0.0.1", "/invoke/get_update", headers).first, 403u) << name;
    // A name that resolves here but is not the bridge's own Host (DNS rebinding).
    EXPECT_EQ(
        call("localhost", "/invoke/get_update", {json, origin, "X-Mirtel-Token: " + token}).first,
        403u);

    // The settings page's switch, as the page sends it: saved into the user's
    // config.toml, and the view reads it back.
    const std::vector<std::string> from_page = {json, origin, "X-Mirtel-Token: " + token};
    const auto edited = call("127.0.0.1", "/invoke/edit_config", from_page,
                             R"({"path":["typing","method"],"value":"vni"})");
    EXPECT_EQ(edited, std::pair(200u, std::string(R"({"ok":null})")));
    EXPECT_NE(read_all(config).find("method = \"vni\""), std::string::npos) << read_all(config);
    const auto view = call("127.0.0.1", "/invoke/get_view", from_page);
    EXPECT_EQ(view.first, 200u);
    EXPECT_NE(view.second.find(R"("method":"vni")"), std::string::npos)
        << view.second.substr(0, 300);

    // Quitting the hook thread ends the agent with 0.
    DWORD hook_thread = GetWindowThreadProcessId(agent_window(), nullptr);
    ASSERT_NE(hook_thread, 0u);
    ASSERT_TRUE(PostThreadMessageW(hook_thread, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(first_.hProcess, static_cast<DWORD>(kWaitTimeout.count())),
              WAIT_OBJECT_0);
    DWORD code = 259;
    GetExitCodeProcess(first_.hProcess, &code);
    EXPECT_EQ(code, 0u) << read_all(out);
    CloseHandle(first_.hProcess);
    CloseHandle(first_.hThread);
    first_ = {};
}

// Typing as a user does: the agent started on its own, real key presses into
// another program's window. Telex gives the words, and Backspace after a stray key
// gives the word back as it was.
TEST_F(AgentStart, TypesIntoAnotherProgramsWindow) {
    const std::wstring out = root_ + L"\\first.txt";
    ASSERT_TRUE(start_first(out));
    // The hook thread answers once its loop runs, with the hooks in place.
    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(agent_window(), WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer), 0)
        << read_all(out);
    testkit::TestWindow window;
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(testkit::type_text("tieengs Vieetj Caisv"));
    ASSERT_TRUE(window.wait_for_text(L"tiếng Việt Caív")) << read_all(out);
    ASSERT_TRUE(testkit::press_keys({"BackSpace"}));
    EXPECT_TRUE(window.wait_for_text(L"tiếng Việt Cái")) << read_all(out);
}

std::string resource(HMODULE module, int id, int type) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module, found));
}

std::wstring version_text(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(AgentExecutable, CarriesItsManifestIconAndVersion) {
    const std::wstring exe = agent_exe();
    const HMODULE module = LoadLibraryExW(
        exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << to_utf8(exe);
    const std::string manifest = resource(module, 1, 24);  // RT_MANIFEST
    for (const char* part : {"level=\"asInvoker\"", "Microsoft.Windows.Common-Controls",
                             "version=\"6.0.0.0\"", "PerMonitorV2"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    // The icon group: eight images, 256 pixels the largest.
    const std::string group = resource(module, 32512, 14);  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(group[4]), 8);
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        const HICON icon = static_cast<HICON>(
            LoadImageW(module, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon != nullptr) DestroyIcon(icon);
    }
    FreeLibrary(module);

    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    EXPECT_EQ(version_text(info, L"ProductName"), L"Mirtel");
    EXPECT_EQ(version_text(info, L"ProductVersion"), L"0.1.3");
    EXPECT_EQ(version_text(info, L"FileDescription"),
              L"Mirtel agent: tray, settings, hotkeys, AI menu");
    EXPECT_EQ(version_text(info, L"InternalName"), L"mirtel-agent");
}

TEST_F(AgentStart, RelayModeEndsAtOnce) {
    EXPECT_EQ(run_to_end(L"--hook-relay 1234"), 0u);
    EXPECT_EQ(run_to_end(L"--hook-relay"), 0u);
    EXPECT_EQ(agent_window(), nullptr);
}

}  // namespace
}  // namespace mirtel
