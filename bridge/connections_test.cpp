// The door stays open: deadlines on headers, room made by closing the connection
// that has waited longest, streams counted apart, a failure that ends one
// connection only, and deep bodies refused while the bridge goes on.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/test_rig.h"

namespace mirtel::bridge {
namespace {

using namespace testing;

http::request<http::string_body> page_request(const Rig& rig) {
    http::request<http::string_body> req{http::verb::get, "/logo.svg", 11};
    req.set(http::field::host, rig.host());
    return req;
}

// Long enough that no test here sees a deadline unless it asks for one.
constexpr RigTimes NO_DEADLINES{.quiet = std::chrono::minutes(10),
                                .head = std::chrono::minutes(10)};

TEST(BridgeConnections, AHeaderIsDueFromTheStartNotFromItsLastByte) {
    Rig rig({.quiet = std::chrono::minutes(10), .head = 300ms});
    Client silent(rig.bridge->port());
    Client trickling(rig.bridge->port());
    trickling.send_raw("GET /logo.svg HTTP/1.1\r\n");
    // A line every 50 ms keeps no connection open: it ends while still sending.
    int lines = 0;
    while (!trickling.ends(50ms) && lines < 200) {
        trickling.send_raw("X-Line: " + std::to_string(lines++) + "\r\n");
    }
    EXPECT_LT(lines, 200) << "the header never came due";
    EXPECT_TRUE(silent.ends());

    // A header sent whole is served, however late in its connection's life it
    // would have been otherwise.
    Client prompt(rig.bridge->port());
    EXPECT_EQ(prompt.send(page_request(rig)).result_int(), 200u);
    EXPECT_TRUE(eventually([&] { return rig.bridge->connections() <= 1; }));
}

TEST(BridgeConnections, AKeptConnectionMayStaySilentForTheQuietTimeoutThenEnds) {
    Rig rig({.quiet = 300ms, .head = std::chrono::minutes(10)});
    Client kept(rig.bridge->port());
    EXPECT_EQ(kept.send(page_request(rig)).result_int(), 200u);
    EXPECT_TRUE(kept.ends());
    EXPECT_TRUE(eventually([&] { return rig.bridge->connections() == 0; }));
}

TEST(BridgeConnections, WhenFullTheConnectionWaitingLongestMakesRoom) {
    Rig rig(NO_DEADLINES);
    // Half silent, half in the middle of a header: none will come due by itself.
    std::vector<std::unique_ptr<Client>> held;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        held.push_back(std::make_unique<Client>(rig.bridge->port()));
        if (i % 2 == 1) held.back()->send_raw("POST /invoke/get_view HTTP/1.1\r\nHost: x\r\n");
        ASSERT_TRUE(eventually([&] { return rig.bridge->connections() == i + 1; }));
    }
    // Each newcomer's call is answered and closes the oldest of the held ones; a
    // newcomer, kept alive after its answer, has waited for less long than any.
    std::vector<std::unique_ptr<Client>> newcomers;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        newcomers.push_back(std::make_unique<Client>(rig.bridge->port()));
        EXPECT_EQ(
            call(*newcomers.back(), rig, rig.settings, "/invoke/preview_typing", R"({"keys":"a"})"),
            R"({"ok":"a"})")
            << i;
        EXPECT_TRUE(held[i]->ends()) << i;
        EXPECT_EQ(rig.bridge->connections(), MAX_CONNECTIONS) << i;
    }
}

TEST(BridgeConnections, AConnectionServingACallIsNeverClosedForANewcomer) {
    std::mutex mutex;
    std::vector<InvokeReply> held;
    Rig rig(NO_DEADLINES, [&](Dispatcher& d) {
        d.set_late_body("get_view", [&](const Args&, InvokeReply&& reply) {
            const std::lock_guard lock(mutex);
            held.push_back(std::move(reply));
        });
    });
    const auto held_count = [&] {
        const std::lock_guard lock(mutex);
        return held.size();
    };
    std::vector<std::unique_ptr<Client>> busy;
    std::vector<std::future<std::string>> answers;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        busy.push_back(std::make_unique<Client>(rig.bridge->port()));
        answers.push_back(std::async(std::launch::async, [&rig, client = busy.back().get()] {
            return call(*client, rig, rig.settings, "/invoke/get_view", "{}");
        }));
    }
    ASSERT_TRUE(eventually([&] { return held_count() == MAX_CONNECTIONS; }));
    // Every connection serves a call: the newcomer waits for room.
    Client newcomer(rig.bridge->port());
    auto late = std::async(std::launch::async, [&] {
        return call(newcomer, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"b"})");
    });
    EXPECT_EQ(late.wait_for(100ms), std::future_status::timeout);
    {
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < held.size(); ++i) held[i].resolve(Json(i));
    }
    // Every call answered: none of their connections was closed meanwhile.
    std::set<std::string> seen;
    for (auto& answer : answers) seen.insert(answer.get());
    EXPECT_EQ(seen.size(), MAX_CONNECTIONS);
    EXPECT_EQ(late.get(), R"({"ok":"b"})");
}

TEST(BridgeConnections, StreamsAreCountedApartFromCalls) {
    Rig rig(NO_DEADLINES);
    std::vector<std::unique_ptr<Client>> streams;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        auto client = std::make_unique<Client>(rig.bridge->port());
        http::request<http::string_body> req{
            http::verb::get, "/events?t=" + rig.bridge->issue_token(i % 2 ? "ai" : "settings"), 11};
        req.set(http::field::host, rig.host());
        ASSERT_EQ(client->send(req).result_int(), 200u);
        streams.push_back(std::move(client));
    }
    EXPECT_TRUE(eventually([&] { return rig.bridge->connections() == 0; }));
    std::vector<std::unique_ptr<Client>> silent;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i)
        silent.push_back(std::make_unique<Client>(rig.bridge->port()));
    ASSERT_TRUE(eventually([&] { return rig.bridge->connections() == MAX_CONNECTIONS; }));

    Client page(rig.bridge->port());
    EXPECT_EQ(call(page, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"c"})"),
              R"({"ok":"c"})");
    EXPECT_TRUE(silent.front()->ends());  // room was made among the calls
    rig.bridge->emit_all("settings-changed", "");
    for (auto& stream : streams) {
        EXPECT_EQ(stream->next_event(), "event: settings-changed\ndata: null\n\n");
    }
}

TEST(BridgeConnections, AFailureEndsThatConnectionAlone) {
    Rig rig(NO_DEADLINES);
    Client kept(rig.bridge->port());
    EXPECT_EQ(call(kept, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"d"})"),
              R"({"ok":"d"})");
    rig.invoke_throws = true;
    // More failures than there are places: none of them keeps one.
    for (std::size_t i = 0; i < 2 * MAX_CONNECTIONS; ++i) {
        Client failing(rig.bridge->port());
        auto req = rig.call_request(rig.settings, "/invoke/preview_typing", R"({"keys":"e"})");
        req.prepare_payload();
        std::ostringstream bytes;
        bytes << req;
        failing.send_raw(bytes.str());
        EXPECT_TRUE(failing.ends()) << i;
    }
    rig.invoke_throws = false;
    EXPECT_TRUE(eventually([&] { return rig.bridge->connections() == 1; }));
    EXPECT_EQ(call(kept, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"f"})"),
              R"({"ok":"f"})");
}

// The measured faults: a value nested thousands deep, a member nested deeper still
// with keys after it, and brackets by the hundred thousand; each is refused and the
// same connection is answered right after.
TEST(BridgeConnections, DeepBodiesAreRefusedAndTheBridgeGoesOn) {
    Rig rig;
    const auto brackets = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    std::string member;
    for (int i = 0; i < 10'000; ++i) member += R"({"a":)";
    member += "1" + std::string(10'000, '}');
    const std::pair<std::string, std::string> rows[] = {
        {R"({"keys":)" + brackets(3'000) + "}",
         "invalid args `keys` for command `preview_typing`: nested deeper than 32 levels"},
        {R"({"x":)" + member + R"(,"keys":"a"})",
         "invalid args `x` for command `preview_typing`: nested deeper than 32 levels"},
        {std::string(200'000, '['),
         "invalid args for command `preview_typing`: nested deeper than 32 levels"},
        {R"({"x":)" + brackets(32) + R"(,"keys":"ok"})", ""},
    };
    Client client(rig.bridge->port());
    for (const auto& [body, refusal] : rows) {
        const Json answer =
            Json::parse(call(client, rig, rig.settings, "/invoke/preview_typing", body));
        if (refusal.empty()) {
            EXPECT_EQ(answer, Json::parse(R"({"ok":"ok"})"));
        } else {
            EXPECT_EQ(answer, (Json{{"err", refusal}})) << body.substr(0, 40);
        }
        EXPECT_EQ(call(client, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"g"})"),
                  R"({"ok":"g"})");
    }
}

}  // namespace
}  // namespace mirtel::bridge
