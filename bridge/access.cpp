/*
 * Decides from a request's head whether it may go on, and if so what it is for. admit checks Host,
 * then Origin, then path, method and token, and the first failed check ends it with a bare status.
 * Query and percent decoding are strict helpers that give no value rather than a guess. Nothing is
 * kept between calls; whether a token is live is asked of the label_of callback.
 */
#include "bridge/access.h"

namespace mirtel::bridge {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of one query parameter; none when absent or repeated.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    std::optional<std::string_view> found;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
        // A second occurrence voids the first, so "t=a&t=b" gives nothing instead of leaving the
        // choice of value to parsing order.
        if (found) return std::nullopt;
        found = pair.substr(eq + 1);
    }
    return found;
}

Admission refuse(unsigned status) {
    Admission a;
    a.status = status;
    return a;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" decodes to "A", while "%4" at the end is
        // malformed.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Only a length difference returns early; equal lengths are scanned to the end, so the
    // position of a mismatch does not show in the time taken.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

Admission admit(const RequestHead& head, std::uint16_t port, const LabelOf& label_of) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    if (head.hosts.size() != 1 || head.hosts.front() != host) return refuse(403);
    if (head.origins.size() > 1) return refuse(403);
    if (head.origins.size() == 1 && head.origins.front() != "http://" + host) return refuse(403);
    // A GET may come without an Origin; any other method must have sent one, which the line above
    // has already matched.
    if (head.origins.empty() && head.method != "GET") return refuse(403);

    const auto question = head.target.find('?');
    const auto path = head.target.substr(0, question);
    const auto query =
        question == std::string_view::npos ? std::string_view() : head.target.substr(question + 1);

    Admission a;
    std::string_view method;
    if (const auto* page = find_page(path)) {
        a.route = Route::Page;
        a.page = page;
        method = "GET";
    } else if (path.starts_with("/invoke/") && path.size() > 8) {
        // The prefix is 8 characters long, so a bare "/invoke/" has no command name and ends as
        // 404.
        a.route = Route::Invoke;
        const auto raw = path.substr(8);
        // A name with a malformed escape is kept as sent rather than refused here.
        a.command = percent_decode(raw).value_or(std::string(raw));
        method = "POST";
    } else if (path == "/events") {
        a.route = Route::Events;
        method = "GET";
    } else if (path == "/window/drag") {
        a.route = Route::Drag;
        method = "POST";
    } else {
        return refuse(404);
    }
    if (head.method != method) return refuse(405);

    if (a.route != Route::Page) {
        std::optional<std::string_view> token;
        if (a.route == Route::Events) {
            // The value is used as it stands in the query, without percent-decoding.
            token = query_value(query, "t");
        } else if (head.tokens.size() == 1) {
            token = head.tokens.front();
        }
        if (!token) return refuse(403);
        auto label = label_of(*token);
        if (!label) return refuse(403);
        if (a.route == Route::Drag && *label != "ai") return refuse(403);
        a.token = std::string(*token);
        a.label = std::move(*label);
    }
    // Admission starts out as 403, so only a request that passed every check above reads as
    // admitted.
    a.status = 0;
    return a;
}

}  // namespace mirtel::bridge
