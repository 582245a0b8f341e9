/*
 * Runs the agent executable in a throwaway profile for tests and reaches it from outside through
 * its window, its process handle, its output file and its page bridge. Building a profile creates
 * the folders and points Wine's browser setting at a recorder script, and destroying it puts that
 * setting back. A started agent gets an environment naming those folders, and the addresses it
 * hands to the browser land in a text file. Such an address is then parsed into a port and a
 * token, which is what a test needs to send commands as the page would.
 */
#include "agent/agent_test_kit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "agent/online/http.h"
#include "agent/webview.h"
#include "platform/process.h"
#include "testkit/testkit.h"

namespace mirtel::testkit {

namespace {

// An unset variable, an empty one and one too long for the buffer all come back as an empty
// string.
std::wstring env(const wchar_t* name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    return n == 0 || n >= buffer.size() ? std::wstring() : std::wstring(buffer.data(), n);
}

// This process's environment with the profile's folders in place of its own.
std::wstring environment_block(const std::wstring& appdata, const std::wstring& local) {
    std::wstring block;
    for (const wchar_t* e = GetEnvironmentStringsW(); *e != 0; e += wcslen(e) + 1) {
        // Windows ignores case in variable names, so the match does too. The lengths 8 and 13 take
        // in the equals sign, so a longer name with the same beginning is kept.
        if (_wcsnicmp(e, L"APPDATA=", 8) == 0 || _wcsnicmp(e, L"LOCALAPPDATA=", 13) == 0) continue;
        block += e;
        block.push_back(0);
    }
    block += L"APPDATA=" + appdata;
    block.push_back(0);
    block += L"LOCALAPPDATA=" + local;
    block.push_back(0);
    // Each entry ends with its own zero, and this extra one ends the whole block.
    block.push_back(0);
    return block;
}

}  // namespace

// The folder and the file name are joined as they are, so executable_folder() has to end with a
// separator.
std::wstring agent_exe() {
    const std::wstring given = env(L"MIRTEL_AGENT_EXE");
    return given.empty() ? executable_folder() + L"mirtel.exe" : given;
}

// A message-only window is found only by searching under HWND_MESSAGE. The search goes by class
// name, so it finds an agent whichever test started it.
HWND agent_window() { return FindWindowExW(HWND_MESSAGE, nullptr, L"Mirtel.Agent", nullptr); }

std::string unix_path(const std::wstring& path) {
    using Fn = char* (*)(const wchar_t*);
    // Only Wine's kernel32 exports this function. Elsewhere the lookup gives null and the result
    // is empty, which AgentProfile reads as not being under Wine.
    const auto convert = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    char* text = convert(path.c_str());
    if (text == nullptr) return {};
    std::string result(text);
    // Wine allocates the text on the process heap and leaves freeing it to the caller.
    HeapFree(GetProcessHeap(), 0, text);
    return result;
}

// A file that is missing or cannot be opened reads as an empty string.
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

std::optional<PageAddress> PageAddress::parse(std::string_view url) {
    constexpr std::string_view head = "http://127.0.0.1:";
    const std::size_t hash = url.find('#');
    if (!url.starts_with(head) || hash == std::string_view::npos) return std::nullopt;
    const std::size_t slash = url.find('/', head.size());
    if (slash == std::string_view::npos || slash > hash) return std::nullopt;
    PageAddress address;
    try {
        // std::stoi throws when the port is empty or does not start with a number, and the catch
        // turns that into no address.
        address.port = static_cast<std::uint16_t>(
            std::stoi(std::string(url.substr(head.size(), slash - head.size()))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    address.token = std::string(url.substr(hash + 1));
    return address;
}

std::pair<std::uint32_t, std::string> PageAddress::call(std::string_view command,
                                                        std::string args) const {
    HttpRequest request{
        .host = "127.0.0.1",
        .path = "/invoke/" + std::string(command),
        .headers = {"Content-Type: application/json",
                    "Origin: http://127.0.0.1:" + std::to_string(port), "X-Mirtel-Token: " + token},
        .body = std::move(args),
        .port = port,
        .https = false};
    std::string body;
    auto status =
        online::http_send("POST", request, CancelToken{},
                          [&](std::uint32_t, std::string_view piece) { body.append(piece); });
    // Status 0 means the request itself failed, as opposed to an HTTP status sent by the agent.
    return {status.ok() ? status.value() : 0u, body};
}

bool RunningAgent::running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

::testing::AssertionResult RunningAgent::wait_ready() const {
    HWND window = nullptr;
    const bool found = wait_until(
        [&] {
            window = agent_window();
            // Also stops when the process has ended, so an agent that dies early fails at once
            // instead of using up the whole timeout.
            return window != nullptr || !running();
        },
        kStartTimeout);
    if (!found || window == nullptr)
        return ::testing::AssertionFailure() << "the agent did not start:\n" << output();
    DWORD_PTR result = 0;
    // The window can exist before its thread handles messages. WM_NULL does nothing, but it is
    // answered only once that thread takes messages, so a reply shows that the loop runs.
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result))
        return ::testing::AssertionFailure() << "the agent's window does not answer";
    return ::testing::AssertionSuccess();
}

void RunningAgent::kill() {
    if (!process_) return;
    TerminateProcess(process_.get(), 99);
    // TerminateProcess returns before the process is gone, so wait for the end before letting go
    // of the handle. After the reset, running() is false and another kill() does nothing.
    WaitForSingleObject(process_.get(), static_cast<DWORD>(kWaitTimeout.count()));
    process_.reset();
}

std::optional<DWORD> RunningAgent::wait_exit() const {
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(kWaitTimeout.count())) !=
        WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 259;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

AgentProfile::AgentProfile() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"mirtel-start-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    appdata_ = root_ + L"\\Roaming";
    local_ = root_ + L"\\Local";
    // CreateDirectoryW makes one level at a time, so parents come before their children.
    for (const std::wstring& dir : {root_, appdata_, local_, appdata_ + L"\\Mirtel"})
        CreateDirectoryW(dir.c_str(), nullptr);
    urls_ = root_ + L"\\urls.txt";
    const std::wstring script = root_ + L"\\browser.sh";
    // The script appends its first argument as one line, so addresses from several starts stay in
    // the order they came.
    write_all(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + unix_path(urls_) + "'\n");
    if (unix_path(script).empty()) return;  // not under Wine

    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &browser_key_, nullptr) != ERROR_SUCCESS)
        return;
    std::vector<wchar_t> old(4096);
    DWORD bytes = static_cast<DWORD>(old.size() * sizeof(wchar_t));
    DWORD type = 0;
    if (RegQueryValueExW(browser_key_, L"Browsers", nullptr, &type,
                         reinterpret_cast<BYTE*>(old.data()), &bytes) == ERROR_SUCCESS)
        old_browsers_ = std::wstring(old.data());
    const std::string command = "/bin/sh " + unix_path(script);
    const std::wstring wide(command.begin(), command.end());
    // The size is in bytes and includes the ending zero, as REG_SZ data should.
    RegSetValueExW(browser_key_, L"Browsers", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    ready_ = true;
}

AgentProfile::~AgentProfile() {
    if (browser_key_ == nullptr) return;
    // With no earlier value to restore, the value is deleted, so later programs do not call this
    // profile's script.
    if (old_browsers_) {
        RegSetValueExW(browser_key_, L"Browsers", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(old_browsers_->c_str()),
                       static_cast<DWORD>((old_browsers_->size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(browser_key_, L"Browsers");
    }
    RegCloseKey(browser_key_);
}

RunningAgent AgentProfile::start(const std::wstring& args, const std::wstring& output_name) {
    const std::wstring output = root_ + L"\\" + output_name;
    std::wstring block = environment_block(appdata_, local_);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    // The handle must be inheritable for the child to write to it, and the sharing flags let a
    // test read the output while the agent runs. This side's copy closes on return; the child
    // keeps its own.
    const UniqueHandle file(CreateFileW(output.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                        0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = file.get();
    si.hStdError = file.get();
    const std::wstring& exe = exe_;
    std::wstring command = L"\"" + exe + L"\" " + args;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it is passed as a mutable buffer. The
    // flag is needed because the environment block is in wide characters.
    const BOOL ok = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
    EXPECT_TRUE(ok) << "cannot start " << to_utf8(exe);
    if (!ok) return RunningAgent(UniqueHandle(), output);
    CloseHandle(pi.hThread);
    return RunningAgent(UniqueHandle(pi.hProcess), output);
}

::testing::AssertionResult AgentProfile::use_copy_with(const std::wstring& webview_dll) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(agent_exe()).parent_path();
    const fs::path folder = fs::path(root_) / "agent";
    std::error_code error;
    fs::create_directories(folder, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(built, error)) {
        const fs::path& file = entry.path();
        // The build's own web view library is left out because the given one takes its name below,
        // and copy_file refuses to overwrite.
        if (file.filename() == "mirtel.exe" ||
            (file.extension() == ".dll" && file.filename() != WEBVIEW_DLL))
            fs::copy_file(file, folder / file.filename(), error);
        if (error) return ::testing::AssertionFailure() << "cannot copy " << file.string();
    }
    fs::copy_file(webview_dll, folder / WEBVIEW_DLL, error);
    if (error) return ::testing::AssertionFailure() << "cannot copy the web view";
    // Set only after the copies succeed, so after a failure start() still runs the earlier
    // executable.
    exe_ = (folder / "mirtel.exe").wstring();
    return ::testing::AssertionSuccess();
}

// The count starts at 1: with 2 it waits for two recorded addresses and parses the second. Zero is
// not allowed, since the index is count - 1.
std::optional<PageAddress> AgentProfile::wait_settings_page(std::size_t count) const {
    if (!wait_until([&] { return urls().size() >= count; }, kStartTimeout)) return std::nullopt;
    return PageAddress::parse(urls()[count - 1]);
}

}  // namespace mirtel::testkit
