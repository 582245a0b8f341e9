/*
 * Checks the host rules, the pinning of resolved addresses, the size caps and the message texts
 * without touching the network. Address lists are written by hand in place of a resolver's answer,
 * and a scripted transport plays the replies for `http_call`. Its delivery counter shows how far
 * an exchange went before it stopped, which the returned error alone cannot tell.
 */
#include "online/http_rules.h"

#include <gtest/gtest.h>

#include "online/fakes.h"

namespace mirtel::online {
namespace {

TEST(HttpRules, LocalHostsForPlainHttp) {
    for (const char* host : {"LOCALHOST", "localhost", "app.localhost", "[::1]", "127.0.0.1",
                             "127.000.0.1", "127.255.255.255"})
        EXPECT_TRUE(is_local_host(host)) << host;
    // The long form of ::1 names the same address, but only the spelling "[::1]" is taken. "127.1"
    // is refused for having two parts where four are needed.
    for (const char* host :
         {"mylocalhost", "localhost.example", ".localhost", "[0:0:0:0:0:0:0:1]", "127.1",
          "127.0.0.256", "127.+1.0.1", "127.0.0.1.5", "127..0.1", "10.0.0.1", "127.300.0.1", ""})
        EXPECT_FALSE(is_local_host(host)) << host;
    EXPECT_TRUE(is_local_name("App.LocalHost"));
    EXPECT_FALSE(is_local_name("127.0.0.1")) << "a literal needs no resolving";
}

TEST(HttpRules, LocalNamesArePinnedToLoopbackOrRefused) {
    using A = std::vector<std::uint8_t>;
    const A v4_loop{127, 0, 0, 1}, v4_other{127, 5, 6, 7}, v4_lan{192, 168, 1, 2};
    // Parentheses make 16 zero bytes; braces would make a list of two, 16 and 0.
    A v6_loop(16, 0);
    v6_loop[15] = 1;
    A v6_other(16, 0);
    v6_other[0] = 0xfe;
    v6_other[1] = 0x80;
    struct Row {
        std::vector<A> addresses;
        std::variant<PinnedHost, std::string> expected;
    };
    // The first address decides the literal, so the order within a row matters, but one address
    // that is not loopback refuses the list wherever it stands.
    const Row rows[] = {
        {{v4_loop}, PinnedHost{"127.0.0.1"}},
        {{v4_other, v4_loop}, PinnedHost{"127.5.6.7"}},
        {{v6_loop, v4_loop}, PinnedHost{"[::1]"}},
        {{v4_loop, v4_lan}, std::string(HTTP_ONLY_LOCAL)},
        {{v6_other}, std::string(HTTP_ONLY_LOCAL)},
        {{}, std::string("lỗi mạng 12007")},
    };
    for (const Row& row : rows) {
        std::vector<ResolvedAddress> in;
        for (const A& a : row.addresses) in.push_back({a});
        const auto got = pin_local_name(in, 12007);
        // Ends the test on a mismatch, since std::get on the wrong alternative below would throw.
        ASSERT_EQ(got.index(), row.expected.index());
        if (got.index() == 0)
            EXPECT_EQ(std::get<0>(got).literal, std::get<0>(row.expected).literal);
        else
            EXPECT_EQ(std::get<1>(got), std::get<1>(row.expected));
    }
    EXPECT_EQ(host_header("app.localhost", 8787, false), "Host: app.localhost:8787");
    EXPECT_EQ(host_header("localhost", 80, false), "Host: localhost");
}

TEST(HttpRules, CallBodyCapAndItsStop) {
    testing::FakeTransport t;
    // CALL_BODY_CAP - 1 bytes and then 1 more make exactly the cap, which still fits.
    t.script.push_back({200, {std::string(CALL_BODY_CAP - 1, 'a'), "b"}, std::nullopt});
    auto whole = http_call(t, "GET", HttpRequest{});
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->body.size(), CALL_BODY_CAP);

    // One byte over: refused, and the exchange stops at the next read.
    testing::FakeTransport endless;
    endless.script.push_back({200, {std::string(CALL_BODY_CAP, 'a'), "b", "c", "d"}, std::nullopt});
    auto over = http_call(endless, "GET", HttpRequest{});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text, REPLY_TOO_LARGE);
    // The first piece fills the cap and the second crosses it; the cancel is seen before "c" is
    // handed over.
    EXPECT_EQ(endless.pieces_delivered, 2u);

    testing::FakeTransport down;
    down.unreachable("lỗi mạng 12029");
    auto failed = http_call(down, "GET", HttpRequest{});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "lỗi mạng 12029");

    testing::FakeTransport not_found;
    not_found.reply(404, R"({"error":"x"})");
    auto reply = http_call(not_found, "GET", HttpRequest{});
    // An HTTP error status is still a reply, not a transport failure, so the caller gets both
    // status and body.
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 404u);
    EXPECT_EQ(reply->body, R"({"error":"x"})");
}

TEST(HttpRules, Texts) {
    EXPECT_EQ(network_error_text(0x80072EFD), "lỗi mạng 12029");
    EXPECT_EQ(network_error_text(0), "lỗi mạng 0");
    EXPECT_EQ(status_text(204), "máy chủ trả mã 204");
    EXPECT_TRUE(download_piece_allowed(100, 100));
    EXPECT_FALSE(download_piece_allowed(101, 100));
}

}  // namespace
}  // namespace mirtel::online
