// The agent executable under Wine: a first start, second starts that wake it or
// stay quiet, the settings page handed to the browser, old settings retired, the
// updates folder cleared, the pages' bridge refusing strangers and holding against
// deep calls and crowds of connections, the end of the hook thread ending the
// process with 0, and typing into another program.
//
// Wine reports every process as elevated, so no hand-over to the scheduled task is
// tried. The browser is a recorder script set as the prefix's WineBrowser; it writes
// each address it is given to a file. MIRTEL_AGENT_EXE names another mirtel.exe to
// test (the unzipped ready folder); else the one beside this test.
// Winsock 2 before windows.h, which would bring the first one.
#include <winsock2.h>
// After winsock2.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "agent/agent_test_kit.h"
#include "agent/online/http.h"
#include "agent/webview.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::agent_exe;
using testkit::agent_window;
using testkit::kStartTimeout;
using testkit::kWaitTimeout;
using testkit::read_all;
using testkit::to_utf8;
using testkit::wait_until;
using testkit::write_all;

// A temporary profile, the browser recorder and the first agent.
class AgentStart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(profile_.ready()) << "not under Wine";
        appdata_ = profile_.appdata();
        local_ = profile_.local();
        root_ = profile_.root();
    }

    // Runs a second start to its end; its exit code, or nothing when it hangs.
    std::optional<DWORD> run_to_end(const std::wstring& args) {
        testkit::RunningAgent second = profile_.start(args, L"second.txt");
        if (second.process() == nullptr) return std::nullopt;
        const DWORD waited =
            WaitForSingleObject(second.process(), static_cast<DWORD>(kStartTimeout.count()));
        if (waited != WAIT_OBJECT_0) return std::nullopt;
        return second.wait_exit();
    }

    std::vector<std::string> urls() const { return profile_.urls(); }

    testkit::AgentProfile profile_;
    std::wstring root_, appdata_, local_;
    std::optional<testkit::RunningAgent> first_;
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

    ASSERT_EQ(agent_window(), nullptr) << "another agent is running";
    first_.emplace(profile_.start(L"--background", L"first.txt"));
    ASSERT_NE(first_->process(), nullptr);
    ASSERT_TRUE(first_->wait_ready());
    const auto out = [&] { return first_->output(); };

    // Old settings retired once, the rule that held only the remembered state gone.
    const std::string saved = read_all(config);
    EXPECT_EQ(saved.find("remember_per_app = true"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("word.exe"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("output"), std::string::npos) << saved;
    EXPECT_NE(saved.find("zalo.exe"), std::string::npos) << saved;
    ASSERT_TRUE(
        wait_until([&] { return out().find("Mirtel chế độ tương thích: ") != std::string::npos; }));
    EXPECT_NE(out().find("Đã dọn các cài đặt cũ không còn dùng."), std::string::npos);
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
    ASSERT_EQ(opened.size(), 2u);
    const std::regex page(R"(http://127\.0\.0\.1:[0-9]+/index\.html#[0-9a-f]{64})");
    for (const std::string& url : opened) EXPECT_TRUE(std::regex_match(url, page)) << url;
    EXPECT_NE(opened[0], opened[1]) << "a token is used once";
    // The tokens name no log line or report.
    for (const std::string& url : opened)
        EXPECT_EQ(out().find(url.substr(url.find('#') + 1)), std::string::npos);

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
    EXPECT_EQ(first_->wait_exit(), 0u) << out();
}

// Winsock for the test's own connections, started once.
bool winsock_ready() {
    static const bool ready = [] {
        WSADATA wsa{};
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return ready;
}

// A loopback connection of the test's own, for what no HTTP client sends: a header
// that never ends, silence, a crowd.
class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port) {
        if (!winsock_ready()) return;
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ != INVALID_SOCKET &&
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    ~RawConnection() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return socket_ != INVALID_SOCKET; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Whether the agent has ended the connection, looked at without waiting.
    bool ended() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval now{0, 0};
        if (select(0, &readable, nullptr, nullptr, &now) != 1) return false;
        char byte = 0;
        return recv(socket_, &byte, 1, MSG_PEEK) <= 0;
    }

    // Everything the agent sends until it ends the connection, or nothing when that
    // takes longer than `limit`.
    std::optional<std::string> read_to_end(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            const DWORD wait = static_cast<DWORD>(left.count());
            setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof wait);
            char buffer[4096];
            const int n = recv(socket_, buffer, sizeof buffer, 0);
            if (n == 0) return text;
            if (n < 0) return std::nullopt;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string nested_objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
}

// Deep calls refused without a trace; then a crowd of connections that never finish
// a request and as many event readers as there are places, beside which a command
// is still answered within a second. After each, the page's view still comes and
// the hook still types in another program.
TEST_F(AgentStart, TheBridgeHoldsAgainstDeepCallsAndCrowds) {
    const std::wstring config = appdata_ + L"\\Mirtel\\config.toml";
    write_all(config, "schema_version = 1\n[typing]\nmethod = \"telex\"\n");
    const std::string saved = read_all(config);
    ASSERT_EQ(agent_window(), nullptr) << "another agent is running";
    first_.emplace(profile_.start(L"", L"first.txt"));  // the settings page goes to the browser
    ASSERT_TRUE(first_->wait_ready());
    const std::optional<testkit::PageAddress> page = profile_.wait_settings_page();
    ASSERT_TRUE(page) << first_->output();

    testkit::TestWindow window;
    ASSERT_TRUE(window.open());
    const auto agent_goes_on = [&](const std::string& after) {
        const auto view = page->call("get_view");
        EXPECT_EQ(view.first, 200u) << after;
        EXPECT_TRUE(view.second.starts_with(R"({"ok":{"config":{)"))
            << after << ": " << view.second.substr(0, 80);
        window.clear();
        ASSERT_TRUE(window.focus()) << after;
        ASSERT_TRUE(testkit::type_text("vieetj ")) << after;
        EXPECT_TRUE(window.wait_for_text(L"việt ")) << after;
    };

    const std::string too_deep = "nested deeper than 32 levels";
    const struct {
        const char* what;
        std::string body;
        std::string answer;
    } deep[] = {
        {"a value 3,000 deep",
         R"({"path":["typing","method"],"value":)" + nested_arrays(3'000) + "}",
         "{\"err\":\"invalid args `value` for command `edit_config`: " + too_deep + "\"}"},
        {"a member 10,000 deep before another key",
         R"({"path":["typing","method"],"x":)" + nested_objects(10'000) + R"(,"value":"vni"})",
         "{\"err\":\"invalid args `x` for command `edit_config`: " + too_deep + "\"}"},
        {"a value one level too deep",
         R"({"path":["apps","zalo.exe","method"],"value":)" + nested_arrays(33) + "}",
         "{\"err\":\"invalid args `value` for command `edit_config`: " + too_deep + "\"}"},
        {"200,000 brackets", std::string(200'000, '['),
         "{\"err\":\"invalid args for command `edit_config`: " + too_deep + "\"}"},
    };
    for (const auto& row : deep) {
        EXPECT_EQ(page->call("edit_config", row.body), std::pair(200u, row.answer)) << row.what;
        agent_goes_on(row.what);
    }
    EXPECT_EQ(read_all(config), saved);

    // Event readers, as many as there are places (the agent keeps the newest of one
    // window's), and a crowd of connections: half silent, half stopped in the
    // middle of a header.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(page->port) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 16; ++i) {
        readers.push_back(std::make_unique<RawConnection>(page->port));
        ASSERT_TRUE(
            readers.back()->send("GET /events?t=" + page->token + " HTTP/1.1\r\n" + host + "\r\n"));
    }
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 200; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(page->port));
        ASSERT_TRUE(crowd.back()->connected()) << i;
        if (i % 2 == 1) {
            ASSERT_TRUE(crowd.back()->send("GET /index.html HTTP/1.1\r\n" + host));
        }
    }
    // The agent makes room by ending the connections that have waited longest, and
    // keeps as many as it has places for.
    const auto ended = [&] {
        return std::count_if(crowd.begin(), crowd.end(), [](auto& c) { return c->ended(); });
    };
    ASSERT_TRUE(wait_until([&] { return ended() >= 200 - 16; })) << ended();
    const auto held = 200 - ended();

    const auto started = std::chrono::steady_clock::now();
    RawConnection command(page->port);
    ASSERT_TRUE(command.send("POST /invoke/get_view HTTP/1.1\r\n" + host +
                             "Origin: http://127.0.0.1:" + std::to_string(page->port) +
                             "\r\nX-Mirtel-Token: " + page->token +
                             "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\n{}"));
    const auto answer = command.read_to_end(std::chrono::seconds(1));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(answer) << "no answer within a second";
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200")) << answer->substr(0, 80);
    EXPECT_NE(answer->find(R"({"ok":{"config":{)"), std::string::npos);
    RecordProperty("command_ms_under_crowd", static_cast<int>(took.count()));
    std::cout << "a command beside " << held << " held connections and " << readers.size()
              << " event readers was answered in " << took.count() << " ms\n";
    agent_goes_on("the crowd");
}

// Typing into another program's window. Telex gives the words, and Backspace after
// a stray key gives the word back as it was.
TEST_F(AgentStart, TypesIntoAnotherProgramsWindow) {
    ASSERT_EQ(agent_window(), nullptr) << "another agent is running";
    first_.emplace(profile_.start(L"--background", L"first.txt"));
    // The hook thread answers once its loop runs, with the hooks in place.
    ASSERT_TRUE(first_->wait_ready());
    testkit::TestWindow window;
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(testkit::type_text("tieengs Vieetj Caisv"));
    ASSERT_TRUE(window.wait_for_text(L"tiếng Việt Caív")) << first_->output();
    ASSERT_TRUE(testkit::press_keys({"BackSpace"}));
    EXPECT_TRUE(window.wait_for_text(L"tiếng Việt Cái")) << first_->output();
}

// Gives the raw bytes of one resource, or an empty string when it is absent. They are copied
// because the locked pointer refers to the mapped module and is no longer valid after FreeLibrary.
std::string resource(HMODULE module, int id, int type) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module, found));
}

// Reads from the string table 040904B0 alone; a name missing there gives an empty string. The
// value found points into info, so it is copied into the returned string.
std::wstring version_text(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(AgentExecutable, CarriesItsManifestIconAndVersion) {
    const std::wstring exe = agent_exe();
    // Loaded for its resources: none of the executable's code runs, and no agent starts.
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
    // An icon group opens with three 16-bit words: reserved, type and image count. Byte 4 is the
    // low byte of the count, and the size check above makes sure that the whole 6-byte header is
    // there.
    EXPECT_EQ(static_cast<unsigned char>(group[4]), 8);
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        const HICON icon = static_cast<HICON>(
            LoadImageW(module, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon != nullptr) DestroyIcon(icon);
    }
    FreeLibrary(module);

    DWORD ignored = 0;
    // A size of 0 means there is no version resource. The vector is then empty, and the check
    // below stops before it is used.
    std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    EXPECT_EQ(version_text(info, L"ProductName"), L"Mirtel");
    // This text has to be changed together with the version built into the executable.
    EXPECT_EQ(version_text(info, L"ProductVersion"), L"0.1.3");
    EXPECT_EQ(version_text(info, L"FileDescription"),
              L"Mirtel agent: tray, settings, hotkeys, AI menu");
    EXPECT_EQ(version_text(info, L"InternalName"), L"mirtel-agent");
}

// Covers the relay switch with and without its value. run_to_end waits for the process to end, so
// a window found afterwards would belong to some other agent still running.
TEST_F(AgentStart, RelayModeEndsAtOnce) {
    EXPECT_EQ(run_to_end(L"--hook-relay 1234"), 0u);
    EXPECT_EQ(run_to_end(L"--hook-relay"), 0u);
    EXPECT_EQ(agent_window(), nullptr);
}

}  // namespace
}  // namespace mirtel
