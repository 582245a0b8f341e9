/*
 * Drives a running bridge over HTTP and checks what it lets in, what it answers and what it
 * streams. A Rig holds the bridge and the tokens issued for it, and a Client is one connection to
 * its port. The access table turns rows into requests with build(), while the invoke tests go
 * through call() and the stream tests through open_stream(). Commands and streams are told apart
 * by token: the token fixes the window label, and the label fixes which commands and events apply.
 * Stream state settles on the bridge's side, so the tests poll it with eventually() before relying
 * on it.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge/access.h"
#include "bridge/pages.h"
#include "bridge/pending_tab.h"
#include "bridge/test_rig.h"

namespace mirtel::bridge {
namespace {

using namespace testing;

// Chooses the Host header build() writes; Ours is the one value the table expects to be accepted.
enum class HostIs { Ours, Localhost, OtherHostPort, NoHost, TwoHosts };
// Chooses the Origin header. NoOrigin leaves it out, which the table accepts for pages and the
// event stream but refuses for a POSTed call.
enum class OriginIs { NoOrigin, OurOrigin, Foreign, NullOrigin, OtherOriginPort, Https };
// Chooses the token build() attaches. Settings and Ai are live tokens for different labels, so a
// row can be refused for its label although the token itself is valid.
enum class TokenIs { NoToken, Settings, Ai, Wrong, Revoked };

// One request and the status it must get; `what` is printed when an expectation fails, since the
// rows share one loop.
struct AccessRow {
    const char* what;
    http::verb method;
    std::string target;
    HostIs host;
    OriginIs origin;
    TokenIs token;
    unsigned status;
};

// Turns a row into a request by adding headers only where the row asks for them, so a missing
// header is really absent rather than empty.
http::request<http::string_body> build(const Rig& rig, const AccessRow& row) {
    http::request<http::string_body> req{row.method, "", 11};
    // The same address as the bridge with the port one higher, so these rows are refused for the
    // port alone.
    const auto other = "127.0.0.1:" + std::to_string(rig.bridge->port() + 1);
    switch (row.host) {
        case HostIs::Ours:
            req.set(http::field::host, rig.host());
            break;
        case HostIs::Localhost:
            req.set(http::field::host, "localhost:" + std::to_string(rig.bridge->port()));
            break;
        case HostIs::OtherHostPort:
            req.set(http::field::host, other);
            break;
        case HostIs::NoHost:
            break;
        // insert() appends where set() would replace, so the request carries two Host fields. Both
        // hold the right value, which shows that the repetition itself is refused.
        case HostIs::TwoHosts:
            req.insert(http::field::host, rig.host());
            req.insert(http::field::host, rig.host());
            break;
    }
    switch (row.origin) {
        case OriginIs::NoOrigin:
            break;
        case OriginIs::OurOrigin:
            req.set(http::field::origin, rig.origin());
            break;
        case OriginIs::Foreign:
            req.set(http::field::origin, "http://example.com");
            break;
        // Browsers send the literal text "null" for an opaque origin, such as a sandboxed frame;
        // it must not pass for a missing header.
        case OriginIs::NullOrigin:
            req.set(http::field::origin, "null");
            break;
        case OriginIs::OtherOriginPort:
            req.set(http::field::origin, "http://" + other);
            break;
        // Host and port are right and only the scheme differs, so the comparison has to cover the
        // whole origin.
        case OriginIs::Https:
            req.set(http::field::origin, "https://" + rig.host());
            break;
    }
    std::string token;
    switch (row.token) {
        case TokenIs::NoToken:
            break;
        case TokenIs::Settings:
            token = rig.settings;
            break;
        case TokenIs::Ai:
            token = rig.ai;
            break;
        case TokenIs::Wrong:
            // Has the shape of an issued token, 64 lowercase hex digits, so it is refused for
            // being unknown and not for its form.
            token = std::string(64, 'a');
            break;
        case TokenIs::Revoked:
            token = rig.revoked;
            break;
    }
    std::string target = row.target;
    // The browser's EventSource cannot set request headers, so the stream takes its token in the
    // query; other paths take it in a header.
    if (target.starts_with("/events")) {
        if (!token.empty()) target += "?t=" + token;
    } else if (!token.empty()) {
        req.set("X-Mirtel-Token", token);
    }
    req.target(target);
    if (row.method == http::verb::post) {
        req.set(http::field::content_type, "application/json");
        req.body() = "{}";
    }
    return req;
}

// Sends the whole table and checks that the guard headers come with refusals as well as successes.
TEST(BridgeAccess, HostOriginTokenMethodAndPathDecideTheStatus) {
    using enum HostIs;
    using enum OriginIs;
    using enum TokenIs;
    const auto get = http::verb::get;
    const auto post = http::verb::post;
    // Many refused rows change one field of an accepted one: the plain call gets 200, and 403 once
    // its Origin is left out. A known path with the wrong method gives 405, an unknown path 404.
    // In the escaped name %5F is the underscore, so the path is decoded before the command is
    // looked up.
    const std::vector<AccessRow> rows = {
        {"a page", get, "/index.html", Ours, NoOrigin, NoToken, 200},
        {"a page from its own origin", get, "/ai.html", Ours, OurOrigin, NoToken, 200},
        {"a page by another name", get, "/index.html", Localhost, NoOrigin, NoToken, 403},
        {"a page at another port", get, "/index.html", OtherHostPort, NoOrigin, NoToken, 403},
        {"no Host", get, "/index.html", NoHost, NoOrigin, NoToken, 403},
        {"two Hosts", get, "/index.html", TwoHosts, NoOrigin, NoToken, 403},
        {"a page fetched by another site", get, "/app.js", Ours, Foreign, NoToken, 403},
        {"an unknown path", get, "/secret", Ours, NoOrigin, NoToken, 404},
        {"the root", get, "/", Ours, NoOrigin, NoToken, 404},
        {"a page posted to", post, "/index.html", Ours, OurOrigin, NoToken, 405},
        {"a call", post, "/invoke/take_tab", Ours, OurOrigin, Settings, 200},
        {"a call, name escaped", post, "/invoke/take%5Ftab", Ours, OurOrigin, Settings, 200},
        {"a call without Origin", post, "/invoke/take_tab", Ours, NoOrigin, Settings, 403},
        {"a call from a null origin", post, "/invoke/take_tab", Ours, NullOrigin, Settings, 403},
        {"a call from another site", post, "/invoke/take_tab", Ours, Foreign, Settings, 403},
        {"a call from another port", post, "/invoke/take_tab", Ours, OtherOriginPort, Settings,
         403},
        {"a call from https", post, "/invoke/take_tab", Ours, Https, Settings, 403},
        {"a call by another name", post, "/invoke/take_tab", Localhost, OurOrigin, Settings, 403},
        {"a call without token", post, "/invoke/take_tab", Ours, OurOrigin, NoToken, 403},
        {"a call with a made-up token", post, "/invoke/take_tab", Ours, OurOrigin, Wrong, 403},
        {"a call with a revoked token", post, "/invoke/take_tab", Ours, OurOrigin, Revoked, 403},
        {"a call by GET", get, "/invoke/take_tab", Ours, NoOrigin, Settings, 405},
        {"a call by DELETE", http::verb::delete_, "/invoke/take_tab", Ours, OurOrigin, Settings,
         405},
        {"the event stream", get, "/events", Ours, NoOrigin, Settings, 200},
        {"the stream without token", get, "/events", Ours, NoOrigin, NoToken, 403},
        {"the stream, made-up token", get, "/events", Ours, NoOrigin, Wrong, 403},
        {"the stream, revoked token", get, "/events", Ours, NoOrigin, Revoked, 403},
        {"the stream from another site", get, "/events", Ours, Foreign, Settings, 403},
        {"the stream posted to", post, "/events", Ours, OurOrigin, Settings, 405},
        {"a drag from the AI popup", post, "/window/drag", Ours, OurOrigin, Ai, 204},
        {"a drag from the settings page", post, "/window/drag", Ours, OurOrigin, Settings, 403},
        {"a drag without token", post, "/window/drag", Ours, OurOrigin, NoToken, 403},
    };
    Rig rig;
    for (const auto& row : rows) {
        // A fresh connection for each row, because an accepted /events row leaves its connection
        // in use as a stream.
        Client client(rig.bridge->port());
        const auto res = client.send(build(rig, row));
        EXPECT_EQ(res.result_int(), row.status) << row.what;
        EXPECT_EQ(res["Content-Security-Policy"], CONTENT_SECURITY_POLICY) << row.what;
        EXPECT_EQ(res["X-Frame-Options"], "DENY") << row.what;
        if (row.status >= 400) {
            EXPECT_TRUE(res.body().empty()) << row.what;  // a refusal says nothing more
        }
    }
    // Of the three drag rows only the one with the popup's token may reach the window; a refused
    // drag must have no effect besides its status.
    EXPECT_EQ(rig.drags, 1);
}

// The token is live, but it is sent in the header that calls use, and the stream must not accept
// it there.
TEST(BridgeAccess, EventTokenOnlyInTheQuery) {
    Rig rig;
    Client client(rig.bridge->port());
    http::request<http::string_body> req{http::verb::get, "/events", 11};
    req.set(http::field::host, rig.host());
    req.set("X-Mirtel-Token", rig.settings);
    EXPECT_EQ(client.send(req).result_int(), 403u);
}

// Checks the two answer shapes, ok and err, and that an err leaves the connection usable for the
// next call.
TEST(BridgeInvoke, AnswersOkOrErrOverOneKeptConnection) {
    Rig rig;
    Client client(rig.bridge->port());
    // The pending tab outlives a Rig, so it is emptied first; a value left there would make the
    // first answer something other than null.
    PENDING_TAB.take();
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/take_tab", "{}"), R"({"ok":null})");
    store_pending_tab("about:feedback");
    // An empty body counts as a call without arguments.
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/take_tab", ""),
              R"({"ok":"about:feedback"})");
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/preview_typing", R"({"keys":"Việt"})",
                   "application/json; charset=UTF-8"),
              R"({"ok":"Việt"})");
    // take_tab belongs to the settings column, so the popup's token gets the same text as for a
    // name that does not exist.
    EXPECT_EQ(call(client, rig, rig.ai, "/invoke/take_tab", "{}"),
              R"({"err":"Command take_tab not found"})");
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/get_View", "{}"),
              R"({"err":"Command get_View not found"})");
    // get_view is in the command table but has no body in this rig, which gives a different text
    // from an unknown name.
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/get_view", "{}"),
              R"({"err":"Lệnh get_view chưa có trong bản này."})");
    // A body that is not declared as JSON is treated as raw bytes, so the command cannot find
    // `keys` in it.
    EXPECT_EQ(call(client, rig, rig.settings, "/invoke/preview_typing", "keys=a", "text/plain"),
              R"({"err":"invalid args `keys` for command `preview_typing`: command preview_typing )"
              R"(expected a value for key keys but the IPC call used a bytes payload"})");
    EXPECT_EQ(
        call(client, rig, rig.settings, "/invoke/preview_typing", "{keys", "application/json"),
        R"({"err":"invalid args for command `preview_typing`: the arguments are not JSON"})");
}

TEST(BridgePages, EveryFileIsServedWithItsTypeAndTheGuardHeaders) {
    std::set<std::string> paths;
    for (const auto& file : page_files()) paths.emplace(file.path);
    // The exact set of embedded paths: adding or removing a page file means changing this list
    // too.
    EXPECT_EQ(paths, (std::set<std::string>{"/ai.css", "/ai.html", "/ai.js", "/ai_account.js",
                                            "/app.js", "/bridge.js", "/index.html", "/logo.svg",
                                            "/macros.js", "/style.css"}));
    Rig rig;
    Client client(rig.bridge->port());
    for (const auto& file : page_files()) {
        http::request<http::string_body> req{http::verb::get, std::string(file.path), 11};
        req.set(http::field::host, rig.host());
        const auto res = client.send(req);
        ASSERT_EQ(res.result_int(), 200u) << file.path;
        // The policy is spelled out here, while the access test compares with the constant; a
        // change to the constant therefore fails here.
        EXPECT_EQ(res["Content-Security-Policy"],
                  "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self'")
            << file.path;
        EXPECT_EQ(res["X-Content-Type-Options"], "nosniff") << file.path;
        EXPECT_EQ(res["Cache-Control"], "no-store") << file.path;
        EXPECT_EQ(res["X-Frame-Options"], "DENY") << file.path;
        EXPECT_EQ(res[http::field::content_type], content_type_for(file.path)) << file.path;
        // Built from pointer and length, so the comparison covers the full file even if it
        // contains zero bytes.
        EXPECT_EQ(res.body(),
                  std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()))
            << file.path;
    }
    // The loop compares the header with content_type_for() itself, so literal values are needed to
    // pin down what that function returns.
    EXPECT_EQ(content_type_for("/a.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/a.svg"), "image/svg+xml");
}

// Opens an event stream and checks its header. The caller must keep the returned client:
// destroying it closes the stream.
std::unique_ptr<Client> open_stream(const Rig& rig, const std::string& token) {
    auto client = std::make_unique<Client>(rig.bridge->port());
    http::request<http::string_body> req{http::verb::get, "/events?t=" + token, 11};
    req.set(http::field::host, rig.host());
    const auto res = client->send(req);
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res[http::field::content_type], "text/event-stream");
    EXPECT_EQ(res["Cache-Control"], "no-store");
    return client;
}

// A second stream on the same token ends the first. Replacement goes by token and not by label:
// the connection tests keep many streams of one label open, each with its own token.
TEST(BridgeEvents, EventsReachTheirLabelsAndANewStreamReplacesTheOld) {
    Rig rig;
    EXPECT_FALSE(rig.bridge->has_stream("settings"));
    auto first = open_stream(rig, rig.settings);
    ASSERT_TRUE(eventually([&] { return rig.bridge->has_stream("settings"); }));
    EXPECT_FALSE(rig.bridge->has_stream("ai"));

    auto second = open_stream(rig, rig.settings);
    EXPECT_TRUE(first->ends());  // replaced
    auto popup = open_stream(rig, rig.ai);
    ASSERT_TRUE(eventually([&] { return rig.bridge->has_stream("ai"); }));

    rig.bridge->emit("ai", "ai-event", R"({"kind":"text"})");
    rig.bridge->emit("settings", "open-tab", "");
    // Were this event sent, it would arrive between open-tab and ai-open, and the second
    // next_event() below would not match.
    rig.bridge->emit("settings", "bad\nname", "");  // refused, never framed
    // Goes to both labels. The line break in the data becomes two data lines within one event.
    rig.bridge->emit_all("ai-open", "{\"a\":1}\n{\"b\":2}");
    EXPECT_EQ(second->next_event(), "event: open-tab\ndata: null\n\n");
    EXPECT_EQ(second->next_event(), "event: ai-open\ndata: {\"a\":1}\ndata: {\"b\":2}\n\n");
    EXPECT_EQ(popup->next_event(), "event: ai-event\ndata: {\"kind\":\"text\"}\n\n");
    EXPECT_EQ(popup->next_event(), "event: ai-open\ndata: {\"a\":1}\ndata: {\"b\":2}\n\n");

    // Revoking a token also ends the stream already open on it, and leaves the other label's
    // stream alone.
    rig.bridge->revoke_token(rig.ai);
    EXPECT_TRUE(popup->ends());
    EXPECT_TRUE(eventually([&] { return !rig.bridge->has_stream("ai"); }));
    EXPECT_TRUE(rig.bridge->has_stream("settings"));
}

TEST(BridgeEvents, AStreamThePageClosesIsGone) {
    Rig rig;
    {
        // The inner scope destroys the client at its end, which stands for the page closing its
        // connection.
        auto stream = open_stream(rig, rig.settings);
        ASSERT_TRUE(eventually([&] { return rig.bridge->has_stream("settings"); }));
    }
    EXPECT_TRUE(eventually([&] { return !rig.bridge->has_stream("settings"); }));
    EXPECT_TRUE(eventually([&] { return rig.bridge->connections() == 0; }));
}

TEST(BridgeTokens, TokensAreFreshHexAndNameTheirLabel) {
    Rig rig;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto token = rig.bridge->issue_token(i % 2 ? "settings" : "ai");
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        // insert() reports false for a value already present, so a repeated token fails here
        // whichever label it was issued for.
        EXPECT_TRUE(seen.insert(token).second);
    }
}

TEST(EventFraming, NamesAndDataLines) {
    EXPECT_TRUE(valid_event_name("settings-changed"));
    EXPECT_TRUE(valid_event_name("a/b:c_d"));
    // A colon is allowed in a name, as in a/b:c_d, so the last entry is refused for its line
    // break, which would otherwise start a data line of its own.
    for (const std::string_view bad : {"", "a b", "a\nb", "a\rb", "x:\ndata: y"}) {
        EXPECT_FALSE(valid_event_name(bad)) << bad;
    }
    EXPECT_EQ(event_message("x", ""), "event: x\ndata: null\n\n");
    // The event stream format ends a line at CR LF, LF or a lone CR. The CR LF here must count as
    // one break, giving three data lines and no empty one.
    EXPECT_EQ(event_message("x", "a\r\nb\rc"), "event: x\ndata: a\ndata: b\ndata: c\n\n");
}

}  // namespace
}  // namespace mirtel::bridge
