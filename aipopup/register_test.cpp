/*
 * Sends calls through a real dispatcher to the registered AI commands and checks the answers. The
 * fixture registers both groups of commands over fakes, and its call helper plays the page: it
 * builds a request with a label, passes it on and waits for the reply. One test covers which page
 * may call what, the other how arguments are read and what reaches the code behind them.
 */
#include "aipopup/register.h"

#include <gtest/gtest.h>

#include <future>

#include "aipopup/popup_test_kit.h"
#include "config/test_folder.h"
#include "online/fakes.h"

namespace mirtel {
namespace {

using namespace std::chrono_literals;
using bridge::Answer;
using bridge::Json;

// Members are destroyed in reverse order, so the dispatcher goes first, then the popup its bodies
// point to, then the fakes.
struct Registered : ::testing::Test {
    testing::FakeShell shell;
    testing::FakeDesktop desk;
    testing::FakeSelection selection;
    testing::MemoryCredentials keys;
    testing::NoAccount account;
    online::testing::FakeTransport transport;
    online::testing::FakeCredentials store;
    UsageCounts counts{[](const std::filesystem::path&, std::string_view) {}};
    testing::TempFolder folder;
    std::unique_ptr<AiPopup> popup;
    // Jobs meant for the UI thread run at once on the caller's thread, so the tests need no
    // message loop.
    bridge::Dispatcher dispatcher{{.post_ui = [](std::function<void()> job) { job(); }}};

    void SetUp() override {
        counts.load(std::nullopt, {});
        PopupServices ps;
        ps.effective = [] { return Config::defaults(); };
        ps.credentials = &keys;
        ps.account = &account;
        ps.transport = &transport;
        ps.counts = &counts;
        popup = std::make_unique<AiPopup>(shell, desk, selection, std::move(ps));
        AiSettingsServices ss;
        ss.effective = [] { return Config::defaults(); };
        // Settings are written to a temporary folder, and the test reads the same file back.
        ss.config_path = [this]() -> std::optional<std::filesystem::path> {
            return folder / "config.toml";
        };
        ss.credentials = &store;
        ss.transport = &transport;
        ss.apply_settings = [] {};
        ss.open_page = [](std::string_view) { return std::nullopt; };
        register_ai_settings_commands(dispatcher, std::move(ss));
        register_ai_popup_commands(dispatcher, *popup);
    }

    // The answer, or none when the dispatcher declined the call.
    std::optional<Answer> call(std::string_view command, bridge::Payload args,
                               std::string_view label) {
        // A promise can only be moved, so a shared pointer lets the callback be copied and still
        // reach it.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        bridge::InvokeRequest request{
            .command = std::string(command),
            .args = std::move(args),
            .label = std::string(label),
            .reply = bridge::InvokeReply(
                std::string(command), [promise](Answer a) { promise->set_value(std::move(a)); })};
        if (!dispatcher.handle_invoke(std::move(request))) {
            // This relies on a declined call leaving the request's reply in place. The text only
            // settles the promise; the caller learns of the refusal from the empty result.
            request.reply.reject("declined");
            return std::nullopt;
        }
        // An ASSERT macro cannot be used here, because it returns without a value from a function
        // that has to return one.
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }
};

TEST_F(Registered, PagesCallOnlyTheirOwnCommands) {
    EXPECT_TRUE(call("ai_view", Json::object(), "ai"));
    EXPECT_TRUE(call("ai_view", Json::object(), "settings"));
    // The check is for an empty result, which means the dispatcher declined; a command that ran
    // and failed would still give an answer. The arguments these four commands read are all
    // supplied, so the label is what makes the difference.
    for (const char* settings_only : {"ai_allow", "ai_set_key", "ai_test", "ai_open_page"})
        EXPECT_FALSE(
            call(settings_only, Json{{"on", true}, {"provider", "cloud"}, {"key", ""}}, "ai"))
            << settings_only;
    for (const char* popup_only : {"ai_run", "ai_close", "ai_size", "ai_copy", "ai_replace"})
        EXPECT_FALSE(call(popup_only, Json::object(), "settings")) << popup_only;
}

TEST_F(Registered, ArgumentsAreReadByName) {
    // The width is a string, and it is refused instead of being converted. The message names both
    // the argument and the command, and only that beginning is compared.
    auto size = call("ai_size", Json{{"width", "480"}, {"height", 300}}, "ai");
    ASSERT_TRUE(size);
    EXPECT_FALSE(size->ok);
    EXPECT_TRUE(
        size->value.get<std::string>().starts_with("invalid args `width` for command `ai_size`: "));

    // Both optional arguments null and no arguments at all are the same call.
    auto a = call("ai_run", Json{{"task", nullptr}, {"request", nullptr}}, "ai");
    auto b = call("ai_run", Json::object(), "ai");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->value, b->value);
    // This refusal comes from the popup, as no menu was opened, so it proves that the call got
    // through the argument readers.
    EXPECT_EQ(a->value, NO_TARGET);

    auto test = call("ai_test", Json{{"provider", "cloud"}}, "settings");
    ASSERT_TRUE(test);
    EXPECT_FALSE(test->ok);
    // The cloud source works through an account, so testing it by key is refused.
    EXPECT_EQ(test->value, CLOUD_HAS_NO_KEY);

    auto view = call("ai_view", nullptr, "ai");
    // A command that reads no arguments also accepts null in place of an object.
    ASSERT_TRUE(view && view->ok);
    EXPECT_EQ(view->value["providers"].size(), 5u);

    auto allow = call("ai_allow", Json{{"on", true}}, "settings");
    ASSERT_TRUE(allow && allow->ok);
    EXPECT_EQ(allow->value, nullptr);
    // The effective config in this fixture is always the defaults, so the change can only be seen
    // in the file that ai_allow wrote.
    EXPECT_TRUE(Config::load(folder / "config.toml")->ai.may_send("cloud"));

    auto count = call("ai_count", Json{{"task", "fix"}, {"action", "copied"}, {"n", 2}}, "ai");
    ASSERT_TRUE(count && count->ok);
    // The counts start empty, so the 2 comes from the argument n of this one call.
    EXPECT_EQ(counts.counts()["fix"]["copied"], 2u);
}

}  // namespace
}  // namespace mirtel
