#include "aipopup/settings.h"

#include <gtest/gtest.h>

#include "ai/request.h"
#include "ai/stream.h"
#include "config/test_folder.h"
#include "online/fakes.h"

namespace mirtel {
namespace {

using Json = nlohmann::ordered_json;
using online::testing::FakeCredentials;
using online::testing::FakeTransport;

struct Fixture {
    Config config = Config::defaults();
    testing::TempFolder folder;
    std::optional<std::filesystem::path> path = folder / "config.toml";
    FakeCredentials credentials;
    FakeTransport transport;
    int applied = 0;
    std::vector<std::string> opened;
    std::optional<std::string> open_failure;

    AiSettingsServices services() {
        AiSettingsServices s;
        s.effective = [this] { return config; };
        s.config_path = [this] { return path; };
        s.credentials = &credentials;
        s.transport = &transport;
        s.apply_settings = [this] { ++applied; };
        s.open_page = [this](std::string_view address) -> std::optional<std::string> {
            if (open_failure) return open_failure;
            opened.emplace_back(address);
            return std::nullopt;
        };
        return s;
    }
    void key(std::string_view provider, std::string value) {
        credentials.secrets[std::string("ai/") + std::string(provider)] = {std::move(value), {}};
    }
    const Json& entry(const Json& view, std::size_t i) { return view["providers"][i]; }
};

TEST(AiView, RecordShapeAndKeyOrder) {
    Fixture f;
    f.config.keys.ai = "Ctrl+Alt+A";
    const Json view = ai_view(f.services());
    std::vector<std::string> keys;
    for (const auto& [k, v] : view.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"provider", "chosen", "providers", "tasks",
                                              "consented", "shortcut"}));
    EXPECT_EQ(view["shortcut"], "Ctrl+Alt+A");
    ASSERT_EQ(view["providers"].size(), 5u);
    ASSERT_EQ(view["tasks"].size(), 9u);
    EXPECT_EQ(view["tasks"][6].dump(), R"({"id":"reply","label":"Trả lời tin nhắn","notes":true})")
        << "tasks keep their record order";
    std::vector<std::string> entry_keys;
    for (const auto& [k, v] : view["providers"][0].items()) entry_keys.push_back(k);
    EXPECT_EQ(entry_keys, (std::vector<std::string>{
                              "id", "label", "key_tail", "model", "default_model", "key_page",
                              "needs_key", "has_model", "signed_in", "base_url", "server"}));
}

TEST(AiView, ProviderRows) {
    Fixture f;
    f.config.ai.anthropic_model = "claude-other";
    f.config.ai.custom_url = "http://localhost:8080/v1";
    f.key("openai", "abc");                       // short: hidden, never empty
    f.key("anthropic", "sk-ant-0123456789wxyz");  // long: its last four
    f.credentials.secrets["account/token"] = {"tok", ""};
    const Json view = ai_view(f.services());

    const Json& cloud = f.entry(view, 0);
    EXPECT_EQ(cloud["key_tail"], "");
    EXPECT_EQ(cloud["signed_in"], true);
    EXPECT_EQ(cloud["needs_key"], false);
    EXPECT_EQ(cloud["has_model"], false);
    EXPECT_EQ(cloud["server"], "");

    const Json& anthropic = f.entry(view, 1);
    EXPECT_EQ(anthropic["key_tail"], "wxyz");
    EXPECT_EQ(anthropic["model"], "claude-other");
    EXPECT_EQ(anthropic["default_model"], "claude-haiku-5-5");
    EXPECT_EQ(anthropic["server"], "api.anthropic.com");
    EXPECT_EQ(anthropic["needs_key"], true);
    EXPECT_EQ(anthropic["signed_in"], false);
    EXPECT_NE(anthropic["key_page"], "");

    const Json& openai = f.entry(view, 2);
    EXPECT_EQ(openai["key_tail"], "••••");
    EXPECT_EQ(openai["default_model"], "");
    EXPECT_EQ(f.entry(view, 3)["default_model"], "gemini-flash-latest");
    EXPECT_EQ(f.entry(view, 3)["key_tail"], "");

    const Json& custom = f.entry(view, 4);
    EXPECT_EQ(custom["base_url"], "http://localhost:8080/v1");
    EXPECT_EQ(custom["server"], "localhost:8080");
    EXPECT_EQ(custom["needs_key"], false);
    EXPECT_EQ(custom["has_model"], true);
    EXPECT_EQ(custom["key_page"], "");
}

TEST(AiView, UnparsableAddressAndUnknownProvider) {
    Fixture f;
    f.config.ai.custom_url = "http://example.com/v1";  // plain http outside this machine
    f.config.ai.provider = "llama";
    f.config.ai.consented = {"llama"};
    const Json view = ai_view(f.services());
    EXPECT_EQ(view["provider"], "llama");
    EXPECT_EQ(view["chosen"], "llama");
    EXPECT_EQ(view["consented"], true) << "an unknown word follows the plain consent rule";
    EXPECT_EQ(f.entry(view, 4)["server"], "");
    EXPECT_EQ(f.entry(view, 4)["base_url"], "http://example.com/v1");
}

TEST(KeyTail, Lengths) {
    EXPECT_EQ(key_tail(""), "");
    EXPECT_EQ(key_tail("a"), "••••");
    EXPECT_EQ(key_tail("1234567"), "••••");
    EXPECT_EQ(key_tail("12345678"), "5678");
    EXPECT_EQ(key_tail("ábcdéfghíjkl"), "íjkl") << "characters, not bytes";
}

Config saved(const Fixture& f) { return Config::load(*f.path).value(); }

TEST(AiAllow, ConsentPerDestination) {
    struct Row {
        std::string provider;
        std::string url;
        std::string entry;
    };
    for (const Row& row :
         std::vector<Row>{{"cloud", "", "cloud"},
                          {"gemini", "", "gemini"},
                          {"custom", "  http://localhost:9/v1 ", "custom:http://localhost:9/v1"}}) {
        Fixture f;
        Config start = Config::defaults();
        start.ai.provider = row.provider;
        start.ai.custom_url = row.url;
        ASSERT_TRUE(Config::save(*f.path, start));
        ASSERT_TRUE(ai_allow(f.services(), true));
        ASSERT_TRUE(ai_allow(f.services(), true));
        const Config after = saved(f);
        EXPECT_TRUE(after.ai.send_allowed);
        EXPECT_EQ(after.ai.consented, std::vector<std::string>{row.entry}) << row.provider;
        EXPECT_TRUE(after.ai.may_send(row.provider));
        EXPECT_EQ(f.applied, 2);
    }
}

TEST(AiAllow, AddressChangeAsksAgainAndOffClearsEverything) {
    Fixture f;
    Config start = Config::defaults();
    start.ai.provider = "custom";
    start.ai.custom_url = "http://localhost:9/v1";
    start.ai.consented = {"cloud"};
    ASSERT_TRUE(Config::save(*f.path, start));
    ASSERT_TRUE(ai_allow(f.services(), true));

    Config moved = saved(f);
    moved.ai.custom_url = "http://localhost:10/v1";
    EXPECT_FALSE(moved.ai.may_send("custom"));
    ASSERT_TRUE(Config::save(*f.path, moved));
    ASSERT_TRUE(ai_allow(f.services(), true));
    EXPECT_EQ(saved(f).ai.consented,
              (std::vector<std::string>{"cloud", "custom:http://localhost:9/v1",
                                        "custom:http://localhost:10/v1"}));

    ASSERT_TRUE(ai_allow(f.services(), false));
    EXPECT_FALSE(saved(f).ai.send_allowed);
    EXPECT_TRUE(saved(f).ai.consented.empty());
}

TEST(AiAllow, NoFileYetStartsFromDefaults) {
    Fixture f;
    ASSERT_TRUE(ai_allow(f.services(), true));
    const Config after = saved(f);
    EXPECT_TRUE(after.ai.send_allowed);
    EXPECT_EQ(after.ai.consented, std::vector<std::string>{"cloud"});
}

TEST(AiAllow, RefusalsChangeNothing) {
    {
        Fixture f;
        f.path.reset();
        auto r = ai_allow(f.services(), true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), CONFIG_NOT_WRITABLE);
        EXPECT_EQ(f.applied, 0);
    }
    {
        Fixture f;
        testing::write_file(*f.path, "[ai\nbroken");
        auto r = ai_allow(f.services(), true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cấu hình " + f.path->string() + " đang lỗi — sửa file trước.");
        EXPECT_EQ(f.applied, 0);
    }
    {
        Fixture f;
        // The folder the file goes into is a file: nothing can be saved there.
        testing::write_file(f.folder / "blocker", "");
        f.path = f.folder / "blocker" / "config.toml";
        auto r = ai_allow(f.services(), true);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Không lưu được cấu hình")) << r.error();
        EXPECT_EQ(f.applied, 0);
    }
    EXPECT_TRUE(CONFIG_LOCK.try_lock()) << "the lock is released after every refusal";
    CONFIG_LOCK.unlock();
}

TEST(AiSetKey, Rows) {
    struct Row {
        std::string key;
        std::optional<std::string> stored;  // none: deleted or untouched
        bool ok;
    };
    const std::vector<Row> rows{
        {"  sk-123  ", "sk-123", true},
        {"   ", std::nullopt, true},
        {"sk 123", "old", false},
        {"sk\u00A0123", "old", false},
        {"sk\x7F"
         "1",
         "old", false},
        {"sk\u00851", "old", false},
        {std::string(400, 'k'), std::string(400, 'k'), true},
        {std::string(401, 'k'), "old", false},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.key("openai", "old");
        auto r = ai_set_key(f.services(), "openai", row.key);
        EXPECT_EQ(r.ok(), row.ok) << row.key.size();
        if (!r.ok()) {
            EXPECT_EQ(r.error(), INVALID_KEY);
        }
        auto now = f.credentials.read("ai/openai");
        EXPECT_EQ(now ? std::optional(now->value) : std::nullopt, row.stored) << row.key.size();
    }
    Fixture f;
    EXPECT_EQ(ai_set_key(f.services(), "OpenAI", "k").error(), UNKNOWN_PROVIDER);
    f.credentials.write_failure = "Không lưu được khóa vào Windows: lỗi 5";
    EXPECT_EQ(ai_set_key(f.services(), "cloud", "k").error(), *f.credentials.write_failure);
}

TEST(AiTest, RefusalsWithoutNetwork) {
    Fixture f;
    EXPECT_EQ(ai_test(f.services(), "cloud").error(), CLOUD_HAS_NO_KEY);
    EXPECT_EQ(ai_test(f.services(), "gemini").error(), MISSING_KEY);
    EXPECT_EQ(ai_test(f.services(), "nope").error(), UNKNOWN_PROVIDER);
    f.key("openai", "a b");
    EXPECT_EQ(ai_test(f.services(), "openai").error(), INVALID_KEY);
    f.config.ai.custom_url = "ftp://x";
    EXPECT_FALSE(ai_test(f.services(), "custom"));
    EXPECT_TRUE(f.transport.sent.empty());
}

TEST(AiTest, Requests) {
    Fixture f;
    f.key("anthropic", " ak ");
    f.key("openai", "ok");
    f.key("gemini", "gk");
    f.config.ai.custom_url = "http://127.0.0.1:8099/base";
    for (int i = 0; i < 4; ++i) f.transport.reply(200, "{}");
    EXPECT_EQ(ai_test(f.services(), "anthropic").value(), "Đã kết nối Anthropic (Claude)");
    EXPECT_TRUE(ai_test(f.services(), "openai"));
    EXPECT_TRUE(ai_test(f.services(), "gemini"));
    EXPECT_TRUE(ai_test(f.services(), "custom")) << "a keyless custom server is tested";
    ASSERT_EQ(f.transport.sent.size(), 4u);
    for (const auto& s : f.transport.sent) {
        EXPECT_EQ(s.method, "GET");
        EXPECT_TRUE(s.request.body.empty());
    }
    const HttpRequest& a = f.transport.sent[0].request;
    EXPECT_EQ(a.host, "api.anthropic.com");
    EXPECT_EQ(a.path, "/v1/models");
    EXPECT_EQ(a.headers,
              (std::vector<std::string>{"x-api-key: ak", "anthropic-version: 2026-10-21"}));
    EXPECT_EQ(f.transport.sent[1].request.headers,
              std::vector<std::string>{"Authorization: Bearer ok"});
    EXPECT_EQ(f.transport.sent[2].request.path, "/v1beta/models");
    EXPECT_EQ(f.transport.sent[2].request.headers, std::vector<std::string>{"x-goog-api-key: gk"});
    const HttpRequest& c = f.transport.sent[3].request;
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.port, 8099);
    EXPECT_FALSE(c.https);
    EXPECT_EQ(c.path, "/base/models");
    EXPECT_TRUE(c.headers.empty()) << "no Authorization without a key";

    f.key("custom", "ck");
    f.transport.reply(200, "");
    EXPECT_TRUE(ai_test(f.services(), "custom"));
    EXPECT_EQ(f.transport.sent.back().request.headers,
              std::vector<std::string>{"Authorization: Bearer ck"});
}

TEST(AiTest, FailuresOfTheExchange) {
    Fixture f;
    f.key("openai", "revoked");
    f.transport.reply(401, R"({"error":{"message":"bad key"}})");
    auto r = ai_test(f.services(), "openai");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              http_error_text(Provider::OpenAI, 401, R"({"error":{"message":"bad key"}})"));
    EXPECT_NE(r.error().find("OpenAI (ChatGPT)"), std::string::npos) << r.error();

    f.transport.unreachable("lỗi mạng 12029");
    EXPECT_EQ(ai_test(f.services(), "openai").error(),
              "Không kết nối được tới OpenAI (ChatGPT) (lỗi mạng 12029). Kiểm tra mạng hoặc địa "
              "chỉ máy chủ.");
}

TEST(AiOpenPage, OnlyVendorsOpen) {
    Fixture f;
    EXPECT_TRUE(ai_open_page(f.services(), "cloud"));
    EXPECT_TRUE(ai_open_page(f.services(), "custom"));
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(ai_open_page(f.services(), "x").error(), UNKNOWN_PROVIDER);
    EXPECT_TRUE(ai_open_page(f.services(), "gemini"));
    EXPECT_EQ(f.opened, std::vector<std::string>{std::string(vendor(Provider::Gemini)->key_page)});
    f.open_failure = "Không tìm thấy tệp.";
    EXPECT_EQ(ai_open_page(f.services(), "openai").error(), "Không tìm thấy tệp.");
}

}  // namespace
}  // namespace mirtel
