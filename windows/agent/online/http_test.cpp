// The HTTP client, the credential store and the account commands under Wine,

// clang-format off
#include <windows.h>
#include <wincred.h>
#include <wincrypt.h>
// clang-format on
// against tools/fake_server.py (ports and test CA in the environment).
#include "windows/agent/online/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "online/http_rules.h"
#include "windows/agent/online/credentials.h"

namespace mirtel::online {
namespace {

using Json = nlohmann::json;

// Returns 0 both when the variable is unset and when its text does not start with a number, so a
// missing fixture shows up later as a failed transfer.
std::uint16_t port(const char* name) {
    const char* v = std::getenv(name);
    return v ? static_cast<std::uint16_t>(std::atoi(v)) : 0;
}

// Trusts the fixture's CA for this prefix's user, as a user's machine trusts a real one.
class TrustTestCa : public ::testing::Environment {
  public:
    // gtest calls this once before the first test, so the certificate is in place before any https
    // request. A fatal failure here keeps the tests from running at all.
    void SetUp() override {
        const char* path = std::getenv("MIRTEL_FIXTURE_CA");
        ASSERT_NE(path, nullptr) << "run through tools/fake_server.py";
        std::ifstream in(path, std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(der.empty());
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        ASSERT_NE(store, nullptr);
        // Replacing an existing entry lets repeated runs under one user succeed, since nothing
        // here removes the certificate afterwards.
        EXPECT_TRUE(CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
        CertCloseStore(store, 0);
    }
};
// The initialiser runs before `main`, which is how the environment is registered in time. gtest
// owns the object and deletes it, so nothing may delete it through this pointer.
const auto* const trust = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

// `https` has to be cleared here: the https test below leaves that field alone and still speaks
// TLS.
HttpRequest plain(std::string path, std::string host = "127.0.0.1") {
    HttpRequest r;
    r.host = std::move(host);
    r.path = std::move(path);
    r.port = port("MIRTEL_FIXTURE_HTTP");
    r.https = false;
    return r;
}

// `status` is set only from the body callback, so it stays 0 for a reply without a body. `pieces`
// at 0 proves the callback never ran.
struct Collected {
    std::uint32_t status = 0;
    std::string body;
    int pieces = 0;
};

// The callback captures `out` and `cancel` by reference, which holds because `http_send` blocks
// until the transfer is over. The default token is a temporary that lives to the end of the
// caller's full expression, long enough for the same reason.
Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& r, Collected& out,
                                      const CancelToken& cancel = {},
                                      bool cancel_on_first = false) {
    return http_send(method, r, cancel, [&](std::uint32_t status, std::string_view piece) {
        out.status = status;
        out.body.append(piece);
        ++out.pieces;
        // Raised after the piece is stored and counted, so a transfer stopped this way shows
        // exactly one piece.
        if (cancel_on_first) cancel.cancel();
    });
}

// The port is a parameter because the redirect test asks a second server. On failure the result is
// a null Json, which also counts as empty, so the expectation on `reply.ok()` is what tells a
// failed fetch from an empty log.
Json fixture_log(std::uint16_t p) {
    HttpRequest r = plain("/_log");
    r.port = p;
    WinHttpTransport t;
    auto reply = http_call(t, "GET", r);
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? Json::parse(reply->body) : Json();
}

TEST(HttpSend, RequestGoesOutAsBuilt) {
    HttpRequest r = plain("/echo?x=1");
    r.headers = {"Accept: application/json", "Content-Type: application/json", "X-Order: 2"};
    // The text is not plain ASCII, so its byte count exceeds its character count. A length taken
    // in characters would cut the body short and break the comparison below.
    r.body = R"({"a":"Việt"})";
    Collected c;
    auto status = send("POST", r, c);
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value(), 200u);
    const Json seen = Json::parse(c.body);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/echo?x=1");
    EXPECT_EQ(seen["body"], r.body);
    // Only the headers the test set are kept, since others such as User-Agent arrive with them.
    // Comparing whole vectors checks their order as well as their text.
    std::vector<std::string> ours;
    std::string agent;
    for (const auto& h : seen["headers"]) {
        const std::string name = h[0];
        if (name == "User-Agent") agent = h[1].get<std::string>();
        if (name == "Accept" || name == "Content-Type" || name == "X-Order")
            ours.push_back(name + ": " + std::string(h[1]));
    }
    EXPECT_EQ(ours, r.headers);
    EXPECT_EQ(agent, "Mirtel/" MIRTEL_VERSION);
}

TEST(HttpSend, LocalNamesArePinnedAndOthersRefusedBeforeConnecting) {
    Collected c;
    auto status = send("GET", plain("/echo", "localhost"), c);
    ASSERT_TRUE(status.ok()) << status.error().text;
    std::string host;
    const Json seen = Json::parse(c.body);
    // The server must see the name the caller gave together with the port, not a loopback address
    // in its place.
    for (const auto& h : seen["headers"])
        if (h[0] == "Host") host = h[1].get<std::string>();
    EXPECT_EQ(host, "localhost:" + std::to_string(port("MIRTEL_FIXTURE_HTTP")));

    for (const char* remote : {"example.com", "127.300.0.1", "10.0.0.1"}) {
        Collected none;
        auto refused = send("GET", plain("/echo", remote), none);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, HTTP_ONLY_LOCAL) << remote;
    }
    Collected nowhere;
    // A name under .localhost passes the local-only rule, so the failure comes from name lookup
    // instead: 12007 is WinHTTP's code for a name that was not resolved.
    auto unresolved = send("GET", plain("/echo", "nothing-here.localhost"), nowhere);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().text, "lỗi mạng 12007");
}

TEST(HttpSend, StatusBodiesCancelAndRedirects) {
    Collected nf;
    auto status = send("GET", plain("/status/404"), nf);
    ASSERT_TRUE(status.ok());
    // An error status is still a successful result of the call; only transport failures and
    // cancelling make it an error.
    EXPECT_EQ(status.value(), 404u);
    EXPECT_EQ(nf.body, R"({"status": 404})");

    // Set before the start: the request still goes out, nothing comes back.
    CancelToken preset;
    preset.cancel();
    Collected before;
    auto cancelled = send("GET", plain("/status/200"), before, preset);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().kind, HttpError::Kind::Cancelled);
    EXPECT_EQ(before.pieces, 0);

    // The pauses keep four of the five pieces unsent when the first callback raises the flag, so
    // the flag is seen before the second piece can be read.
    Collected first;
    auto stopped =
        send("GET", plain("/pieces?n=5&size=100&pause_ms=100"), first, CancelToken{}, true);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, HttpError::Kind::Cancelled);
    EXPECT_EQ(first.pieces, 1);

    Collected streamed;
    ASSERT_TRUE(send("GET", plain("/pieces?n=4&size=50&pause_ms=50"), streamed).ok());
    EXPECT_EQ(streamed.body.size(), 200u);
    // Four writes of 50 bytes make the 200 above. The count is a lower bound because one write may
    // arrive in several reads, while a client that gathered the reply first would make fewer
    // calls.
    EXPECT_GE(streamed.pieces, 4) << "pieces are handed over as they arrive";

    Collected moved;
    auto redirect = send("GET", plain("/redirect"), moved);
    ASSERT_TRUE(redirect.ok());
    EXPECT_EQ(redirect.value(), 302u);
    // The second server's empty log is the proof; the 302 alone would not show that no further
    // request went out.
    EXPECT_TRUE(fixture_log(port("MIRTEL_FIXTURE_OTHER")).empty()) << "the redirect was followed";

    HttpRequest closed = plain("/echo");
    // Nothing is expected to listen on port 1, and 12029 is WinHTTP's code for a connection that
    // could not be made.
    closed.port = 1;
    Collected refused;
    auto down = send("GET", closed, refused);
    ASSERT_FALSE(down.ok());
    EXPECT_EQ(down.error().text, "lỗi mạng 12029");
}

TEST(HttpCall, EndlessBodyEndsWithTooLarge) {
    WinHttpTransport t;
    // This body has no end, so the call returns only if the size limit stops it. The 1 MiB reply
    // below must pass whole, which keeps the limit from being set under that size.
    auto reply = http_call(t, "GET", plain("/endless"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text, REPLY_TOO_LARGE);
    auto whole = http_call(t, "GET", plain("/bytes/1048576"));
    ASSERT_TRUE(whole.ok()) << whole.error().text;
    EXPECT_EQ(whole->body.size(), 1048576u);
}

TEST(HttpSend, HttpsToLocalhostWithTheTestCa) {
    // `https` keeps its default. The handshake succeeds only because `TrustTestCa` has already put
    // the fixture's CA in the user's root store.
    HttpRequest r;
    r.host = "localhost";
    r.path = "/echo";
    r.port = port("MIRTEL_FIXTURE_HTTPS");
    Collected c;
    auto status = send("GET", r, c);
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value(), 200u);
}

TEST(HttpDownload, CapsStatusAndAddresses) {
    const std::string base = "https://localhost:" + std::to_string(port("MIRTEL_FIXTURE_HTTPS"));
    std::uint64_t handed = 0;
    // Returning no text accepts the piece. `handed` is shared by the downloads below, so it must
    // be reset before each one that checks it.
    auto count = [&](std::string_view piece) -> std::optional<std::string> {
        handed += piece.size();
        return std::nullopt;
    };
    auto exact = http_download(base + "/bytes/200000", 200000, count);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact.value(), 200000u);
    EXPECT_EQ(handed, 200000u);

    handed = 0;
    // One byte over the cap. With full 64 KiB pieces, three make 196608 bytes and fit, and the
    // last 3393 would reach 200001, so the callback may see at most the first three.
    auto over = http_download(base + "/bytes/200001", 200000, count);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), DOWNLOAD_TOO_LARGE);
    EXPECT_LE(handed, 200000u) << "the crossing piece never reaches the callback";

    // Ten bytes are far below the cap, so the error can only be the callback's own text, passed on
    // unchanged.
    auto refused =
        http_download(base + "/bytes/10", 100,
                      [](std::string_view) -> std::optional<std::string> { return "đĩa đầy"; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "đĩa đầy");

    // Even 204, a success code, is refused, and a redirect ends as its own status. Plain http is
    // refused here for localhost too, although `http_send` allows it.
    const std::pair<std::string, std::string> rows[] = {
        {base + "/status/204", "máy chủ trả mã 204"},
        {base + "/redirect", "máy chủ trả mã 302"},
        {"http://localhost:" + std::to_string(port("MIRTEL_FIXTURE_HTTP")) + "/bytes/1",
         std::string(DOWNLOAD_HTTPS_ONLY)},
        {"không phải địa chỉ", std::string(DOWNLOAD_BAD_ADDRESS)},
    };
    for (const auto& [address, text] : rows) {
        auto got = http_download(address, 100, count);
        ASSERT_FALSE(got.ok()) << address;
        EXPECT_EQ(got.error(), text) << address;
    }
}

TEST(Credentials, ReadWriteDelete) {
    // The store outlives the process, so an entry from an interrupted run is cleared first. The
    // second delete checks that removing an absent entry does no harm.
    credential_delete("test/x");
    EXPECT_FALSE(credential_read("test/x"));
    credential_delete("test/x");
    EXPECT_FALSE(credential_write("test/x", "một", "https://a/v1"));
    // A false result means the write succeeded. This one passes no comment and must replace the
    // entry whole, clearing the earlier address as well as the value.
    EXPECT_FALSE(credential_write("test/x", "hai"));
    auto got = credential_read("test/x");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, "hai");
    EXPECT_EQ(got->comment, "");

    // Written by another tool with bytes that are not UTF-8: absent.
    std::wstring target = L"Mirtel/test/x";
    BYTE blob[] = {0xFF, 0xFE, 0x41};
    CREDENTIALW raw{};
    raw.Type = CRED_TYPE_GENERIC;
    // The target must be the name that `credential_read` builds from "test/x", or the read below
    // would find nothing for the wrong reason. The field takes a non-const pointer, hence the
    // mutable string.
    raw.TargetName = target.data();
    raw.Persist = CRED_PERSIST_LOCAL_MACHINE;
    raw.CredentialBlobSize = sizeof blob;
    raw.CredentialBlob = blob;
    ASSERT_TRUE(CredWriteW(&raw, 0));
    EXPECT_FALSE(credential_read("test/x"));
    credential_delete("test/x");
    EXPECT_FALSE(credential_read("test/x"));
}

// `services` keeps pointers to the two members above it and a callback that reads `server` on each
// call. Those members must be declared first so they outlive it, and a test can change `server`
// halfway through.
struct AccountFlow : ::testing::Test {
    WinHttpTransport transport;
    WindowsCredentials credentials;
    std::string server = "http://localhost:" + std::to_string(port("MIRTEL_FIXTURE_HTTP"));
    AccountServices services{[this] { return server; },
                             &credentials,
                             &transport,
                             [] { return std::optional<std::string>("MAY-THU"); },
                             [] { return std::string("Windows 10"); },
                             MIRTEL_VERSION};

    // The token goes into the user's real credential store, so it is removed on both sides of each
    // test to keep one from signing in the next.
    void SetUp() override { credential_delete(ACCOUNT_TOKEN); }
    void TearDown() override { credential_delete(ACCOUNT_TOKEN); }

    // Queues the replies the server gives to the calls that follow, in order. The assertion
    // returns only from this helper, not from the test that called it.
    void script(Json steps) {
        HttpRequest r = plain("/_script");
        r.body = steps.dump();
        ASSERT_TRUE(http_call(transport, "POST", r).ok());
    }
};

TEST_F(AccountFlow, SignInViewFeedbackSignOut) {
    // One reply for each of the six calls below, in the same order; adding or moving a call means
    // changing this list and the two tables further down.
    script(Json::array({{{"status", 200}, {"body", "{}"}},
                        {{"status", 200}, {"body", R"({"token":"tok-123"})"}},
                        {{"status", 200}, {"body", R"({"email":"a@b.vn"})"}},
                        {{"status", 200}, {"body", R"({"id":12})"}},
                        {{"status", 200}, {"body", "{}"}},
                        {{"status", 200}, {"body", R"({"id":13})"}}}));
    ASSERT_TRUE(account_start(services, "a@b.vn").ok());
    auto verified = account_verify(services, "a@b.vn", "123456");
    ASSERT_TRUE(verified.ok()) << verified.error();
    auto stored = credential_read(ACCOUNT_TOKEN);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value, "tok-123");
    // The token is stored with the address of the server that issued it.
    EXPECT_EQ(stored->comment, server + "/v1");
    auto view = account_view(services);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ((*view)["signed_in"], true);
    EXPECT_EQ((*view)["account"]["email"], "a@b.vn");
    EXPECT_EQ(send_feedback(services, "Lỗi", "")->dump(), "12");
    EXPECT_TRUE(account_logout(services).ok());
    EXPECT_FALSE(credential_read(ACCOUNT_TOKEN));
    EXPECT_EQ(send_feedback(services, "Lỗi nữa", "")->dump(), "13");

    const Json log = fixture_log(port("MIRTEL_FIXTURE_HTTP"));
    ASSERT_EQ(log.size(), 6u);
    const char* paths[] = {"/v1/auth/start", "/v1/auth/verify", "/v1/account",
                           "/v1/feedback",   "/v1/auth/logout", "/v1/feedback"};
    // Logout still carries the token, so it must be read before it is deleted. The last feedback
    // goes out without one, which shows that sending feedback needs no account.
    const bool bearer[] = {false, false, true, true, true, false};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i]["path"], paths[i]);
        bool has = false;
        for (const auto& h : log[i]["headers"])
            has = has || (h[0] == "Authorization" && h[1] == "Bearer tok-123");
        EXPECT_EQ(has, bearer[i]) << paths[i];
    }
    // The body is compared as text: nlohmann's objects keep their keys sorted, so the order is
    // stable.
    EXPECT_EQ(log[1]["body"], R"({"code":"123456","device_name":"MAY-THU","email":"a@b.vn"})");
}

TEST_F(AccountFlow, ErrorsReachTheirSentences) {
    // The first reply carries a message, which reaches the user as it is. The second is not JSON,
    // so the sentence is built from the host, port and status instead.
    script(Json::array(
        {{{"status", 401}, {"body", R"({"error":"bad_code","message":"Mã không đúng."})"}},
         {{"status", 502}, {"body", "<html></html>"}}}));
    EXPECT_EQ(account_verify(services, "a@b.vn", "000000").error(), "Mã không đúng.");
    EXPECT_EQ(account_start(services, "a@b.vn").error(),
              "Không kết nối được tới máy chủ Mirtel (localhost:" +
                  std::to_string(port("MIRTEL_FIXTURE_HTTP")) +
                  "): máy chủ trả mã 502 không đọc được. Kiểm tra mạng rồi thử lại.");
    // The next call asks for the address again and so goes to the closed port, using up no
    // scripted reply.
    server = "http://127.0.0.1:1";
    EXPECT_EQ(account_start(services, "a@b.vn").error(),
              "Không kết nối được tới máy chủ Mirtel (127.0.0.1:1): lỗi mạng 12029. Kiểm tra mạng "
              "rồi thử lại.");
}

}  // namespace
}  // namespace mirtel::online
