/*
 * Checks address parsing, the text made from an endpoint, and the loopback test with tables of
 * input and expected result. Accepted rows are compared as whole endpoints, refused rows by the
 * exact sentence. The tests share no state, and a failing row prints its address or host.
 */
#include "online/endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel {
namespace {

// A marker, not a real sentence. The invalid-address text quotes the input, so it differs by row
// and is built in the loop.
constexpr std::string_view INVALID = "invalid";

TEST(EndpointParse, AcceptedAddresses) {
    struct Row {
        std::string_view address;
        std::string_view host;
        std::string_view path;
        std::uint16_t port;
        bool https;
    };
    // Most rows change one thing: letter case, a trailing dot, extra slashes, a chat suffix or the
    // port. "/api/chat/x" keeps its chat because the suffix is cut only at the end. Port 00443
    // reads as 443, and https also accepts hosts that are not loopback.
    const Row rows[] = {
        {"HTTPS://Server.Lan./V2/", "server.lan", "/V2", 443, true},
        {"https://host/v1/chat/completions", "host", "/v1", 443, true},
        {"https://host/v1/chat", "host", "/v1", 443, true},
        {"https://host/v1/", "host", "/v1", 443, true},
        {"https://host/v1", "host", "/v1", 443, true},
        {"https://host", "host", "/v1", 443, true},
        {"https://host/", "host", "/v1", 443, true},
        {"https://host/chat/completions", "host", "/v1", 443, true},
        {"https://host/chat", "host", "/v1", 443, true},
        {"https://host/api/chat/x", "host", "/api/chat/x", 443, true},
        {"https://host/api//chat//", "host", "/api", 443, true},
        {"https://host:443/x", "host", "/x", 443, true},
        {"https://host:8443/x", "host", "/x", 8443, true},
        {"https://host:00443", "host", "/v1", 443, true},
        {"http://localhost:20128/v1", "localhost", "/v1", 20128, false},
        {"http://[::1]:8080", "[::1]", "/v1", 8080, false},
        {"http://127.0.0.1:11434", "127.0.0.1", "/v1", 11434, false},
        {"http://127.300.0.1", "127.300.0.1", "/v1", 80, false},
        {"http://App.LocalHost/x", "app.localhost", "/x", 80, false},
        {"https://[FE80::1]:444/v1", "[fe80::1]", "/v1", 444, true},
        {" \n https://host/a-b._~%20 \t", "host", "/a-b._~%20", 443, true},
    };
    for (const Row& row : rows) {
        auto parsed = Endpoint::parse(row.address);
        // Stops the test on a refusal, because the next check reads the parsed value.
        ASSERT_TRUE(parsed) << row.address << ": " << parsed.error();
        // Equality covers all four fields. The braces fill them in declaration order (host, path,
        // port, https), so reordering the struct's fields would break this line.
        EXPECT_EQ(*parsed,
                  (Endpoint{std::string(row.host), std::string(row.path), row.port, row.https}))
            << row.address;
    }
}

TEST(EndpointParse, RefusedAddresses) {
    const std::string https_only(HTTPS_ONLY);
    // 8 bytes of scheme, 285 letters and 8 bytes of ".example" make 301, one over the limit. The
    // assert below guards that sum.
    const std::string long_host = "https://" + std::string(285, 'a') + ".example";  // 301 bytes
    ASSERT_EQ(long_host.size(), 301u);
    struct Row {
        std::string address;
        std::string_view expected;  // INVALID: the invalid-address sentence
    };
    // The http rows are well formed but not loopback, so they get the https sentence instead of
    // the invalid one. "127.1" has too few parts and "127.0.0.1234" a part that is too long. The
    // literal with \x85 is split in two because the b after it would otherwise be read as another
    // hex digit.
    const Row rows[] = {
        {"", NO_SERVER_ADDRESS},
        {" \t\n\u3000", NO_SERVER_ADDRESS},
        {"http://server", https_only},
        {"http://192.168.1.10", https_only},
        {"http://127.1", https_only},
        {"http://127.0.0.1234", https_only},
        {"http://mylocalhost", https_only},
        {"https://host:0", INVALID},
        {"https://host:65536", INVALID},
        {"https://host:", INVALID},
        {"https://host:+443", INVALID},
        {"https://host/?q=1", INVALID},
        {"https://host/#x", INVALID},
        {"https://host/a..b", INVALID},
        {"https://host/a b", INVALID},
        {"https://host/a\x01", INVALID},
        {"https://host/a\xC2\x85"
         "b",
         INVALID},
        {"https://-host", INVALID},
        {"https://.host", INVALID},
        {"https://host-", INVALID},
        {"https://ho_st", INVALID},
        {"https://[]", INVALID},
        {"https://[::1", INVALID},
        {"https://[::1]x", INVALID},
        {"https://[g::1]", INVALID},
        {"https://user@host", INVALID},
        {"https://user:pw@host/v1", INVALID},
        {"https://host\\x", INVALID},
        {"ftp://host", INVALID},
        {"host/v1", INVALID},
        {"https://", INVALID},
        {"https://host/ä", INVALID},
        {long_host, INVALID},
    };
    for (const Row& row : rows) {
        auto parsed = Endpoint::parse(row.address);
        ASSERT_FALSE(parsed) << row.address;
        if (row.expected == INVALID) {
            // No trimming is needed: the rows marked INVALID have no blanks at either end, so the
            // sentence quotes the address as it stands.
            const std::string_view trimmed = row.address;
            EXPECT_EQ(parsed.error(), "Địa chỉ «" + std::string(trimmed) +
                                          "» không hợp lệ: ví dụ https://openrouter.ai/api/v1 "
                                          "hoặc http://localhost:20128/v1.")
                << row.address;
        } else {
            EXPECT_EQ(parsed.error(), row.expected) << row.address;
        }
    }
}

TEST(EndpointParse, BlanksAroundDoNotCountTowardsTheLimit) {
    // One letter fewer than the refused host above: 8 + 284 + 8 = 300. The blanks added around it
    // would pass the limit if they were counted.
    const std::string address = "https://" + std::string(284, 'a') + ".example";  // 300 bytes
    EXPECT_TRUE(Endpoint::parse("  \n" + address + "\r\n "));
    // The sentence quotes the trimmed text with its letter case as typed, not the lowered form.
    // The inner space is what makes the address invalid.
    EXPECT_EQ(Endpoint::parse(" HTTPS://Bad Host ").error().find("«HTTPS://Bad Host»") !=
                  std::string::npos,
              true);
}

TEST(EndpointText, UrlAndAuthority) {
    struct Row {
        std::string_view address;
        std::string_view url;
        std::string_view authority;
    };
    // The port disappears only when it matches its own scheme: 443 goes for https but stays for
    // http, and 80 the other way round. The row without a path shows that the url carries the
    // added /v1.
    const Row rows[] = {
        {"https://host:443/x", "https://host/x", "host"},
        {"https://host:8443/x", "https://host:8443/x", "host:8443"},
        {"http://localhost:80", "http://localhost/v1", "localhost"},
        {"http://localhost:443", "http://localhost:443/v1", "localhost:443"},
        {"https://[::1]:80/a", "https://[::1]:80/a", "[::1]:80"},
    };
    for (const Row& row : rows) {
        auto parsed = Endpoint::parse(row.address);
        ASSERT_TRUE(parsed) << row.address;
        EXPECT_EQ(Endpoint::url(*parsed), row.url);
        EXPECT_EQ(Endpoint::authority(*parsed), row.authority);
        // The canonical text parses back to the same endpoint.
        EXPECT_EQ(*Endpoint::parse(Endpoint::url(*parsed)), *parsed);
    }
}

// Calls the function directly, without the lowering and dot cutting that parsing does first, so it
// has to handle upper case by itself.
TEST(LoopbackHost, Table) {
    struct Row {
        std::string_view host;
        bool loopback;
    };
    // The bracketed form is compared as text, so the long spelling of the same IPv6 address is not
    // accepted. "mylocalhost" and "localhost.example" show that the name must stand alone or
    // follow a dot at the end.
    const Row rows[] = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"app.localhost", true},
        {"[::1]", true},
        {"127.0.0.1", true},
        {"127.10.20.30", true},
        {"127.999.0.1", true},
        {"127.000.0.1", true},
        {"127.1", false},
        {"127.0.0.0.1", false},
        {"127.0.0.1234", false},
        {"127.0.0.", false},
        {"127.+1.0.1", false},
        {"mylocalhost", false},
        {"localhost.example", false},
        {"[0:0:0:0:0:0:0:1]", false},
        {"10.0.0.1", false},
        {"", false},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run shows all the hosts that
    // differ.
    for (const Row& row : rows) EXPECT_EQ(is_loopback_host(row.host), row.loopback) << row.host;
}

}  // namespace
}  // namespace mirtel
