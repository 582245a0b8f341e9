// The order in which mirtel.exe starts, as a user starts it: what the hook thread
// relies on is up before its window exists, and an agent whose bridge cannot have
// its port still types and runs its hotkeys, telling the failure once.
//
// The second test needs a system that hands out a single port: ctest runs it in a
// network namespace of its own where that is so (agent_root_no_port_test); the test
// holds that one port, and first makes sure that no other can be had.
#include <gtest/gtest.h>
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_test_kit.h"
#include "testkit/clipboard_kit.h"
#include "testkit/editwin.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::wait_until;

constexpr std::string_view CONFIG =
    "schema_version = 1\n"
    "[keys]\n"
    "change_case = \"ctrl+alt+k\"\n";

constexpr std::string_view STATUS = "Mirtel chế độ tương thích:";
constexpr std::string_view HOOK_UP = "Tiếng Việt: BẬT";
constexpr std::string_view NO_PORT = "Không mở được cổng nội bộ cho các trang của Mirtel: ";

// A top-level window of this class that belongs to the process.
bool has_window(DWORD pid, const wchar_t* cls) {
    for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, cls, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return true;
    }
    return false;
}

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A socket listening on 127.0.0.1 at a port the system picks, as the bridge asks
// for one; held until destroyed.
class HeldPort {
  public:
    HeldPort() {
        if (WSAStartup(MAKEWORD(2, 2), &data_) != 0) return;
        started_ = true;
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET) return;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = bind(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                listen(socket_, 1) == 0;
    }
    ~HeldPort() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        if (started_) WSACleanup();
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return held_; }

  private:
    WSADATA data_{};
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    bool held_ = false;
};

class AgentRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(profile_.ready()) << "not under Wine";
        ASSERT_EQ(testkit::agent_window(), nullptr) << "another agent is running";
        profile_.write_config(CONFIG);
    }

    testkit::AgentProfile profile_;
};

TEST_F(AgentRoot, WhatTheHookThreadNeedsIsUpBeforeIt) {
    testkit::RunningAgent agent = profile_.start(L"--background");
    // The hook thread's window appears only after setup built the tray, published the
    // application handle and started the watchers and the bar: the tray's window is
    // there whenever the hook's is.
    ASSERT_TRUE(wait_until([&] { return testkit::agent_window() != nullptr || !agent.running(); }));
    ASSERT_TRUE(agent.running()) << agent.output();
    EXPECT_TRUE(has_window(agent.pid(), L"Mirtel.Tray")) << "the hook thread ran before the tray";
    ASSERT_TRUE(agent.wait_ready());
    // The bar's thread started before the hook thread; its window comes up on its own.
    EXPECT_TRUE(wait_until([&] { return has_window(agent.pid(), L"MirtelAiBar"); }));
    // Start-up's own lines come before the hook thread's first one.
    ASSERT_TRUE(wait_until([&] { return agent.output().find(HOOK_UP) != std::string::npos; }));
    const std::string out = agent.output();
    EXPECT_LT(out.find(STATUS), out.find(HOOK_UP)) << out;
    EXPECT_EQ(out.find(NO_PORT), std::string::npos) << out;
    // The bridge serves: a second start with --settings has the page opened in the
    // browser.
    testkit::RunningAgent second = profile_.start(L"--settings", L"second.txt");
    EXPECT_EQ(second.wait_exit(), std::optional<DWORD>(0)) << second.output();
    EXPECT_TRUE(profile_.wait_settings_page()) << agent.output();
}

TEST_F(AgentRoot, WithoutAPortTheAgentTypesRunsItsHotkeysAndSaysSoOnce) {
    const HeldPort only;
    ASSERT_TRUE(only.held()) << "no port at all";
    if (HeldPort another; another.held())
        GTEST_SKIP() << "ports are free here; ctest runs this where the system has one port";
    testkit::RunningAgent agent = profile_.start(L"");  // the settings page is asked for
    ASSERT_TRUE(agent.wait_ready()) << agent.output();

    {
        testkit::TestWindow win;
        ASSERT_TRUE(win.open());
        ASSERT_TRUE(testkit::type_text("tieengs Vieetj "));
        EXPECT_TRUE(win.wait_for_text(L"tiếng Việt "));
    }

    testkit::EditWindow edit;
    ASSERT_TRUE(edit.open());
    ASSERT_TRUE(edit.focus());
    edit.set_text(L"việt nam");
    edit.select(0, 8);
    ASSERT_TRUE(testkit::press_keys({"ctrl+alt+k"}));
    EXPECT_TRUE(edit.wait_for(L"Việt Nam", 0, 8));

    // Asked for the settings again: nothing opens, and nothing is told again.
    testkit::RunningAgent second = profile_.start(L"--settings", L"second.txt");
    EXPECT_EQ(second.wait_exit(), std::optional<DWORD>(0)) << second.output();
    ASSERT_TRUE(agent.wait_ready());
    EXPECT_TRUE(agent.running()) << agent.output();
    const std::string out = agent.output();
    EXPECT_EQ(count_of(out, NO_PORT), 1u) << out;
    EXPECT_LT(out.find(NO_PORT), out.find(HOOK_UP)) << out;
    EXPECT_TRUE(profile_.urls().empty()) << "a page without a bridge went to the browser";
}

}  // namespace
}  // namespace mirtel
