/*
 * Runs the account calls (sign-in, view, logout, feedback, cloud token) against a scripted
 * transport and an in-memory credential store, and compares whole sentences, JSON texts and
 * headers. A test queues a reply, makes the call that uses it up, then looks at the recorded
 * requests and the stored secret. The services read the server and computer name through
 * callbacks, so a test changes the setting by assigning a fixture member between calls. Much of
 * the checking is about the issuer kept beside the token, which decides whether the token may be
 * used with the current server.
 */
#include "online/account.h"

#include <gtest/gtest.h>

#include "online/fakes.h"

namespace mirtel::online {
namespace {

using testing::FakeCredentials;
using testing::FakeTransport;

// Holds the fixture's default server and the error number that the fake's unreachable() reports,
// so it fits only while the server setting is unchanged.
const char* const UNREACHABLE_SENTENCE =
    "Không kết nối được tới máy chủ Mirtel (localhost:8787): lỗi mạng 12029. Kiểm tra mạng rồi thử "
    "lại.";

// GoogleTest builds a new fixture for each TEST_F, so secrets, queued replies and recorded
// requests do not carry over between tests.
struct Fixture : ::testing::Test {
    std::string server = "http://localhost:8787";
    std::optional<std::string> computer = "BAN-PC";
    FakeTransport transport;
    FakeCredentials credentials;
    // The callbacks capture this and read the members at call time. A later assignment to server
    // or computer therefore reaches the next call without rebuilding the services.
    AccountServices services{[this] { return server; },
                             &credentials,
                             &transport,
                             [this] { return computer; },
                             [] { return std::string("Windows 11 24H2 (26100.1)"); },
                             "0.1.3"};

    // Bypasses sign-in and writes the secret directly. The default issuer is the full base
    // address, with the /v1 that parsing adds to the default server; without it the token would
    // not count as issued by that server.
    void store_token(std::string token, std::string issuer = "http://localhost:8787/v1") {
        credentials.secrets[std::string(ACCOUNT_TOKEN)] = {std::move(token), std::move(issuer)};
    }
    // Folds both outcomes into one string, so a call that succeeds by surprise fails the
    // comparison and shows its reply, and error() is not read from a success.
    std::string reject_text(const Reply& r) {
        return r.ok() ? "(accepted: " + r->dump() + ")" : r.error();
    }
};

TEST(AccountEndpoint, BuiltInLocalAndLabels) {
    // Blanks alone mean the built-in server. Its label has no port because 443 is the default for
    // https, while 8787 and 8443 below are not defaults and stay in the label.
    auto blank = account_endpoint("  \t");
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->endpoint.https);
    EXPECT_EQ(blank->endpoint.path, "/v1");
    EXPECT_EQ(blank->label, "account.mirtel.vn");
    auto local = account_endpoint("http://localhost:8787");
    ASSERT_TRUE(local.ok());
    EXPECT_FALSE(local->endpoint.https);
    EXPECT_EQ(local->endpoint.port, 8787);
    EXPECT_EQ(local->label, "localhost:8787");
    auto other = account_endpoint("https://host:8443/v2");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->label, "host:8443");
    EXPECT_FALSE(account_endpoint("ftp://host").ok());
}

TEST_F(Fixture, SignInRequestIsExactAndStoresTheTokenWithItsIssuer) {
    transport.reply(200, R"({"token":"tok-1"})");
    auto r = account_verify(services, "a@b.vn", "123456");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"signed_in":true})");
    ASSERT_EQ(transport.sent.size(), 1u);
    const auto& sent = transport.sent[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.request.host, "localhost");
    EXPECT_EQ(sent.request.port, 8787);
    EXPECT_FALSE(sent.request.https);
    EXPECT_EQ(sent.request.path, "/v1/auth/verify");
    // The whole list is compared, so an Authorization header on a sign-in request would fail here.
    EXPECT_EQ(sent.request.headers, (std::vector<std::string>{"Accept: application/json",
                                                              "Content-Type: application/json"}));
    // Compared as text, so the order of the keys matters as well as their values.
    EXPECT_EQ(sent.request.body, R"({"code":"123456","device_name":"BAN-PC","email":"a@b.vn"})");
    const auto& stored = credentials.secrets.at(std::string(ACCOUNT_TOKEN));
    EXPECT_EQ(stored.value, "tok-1");
    // The issuer is stored as the parsed base address with /v1, not as the setting was typed.
    // Later calls compare against this form.
    EXPECT_EQ(stored.comment, "http://localhost:8787/v1");

    // With no computer name the request still goes out, under a general device name. The first
    // request stays recorded, so this one is at index 1.
    computer.reset();
    transport.reply(200, R"({"token":"tok-2"})");
    ASSERT_TRUE(account_verify(services, "a@b.vn", "1").ok());
    EXPECT_NE(transport.sent[1].request.body.find(R"("device_name":"Máy tính")"),
              std::string::npos);
}

TEST_F(Fixture, SignInWithoutATokenKeepsTheStoredOne) {
    store_token("old");
    // Three ways to lack a token: a value that is not a string, a missing key, and a body that is
    // not an object. All arrive with status 200, so the status alone does not make a sign-in
    // succeed.
    for (const char* body : {R"({"token":5})", "{}", "[]"}) {
        transport.reply(200, body);
        EXPECT_EQ(reject_text(account_verify(services, "a@b.vn", "1")), "Máy chủ không gửi token.")
            << body;
    }
    EXPECT_EQ(credentials.secrets.at(std::string(ACCOUNT_TOKEN)).value, "old");
    transport.reply(200, R"({"token":"new"})");
    // Here the server did its part and storing the token fails. The store's own sentence must
    // reach the user unchanged.
    credentials.write_failure = "Không lưu được khóa vào Windows: Access is denied. (0x80070005)";
    EXPECT_EQ(reject_text(account_verify(services, "a@b.vn", "1")), *credentials.write_failure);
}

// Shows how status and body together choose the sentence. A body that is not JSON counts as a
// connection problem even with 200, a string message is shown as it is, and readable JSON without
// one falls back to the status number.
TEST_F(Fixture, RepliesSortedIntoErrors) {
    struct Row {
        std::uint32_t status;
        const char* body;
        const char* expected;
    };
    // The 429 row has a message of the wrong type, so it is treated like the missing one in the
    // 403 row. The 302 row shows that a redirect is reported like other statuses.
    const Row rows[] = {
        {200, "",
         "Không kết nối được tới máy chủ Mirtel (localhost:8787): máy chủ trả mã 200 không đọc "
         "được. Kiểm tra mạng rồi thử lại."},
        {401, R"({"error":"signed_out","message":"Phiên đã hết hạn."})", "Phiên đã hết hạn."},
        {502, "<html>Bad gateway</html>",
         "Không kết nối được tới máy chủ Mirtel (localhost:8787): máy chủ trả mã 502 không đọc "
         "được. Kiểm tra mạng rồi thử lại."},
        {403, "{}", "Máy chủ Mirtel báo lỗi 403."},
        {429, R"({"message":5})", "Máy chủ Mirtel báo lỗi 429."},
        {302, R"({"message":"Đã chuyển."})", "Đã chuyển."},
    };
    for (const Row& row : rows) {
        transport.reply(row.status, row.body);
        EXPECT_EQ(reject_text(account_start(services, "a@b.vn")), row.expected) << row.status;
    }
    transport.unreachable();
    EXPECT_EQ(reject_text(account_start(services, "a@b.vn")), UNREACHABLE_SENTENCE);
    server = "ftp://x";
    EXPECT_NE(reject_text(account_start(services, "a@b.vn")).find("ftp"), std::string::npos);
    // Six rows and the unreachable attempt make seven: the fake records a request even when it
    // then fails. The ftp address adds nothing.
    EXPECT_EQ(transport.sent.size(), 7u) << "an address that does not parse sends nothing";
}

TEST_F(Fixture, Logout) {
    EXPECT_TRUE(account_logout(services).ok());
    EXPECT_TRUE(transport.sent.empty()) << "no token, no request";

    store_token("t");
    // Signing out still succeeds when the server cannot be reached. The failure comes back as a
    // warning string inside an ok result, and the token is deleted locally all the same.
    transport.unreachable();
    auto warned = account_logout(services);
    ASSERT_TRUE(warned.ok());
    EXPECT_EQ(warned->get<std::string>(),
              "Đã đăng xuất trên máy này, nhưng không kết nối được tới máy chủ mirtel "
              "(localhost:8787): lỗi mạng 12029. "
              "kiểm tra mạng rồi thử lại.");
    EXPECT_FALSE(credentials.secrets.contains(ACCOUNT_TOKEN));
    EXPECT_EQ(transport.sent[0].request.headers.back(), "Authorization: Bearer t");
    EXPECT_EQ(transport.sent[0].request.body, "");
}

TEST_F(Fixture, ViewStates) {
    // Uses EXPECT because a fatal ASSERT returns without a value, which does not compile in a
    // lambda that returns a string.
    auto view = [&] {
        auto r = account_view(services);
        EXPECT_TRUE(r.ok());
        return r->dump();
    };
    EXPECT_EQ(view(),
              R"({"server":"localhost:8787","signed_in":false,"account":null,"problem":null})");
    store_token("t");
    transport.reply(200, R"({"email":"a@b.vn","plan":"free"})");
    EXPECT_EQ(
        view(),
        R"({"server":"localhost:8787","signed_in":true,"account":{"email":"a@b.vn","plan":"free"},"problem":null})");
    // A network failure says nothing about the token, so the view stays signed in with a null
    // account and the token is kept. Compare the 401 with signed_out below, which deletes it.
    transport.unreachable();
    EXPECT_EQ(
        view(),
        std::string(R"({"server":"localhost:8787","signed_in":true,"account":null,"problem":")") +
            UNREACHABLE_SENTENCE + "\"}");
    EXPECT_TRUE(credentials.secrets.contains(ACCOUNT_TOKEN));
    transport.reply(401, R"({"error":"signed_out","message":"Đã đăng xuất ở máy khác."})");
    EXPECT_EQ(
        view(),
        R"({"server":"localhost:8787","signed_in":false,"account":null,"problem":"Đã đăng xuất ở máy khác."})");
    EXPECT_FALSE(credentials.secrets.contains(ACCOUNT_TOKEN));

    // The request list keeps growing through the test, so the count is taken first and compared
    // afterwards.
    const std::size_t before = transport.sent.size();
    server = "ftp://x";
    const std::string broken = view();
    EXPECT_NE(broken.find(R"("problem":"Địa chỉ máy chủ Mirtel không hợp lệ: )"), std::string::npos)
        << broken;
    EXPECT_EQ(transport.sent.size(), before);
    server = "";
    EXPECT_EQ(view(), R"({"server":"","signed_in":false,"account":null,"problem":null})");
    // Case and the trailing slash disappear in parsing, which also supplies /v1. The address is
    // therefore recognised as the built-in server and shown as an empty name, like the blank
    // setting above.
    server = "HTTPS://Account.Mirtel.vn/";
    EXPECT_EQ(view(), R"({"server":"","signed_in":false,"account":null,"problem":null})");
}

TEST_F(Fixture, ATokenGoesOnlyToTheServerThatIssuedIt) {
    // The token belongs to another server. Feedback needs no sign-in, so it is still sent, but
    // without the token; the cloud account instead asks the user to sign in.
    store_token("secret", "https://other.example/v1");
    transport.reply(200, R"({"id":1})");
    ASSERT_TRUE(send_feedback(services, "Lỗi", "").ok());
    for (const std::string& h : transport.sent.back().request.headers)
        EXPECT_EQ(h.find("Authorization"), std::string::npos);
    // Turns the cloud result into a Reply so that reject_text can read it. A success would show up
    // as an accepted null.
    EXPECT_EQ(
        reject_text(cloud_account(services).ok() ? Reply(nullptr)
                                                 : Reply(fail(cloud_account(services).error()))),
        CLOUD_SIGN_IN);

    // No issuer recorded: the built-in server's.
    store_token("built-in", "");
    server = "";
    auto cloud = cloud_account(services);
    ASSERT_TRUE(cloud.ok());
    EXPECT_EQ(cloud->token, "built-in");
    // The same token with no issuer is refused once the setting names another server.
    server = "http://localhost:8787";
    EXPECT_FALSE(cloud_account(services).ok());
}

TEST_F(Fixture, SignOutAfterAServerChangeDeletesTheTokenAndSendsItNowhere) {
    struct Row {
        const char* issuer;  // empty: the built-in server
        const char* server_now;
    };
    // The rows differ from the issuer in host, in port, in path alone (/v2 against the default
    // /v1), and by having no issuer recorded. A matching host is thus not enough: the whole base
    // address counts.
    const Row rows[] = {
        {"http://localhost:8787/v1", ""},
        {"http://localhost:8787/v1", "http://localhost:9999"},
        {"https://account.mirtel.vn/v2", "https://account.mirtel.vn"},
        {"", "http://localhost:8787"},
    };
    for (const Row& row : rows) {
        store_token("secret", row.issuer);
        server = row.server_now;
        auto r = account_logout(services);
        ASSERT_TRUE(r.ok()) << r.error();
        // Null means signed out with no warning, since no server had to be told.
        EXPECT_TRUE(r->is_null()) << row.issuer << " → " << row.server_now;
        EXPECT_FALSE(credentials.secrets.contains(ACCOUNT_TOKEN))
            << row.issuer << " → " << row.server_now;
        auto view = account_view(services);
        ASSERT_TRUE(view.ok());
        EXPECT_EQ((*view)["signed_in"], false);
    }
    EXPECT_TRUE(transport.sent.empty()) << "a token goes to no server but the one that issued it";
}

TEST_F(Fixture, FeedbackChecksInOrder) {
    // The letter takes several bytes in UTF-8, so this text passes only if the limit counts
    // characters. One more letter makes 4001 and is refused.
    const std::string letters4000 = [] {
        std::string s;
        for (int i = 0; i < 4000; ++i) s += "ệ";
        return s;
    }();
    struct Row {
        std::string text, contact;
        const char* expected;  // null: sent
    };
    const Row rows[] = {
        {" \n\t ", "", "Hãy viết lỗi bạn gặp."},
        {"  " + letters4000 + "\n", "", nullptr},
        {letters4000 + "a", "", "Báo lỗi dài quá 4000 ký tự."},
        {"Lỗi", "a@b.c", nullptr},
        {"Lỗi", "  a@b.c  ", nullptr},
        {"Lỗi", "a@b@c.d", nullptr},
        {"Lỗi", "@b.c", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a@bc", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a@.bc", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a@bc.", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a@", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "ab.c", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a b@c.d", "Địa chỉ email để trả lời không hợp lệ."},
        {"Lỗi", "a\u00A0b@c.d", "Địa chỉ email để trả lời không hợp lệ."},
    };
    for (const Row& row : rows) {
        transport.reply(200, R"({"id":7})");
        const std::size_t before = transport.sent.size();
        auto r = send_feedback(services, row.text, row.contact);
        if (row.expected) {
            EXPECT_EQ(reject_text(r), row.expected) << row.contact;
            EXPECT_EQ(transport.sent.size(), before);
            // A refused row leaves its queued reply unused. Clearing it keeps the next row from
            // starting with an extra one.
            transport.script.clear();
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->dump(), "7");
        }
    }
    transport.reply(200, R"({"id":7})");
    ASSERT_TRUE(send_feedback(services, " Gõ sai ", " a@b.c ").ok());
    EXPECT_EQ(
        transport.sent.back().request.body,
        R"j({"contact":"a@b.c","text":"Gõ sai","version":"0.1.3","windows":"Windows 11 24H2 (26100.1)"})j");
    EXPECT_EQ(transport.sent.back().request.path, "/v1/feedback");

    // Empty text and a bad address together must give the sentence about the text. With the text
    // filled in, the address error appears.
    server = "ftp://x";
    EXPECT_EQ(reject_text(send_feedback(services, "", "")), "Hãy viết lỗi bạn gặp.")
        << "checks come before the address";
    EXPECT_NE(reject_text(send_feedback(services, "x", "")).find("ftp"), std::string::npos);
}

TEST_F(Fixture, ReportNumber) {
    // An id that is not a whole number of zero or more becomes 0. The report has already been
    // accepted by then, so the call still succeeds.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"id":42})", "42"}, {"{}", "0"}, {R"({"id":-1})", "0"}, {R"({"id":1.5})", "0"},
        {R"({"id":"9"})", "0"}, {"[]", "0"}};
    for (const auto& [body, number] : rows) {
        transport.reply(200, body);
        auto r = send_feedback(services, "x", "");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->dump(), number) << body;
    }
    EXPECT_EQ(feedback_info(services)->dump(),
              R"j({"version":"0.1.3","windows":"Windows 11 24H2 (26100.1)"})j");
}

TEST_F(Fixture, AThrowingSeamEndsTheCommandWithTheInternalError) {
    // Replaces one callback with one that throws. The exception must stop inside the account call
    // and come back as an ordinary error, for the view and for feedback alike.
    services.server_setting = []() -> std::string { throw std::runtime_error("x"); };
    EXPECT_EQ(reject_text(account_view(services)), TASK_PANICKED);
    EXPECT_EQ(reject_text(send_feedback(services, "x", "")), TASK_PANICKED);
}

}  // namespace
}  // namespace mirtel::online
