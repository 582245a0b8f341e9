#include "ai/request.h"

#include <gtest/gtest.h>

#include <map>

#include "core/unicode.h"

namespace mirtel {
namespace {

// Answers from a map and returns the stored value untouched. A blank key therefore comes back as a
// present value, not as none, and the code under test has to tell the two apart.
class FakeCredentials : public CredentialReader {
  public:
    // The transparent comparator std::less<> lets find take the string_view directly; with the
    // default comparator that lookup would not compile.
    std::map<std::string, std::string, std::less<>> stored;
    std::optional<std::string> read(std::string_view name) const override {
        const auto it = stored.find(name);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
};

// Signed in by default. Resetting target turns it into the signed-out account, which then fails
// with message.
class FakeAccount : public CloudAccount {
  public:
    // The path "/v1" is the base that the request path is appended to, so a cloud build from this
    // target ends at "/v1/ai/run".
    std::optional<CloudTarget> target =
        CloudTarget{.endpoint = {.host = "acc.example", .path = "/v1", .port = 443, .https = true},
                    .token = "tok-123"};
    std::string message = "Chưa đăng nhập.";
    // Mutable because cloud_account is const in the interface and still has to count.
    // CloudSendsNoSystemPrompt reads the count.
    mutable int calls = 0;
    Result<CloudTarget, std::string> cloud_account() const override {
        ++calls;
        if (!target) return fail(message);
        return *target;
    }
};

// services holds references to the two fakes beside it, so changing credentials or account after
// construction is seen by the next call. A copy of a Fixture would still refer to the fakes of the
// original; build a new one per case instead.
struct Fixture {
    FakeCredentials credentials;
    FakeAccount account;
    Config config = Config::defaults();
    AiServices services{credentials, account};
};

// Pins where each source expects the same three inputs. The system prompt is a top-level "system"
// for Anthropic, the first message for OpenAI and custom servers, and "systemInstruction" for
// Gemini. Gemini also takes the model and the streaming choice from the path, so neither appears
// in its body.
TEST(ProviderRequest, ExactRequestsOfEverySource) {
    struct Row {
        std::string_view what;
        Provider provider;
        std::string_view model;
        std::optional<std::string_view> key;
        std::string_view custom_url;
        HttpRequest expected;
    };
    // The blanks around " claude-x " and " sk-a " must be gone from the result. The two custom
    // rows cover both address forms: one already ending in /chat/completions is used as it is,
    // while "/api/v1" gets that suffix added. Without a key the custom request has no
    // Authorization line at all, rather than an empty one.
    const Row rows[] = {
        {"anthropic",
         Provider::Anthropic,
         " claude-x ",
         " sk-a ",
         "",
         {.host = "api.anthropic.com",
          .path = "/v1/messages",
          .headers = {"Content-Type: application/json", "x-api-key: sk-a",
                      "anthropic-version: 2026-10-21"},
          .body =
              R"({"max_tokens":8192,"messages":[{"content":"<text>\nhi\n</text>","role":"user"}],)"
              R"("model":"claude-x","output_config":{"effort":"low"},"stream":true,)"
              R"("system":"SYS \"q\"","thinking":{"type":"disabled"}})",
          .port = 443,
          .https = true}},
        {"openai",
         Provider::OpenAI,
         "gpt x",
         "sk-o",
         "",
         {.host = "api.openai.com",
          .path = "/v1/chat/completions",
          .headers = {"Content-Type: application/json", "Authorization: Bearer sk-o"},
          .body =
              R"({"messages":[{"content":"SYS \"q\"","role":"system"},)"
              R"({"content":"<text>\nhi\n</text>","role":"user"}],"model":"gpt x","stream":true})",
          .port = 443,
          .https = true}},
        {"gemini",
         Provider::Gemini,
         "gemini-flash-latest",
         "g-k",
         "",
         {.host = "generativelanguage.googleapis.com",
          .path = "/v1beta/models/gemini-flash-latest:streamGenerateContent?alt=sse",
          .headers = {"Content-Type: application/json", "x-goog-api-key: g-k"},
          .body = R"({"contents":[{"parts":[{"text":"<text>\nhi\n</text>"}],"role":"user"}],)"
                  R"("generationConfig":{"maxOutputTokens":8192},)"
                  R"("systemInstruction":{"parts":[{"text":"SYS \"q\""}]}})",
          .port = 443,
          .https = true}},
        {"custom without key",
         Provider::Custom,
         "llama",
         std::nullopt,
         "http://localhost:11434/v1/chat/completions",
         {.host = "localhost",
          .path = "/v1/chat/completions",
          .headers = {"Content-Type: application/json"},
          .body =
              R"({"messages":[{"content":"SYS \"q\"","role":"system"},)"
              R"({"content":"<text>\nhi\n</text>","role":"user"}],"model":"llama","stream":true})",
          .port = 11434,
          .https = false}},
        {"custom with key",
         Provider::Custom,
         "m",
         "k",
         "https://r.example:8443/api/v1",
         {.host = "r.example",
          .path = "/api/v1/chat/completions",
          .headers = {"Content-Type: application/json", "Authorization: Bearer k"},
          .body = R"({"messages":[{"content":"SYS \"q\"","role":"system"},)"
                  R"({"content":"<text>\nhi\n</text>","role":"user"}],"model":"m","stream":true})",
          .port = 8443,
          .https = true}},
    };
    for (const Row& row : rows) {
        // provider_request takes the message already framed: user_message turns "hi" into
        // "<text>\nhi\n</text>". The quotes in the system prompt show that it is escaped for JSON.
        auto built = provider_request(row.provider, row.model, row.key, row.custom_url, "SYS \"q\"",
                                      user_message("hi"));
        // ASSERT rather than EXPECT, since the lines below dereference built. It ends the whole
        // test, so later rows do not run after a failure here.
        ASSERT_TRUE(built) << row.what << ": " << built.error();
        EXPECT_EQ(built->host, row.expected.host) << row.what;
        EXPECT_EQ(built->path, row.expected.path) << row.what;
        EXPECT_EQ(built->headers, row.expected.headers) << row.what;
        EXPECT_EQ(built->body, row.expected.body) << row.what;
        EXPECT_EQ(built->port, row.expected.port) << row.what;
        EXPECT_EQ(built->https, row.expected.https) << row.what;
    }
}

// cloud_request returns a request directly and has no failure path, so odd input must still give a
// valid body. The selected text keeps its blanks and line breaks, while the user's own request is
// trimmed.
TEST(CloudRequest, ExactBodies) {
    const Endpoint endpoint{.host = "acc.example", .path = "/base", .port = 8443, .https = true};
    struct Row {
        std::string_view what;
        std::optional<std::string_view> task;
        std::string_view text;
        std::optional<std::string_view> request;
        std::string_view lang;
        std::string_view body;
    };
    // "lang" is left out for exactly "en"; "EN" and the empty string are both sent. A request of "
    // " is present, so it is sent as "", which is why callers must pass none for a blank one. The
    // byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
    const Row rows[] = {
        {"task, default language", "fix", " a\n", std::nullopt, "en",
         R"({"prompt_version":11,"task":"fix","text":" a\n"})"},
        {"own request", std::nullopt, "t", "  viết  ", "ja",
         R"({"lang":"ja","prompt_version":11,"request":"viết","text":"t"})"},
        {"capital EN is sent", "summary", "t", std::nullopt, "EN",
         R"({"lang":"EN","prompt_version":11,"task":"summary","text":"t"})"},
        {"empty language is sent", "fix", "t", " ", "",
         R"({"lang":"","prompt_version":11,"request":"","task":"fix","text":"t"})"},
        {"compose", "compose", "", "thư mời", "en",
         R"({"prompt_version":11,"request":"thư mời","task":"compose","text":""})"},
        {"stray byte", "fix", "a\xFF", std::nullopt, "en",
         "{\"prompt_version\":11,\"task\":\"fix\",\"text\":\"a\xEF\xBF\xBD\"}"},
    };
    for (const Row& row : rows) {
        const HttpRequest r =
            cloud_request(endpoint, "tok", row.task, row.text, row.request, row.lang);
        EXPECT_EQ(r.body, row.body) << row.what;
        EXPECT_EQ(r.host, "acc.example");
        // The endpoint's own path "/base" is kept and "/ai/run" is added behind it.
        EXPECT_EQ(r.path, "/base/ai/run");
        EXPECT_EQ(r.port, 8443);
        EXPECT_TRUE(r.https);
        EXPECT_EQ(r.headers, (std::vector<std::string>{"Content-Type: application/json",
                                                       "Authorization: Bearer tok"}));
    }
}

// The model is checked before the key: a row with a blank model and the bad key "a b" must report
// the model. Failures that quote the model repeat it in full, even at 201 bytes.
TEST(ProviderRequest, ModelAndKeyChecksInOrder) {
    // The pairs sit on both sides of the limits: 400 bytes for a key and 200 for a model are
    // accepted, one more is refused. The numbers are written out, so changing MAX_KEY_BYTES or
    // MAX_MODEL_BYTES makes rows fail here.
    const std::string key400(400, 'k');
    const std::string key401(401, 'k');
    const std::string model200(200, 'm');
    const std::string model201(201, 'm');
    const std::string bad_key(BAD_KEY);
    const std::string no_key(NO_VALID_KEY);
    struct Row {
        std::string_view what;
        Provider provider;
        std::string model;
        std::optional<std::string> key;
        std::string expected;  // empty: accepted
    };
    // Gemini refuses a slash or blank in the model because the name becomes part of the URL path;
    // OpenAI and custom servers carry it in the JSON body, so "org/m x" passes. A key that trims
    // to nothing counts as missing, but one with a forbidden character is bad, even for a custom
    // server, where the key is optional. The no-break space literal is split in two because
    // "\xA0a" would read the a as another hex digit.
    const Row rows[] = {
        {"empty model before bad key", Provider::OpenAI, "  ", "a b", std::string(NO_MODEL)},
        {"gemini slash", Provider::Gemini, "models/x", "k", "Tên model «models/x» không hợp lệ."},
        {"gemini blank", Provider::Gemini, "a b", "k", "Tên model «a b» không hợp lệ."},
        {"openai slash and blank", Provider::OpenAI, "org/m x", "k", ""},
        {"custom slash", Provider::Custom, "org/m", std::nullopt, ""},
        {"200-byte model", Provider::OpenAI, model200, "k", ""},
        {"201-byte model", Provider::OpenAI, model201, "k",
         "Tên model «" + model201 + "» không hợp lệ."},
        {"model with control", Provider::Anthropic, "a\x7F", "k",
         "Tên model «a\x7F» không hợp lệ."},
        {"model with C1 control", Provider::Anthropic, "a\xC2\x90", "k",
         "Tên model «a\xC2\x90» không hợp lệ."},
        {"key of 400 bytes", Provider::Anthropic, "m", key400, ""},
        {"key of 401 bytes", Provider::Anthropic, "m", key401, bad_key},
        {"key with inner blank", Provider::OpenAI, "m", "sk a", bad_key},
        {"key with no-break space", Provider::OpenAI, "m",
         "sk\xC2\xA0"
         "a",
         bad_key},
        {"key with CR LF", Provider::OpenAI, "m", "sk\r\nX: y", bad_key},
        {"key with ideographic space", Provider::OpenAI, "m", "a\u3000b", bad_key},
        {"blank key", Provider::Gemini, "m", " \t ", no_key},
        {"no key", Provider::Anthropic, "m", std::nullopt, no_key},
        {"bad key before missing", Provider::Custom, "m", "a\x01", bad_key},
        {"custom bad address", Provider::Custom, "m", std::nullopt, std::string(NO_SERVER_ADDRESS)},
    };
    for (const Row& row : rows) {
        // The view points into row.key, which outlives the call. It stays none when the row has no
        // key, which differs from an empty key.
        std::optional<std::string_view> key;
        if (row.key) key = *row.key;
        // The address is picked by the row's label, so renaming "custom bad address" would give
        // that row a valid address and make it fail. The blank " " must end in NO_SERVER_ADDRESS.
        const std::string_view url = row.what == std::string_view("custom bad address")
                                         ? std::string_view(" ")
                                         : std::string_view("https://x.example");
        auto built = provider_request(row.provider, row.model, key, url, "s", "u");
        if (row.expected.empty()) {
            EXPECT_TRUE(built) << row.what << ": " << built.error();
        } else {
            ASSERT_FALSE(built) << row.what;
            EXPECT_EQ(built.error(), row.expected) << row.what;
        }
    }
}

// Fixes the order of the checks: a known provider first, then consent, then the key or the
// sign-in. Rows that break several conditions at once expect the sentence of the earliest one, so
// reordering preflight shows up here.
TEST(Preflight, FailuresInOrder) {
    struct Row {
        std::string_view what;
        std::string provider;
        bool send_allowed;
        std::vector<std::string> consented;
        std::string custom_url;
        bool key_stored;
        bool signed_in;
        std::optional<TaskKind> task;
        std::optional<std::string_view> request;
        std::string expected;  // empty: passes
    };
    const std::string consent(NO_CONSENT);
    const Row rows[] = {
        {"provider in capitals",
         "OpenAI",
         false,
         {},
         "",
         false,
         true,
         TaskKind::Fix,
         {},
         std::string(NO_PROVIDER_CHOSEN)},
        {"empty provider",
         "",
         true,
         {"openai"},
         "",
         true,
         true,
         TaskKind::Fix,
         {},
         std::string(NO_PROVIDER_CHOSEN)},
        {"consent before key", "openai", false, {}, "", false, true, TaskKind::Fix, {}, consent},
        {"key missing",
         "openai",
         false,
         {"openai"},
         "",
         false,
         true,
         TaskKind::Fix,
         {},
         "Chưa có khóa API của OpenAI (ChatGPT)."},
        {"send_allowed alone", "openai", true, {}, "", true, true, TaskKind::Fix, {}, consent},
        {"another vendor's consent",
         "gemini",
         false,
         {"openai", "anthropic"},
         "",
         true,
         true,
         TaskKind::Fix,
         {},
         consent},
        {"openai consent does not cover cloud",
         "cloud",
         false,
         {"openai"},
         "",
         false,
         true,
         TaskKind::Fix,
         {},
         consent},
        {"cloud with send_allowed alone",
         "cloud",
         true,
         {},
         "",
         false,
         true,
         TaskKind::Fix,
         {},
         consent},
        {"cloud consent before sign-in",
         "cloud",
         false,
         {},
         "",
         false,
         false,
         TaskKind::Fix,
         {},
         consent},
        {"cloud not signed in",
         "cloud",
         false,
         {"cloud"},
         "",
         false,
         false,
         TaskKind::Fix,
         {},
         "Chưa đăng nhập."},
        {"cloud passes", "cloud", false, {"cloud"}, "", false, true, TaskKind::Fix, {}, ""},
        {"custom consent for the same address",
         "custom",
         false,
         {"custom:https://a.example"},
         " https://a.example ",
         false,
         true,
         TaskKind::Fix,
         {},
         ""},
        {"custom address changed",
         "custom",
         false,
         {"custom:https://a.example"},
         "https://b.example",
         false,
         true,
         TaskKind::Fix,
         {},
         consent},
        {"custom without key passes",
         "custom",
         false,
         {"custom:"},
         "",
         false,
         true,
         TaskKind::Fix,
         {},
         ""},
        {"neither task nor request",
         "anthropic",
         false,
         {"anthropic"},
         "",
         true,
         true,
         std::nullopt,
         std::nullopt,
         std::string(NO_TASK_NOR_REQUEST)},
        {"own request passes",
         "anthropic",
         false,
         {"anthropic"},
         "",
         true,
         true,
         std::nullopt,
         "viết lại",
         ""},
    };
    for (const Row& row : rows) {
        // A new fixture per row, so a stored key or a signed-out account cannot leak into the next
        // one.
        Fixture f;
        f.config.ai.provider = row.provider;
        f.config.ai.send_allowed = row.send_allowed;
        f.config.ai.consented = row.consented;
        f.config.ai.custom_url = row.custom_url;
        // The name has to equal key_credential_name's form, "ai/" plus the configured provider
        // name, or preflight would report the key as missing.
        if (row.key_stored) f.credentials.stored["ai/" + row.provider] = "k";
        // With no target the fake fails with its message, and preflight must hand that sentence on
        // unchanged.
        if (!row.signed_in) f.account.target.reset();
        auto checked = preflight(f.services, f.config, row.task, row.request);
        if (row.expected.empty()) {
            EXPECT_TRUE(checked) << row.what << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked) << row.what;
            EXPECT_EQ(checked.error(), row.expected) << row.what;
        }
    }
}

// The token goes into a header line, where an inner CR LF would begin a second header. Blanks at
// the ends are trimmed first, so "  abc \n" is accepted as "abc", while "ab c" is refused. An
// empty token gets the same sentence as a malformed one.
TEST(BuildRequest, CloudTokenMustBeHeaderSafe) {
    struct Row {
        std::string_view what;
        std::string token;
        bool accepted;
    };
    const Row rows[] = {
        {"plain", "abc.DEF-123_~", true},
        {"outer blanks are trimmed", "  abc \n", true},
        {"CR LF", "abc\r\nX-Evil: 1", false},
        {"inner blank", "ab c", false},
        {"empty", "", false},
        {"DEL", "ab\x7F", false},
        {"4096 bytes", std::string(4096, 't'), true},
        {"4097 bytes", std::string(4097, 't'), false},
    };
    for (const Row& row : rows) {
        Fixture f;
        // The provider is not set here, so this relies on cloud being the default in Config.
        f.config.ai.consented = {"cloud"};
        f.account.target->token = row.token;
        auto built = build_request(f.services, f.config, TaskKind::Fix, std::nullopt, "x");
        if (row.accepted) {
            ASSERT_TRUE(built) << row.what;
            EXPECT_EQ(built->provider, Provider::Cloud);
            // Index 1 is the credential line, because Content-Type comes first.
            EXPECT_EQ(built->request.headers[1],
                      "Authorization: Bearer " + std::string(unicode::trim_utf8(row.token)));
        } else {
            ASSERT_FALSE(built) << row.what;
            EXPECT_EQ(built.error(), BAD_ACCOUNT_TOKEN) << row.what;
        }
    }
}

// One fixture goes through three builds in a row, each changing a single setting. Consent stays in
// place throughout, so the later failures come from the model and the key.
TEST(BuildRequest, ProvidersGetTheRunPromptAndTheFramedText) {
    Fixture f;
    f.config.ai.provider = "openai";
    f.config.ai.consented = {"openai"};
    f.config.ai.openai_model = "gpt";
    f.config.ai.translate_to = "de";
    f.credentials.stored["ai/openai"] = " sk ";
    auto built =
        build_request(f.services, f.config, TaskKind::ToEnglish, std::nullopt, " xin chào");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->provider, Provider::OpenAI);
    // The expected body is built with run_prompt and chat_body, so this checks which arguments
    // build_request passes on, not the wording of the prompt. The leading blank of " xin chào" has
    // to survive the framing.
    EXPECT_EQ(built->request.body,
              chat_body("gpt", run_prompt(TaskKind::ToEnglish, std::nullopt, "de"),
                        "<text>\n xin chào\n</text>"));
    EXPECT_EQ(built->request.headers[1], "Authorization: Bearer sk");

    // The default OpenAI model is empty.
    f.config.ai.openai_model = Ai::defaults().openai_model;
    auto no_model = build_request(f.services, f.config, TaskKind::Fix, std::nullopt, "x");
    ASSERT_FALSE(no_model);
    EXPECT_EQ(no_model.error(), NO_MODEL);

    // A stored key that is blank passes the preflight and is then missing.
    f.config.ai.openai_model = "gpt";
    f.credentials.stored["ai/openai"] = "   ";
    auto blank_key = build_request(f.services, f.config, TaskKind::Fix, std::nullopt, "x");
    ASSERT_FALSE(blank_key);
    EXPECT_EQ(blank_key.error(), NO_VALID_KEY);
}

// With no task the body has neither "task" nor a system prompt, just the user's request and the
// text. It has no "lang" either, which relies on the default target language being the one
// cloud_request leaves out.
TEST(BuildRequest, CloudSendsNoSystemPrompt) {
    Fixture f;
    f.config.ai.consented = {"cloud"};
    auto built = build_request(f.services, f.config, std::nullopt, "ngắn thôi", "abc");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->request.body, R"({"prompt_version":11,"request":"ngắn thôi","text":"abc"})");
    EXPECT_EQ(built->request.path, "/v1/ai/run");
    // One build asks the account twice. Preflight asks to learn whether the user is signed in, but
    // its result holds no token, so the target is fetched again for the request.
    EXPECT_EQ(f.account.calls, 2);
}

// The trimmed request is the user message itself, without the <text> frame used for selected text,
// and compose_prompt takes the place of the run prompt.
TEST(ComposeRequest, UsesTheComposePromptAndTheTrimmedRequest) {
    auto built = compose_request(Provider::Custom, "m", std::nullopt, "http://localhost:1/x",
                                 "  viết thư  ");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->body, chat_body("m", compose_prompt(), "viết thư"));
    EXPECT_EQ(built->path, "/x/chat/completions");
}

TEST(VendorHosts, OnlyTestsMoveThem) {
    {
        testing::VendorHostOverride moved(Provider::OpenAI, "127.0.0.1", 8080, false);
        const HttpRequest r = vendor_request(Provider::OpenAI, "/p", {}, "");
        EXPECT_EQ(r.host, "127.0.0.1");
        EXPECT_EQ(r.port, 8080);
        EXPECT_FALSE(r.https);
        EXPECT_EQ(vendor_request(Provider::Gemini, "/p", {}, "").host,
                  "generativelanguage.googleapis.com");
    }
    const HttpRequest r = vendor_request(Provider::OpenAI, "/p", {}, "");
    EXPECT_EQ(r.host, "api.openai.com");
    EXPECT_EQ(r.port, 443);
    EXPECT_TRUE(r.https);
    EXPECT_EQ(vendor(Provider::Cloud), nullptr);
    EXPECT_EQ(vendor(Provider::Custom), nullptr);
}

}  // namespace
}  // namespace mirtel
