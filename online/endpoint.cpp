/*
 * Turns a typed address into scheme, host, port and base path, or into a refusal sentence, and
 * writes an endpoint back as text. Parsing works through one trimmed string from scheme to
 * authority to path, and the first check that fails decides the sentence. The rule for plain http
 * compares the host by name, so it runs once the host is lowered and its trailing dots are cut. No
 * state is shared: the views point into the caller's text and the result keeps its own copies.
 */
#include "online/endpoint.h"

#include <algorithm>

#include "core/unicode.h"

namespace mirtel {
namespace {

// Measured in bytes after trimming; exactly 300 still passes.
constexpr std::size_t MAX_ADDRESS_BYTES = 300;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Changes A to Z alone, so the locale plays no part and the bytes of non-ASCII characters stay as
// they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Lowers the text but not the prefix, so the prefix must be passed in lower case.
bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

std::string invalid_address(std::string_view trimmed) {
    return "Địa chỉ «" + std::string(trimmed) +
           "» không hợp lệ: ví dụ https://openrouter.ai/api/v1 hoặc http://localhost:20128/v1.";
}

// Decodes first because some blanks and controls take several bytes in UTF-8: C2 85 is the single
// control U+0085.
bool has_space_or_control(std::string_view text) {
    for (char32_t c : unicode::decode_utf8_lossy(text)) {
        if (unicode::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

void cut_trailing_slashes(std::string& path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
}

// Expects trailing slashes to be gone, or the suffix would not match. It trims again after the
// cut: "/api//chat" becomes "/api/", then "/api".
void cut_suffix(std::string& path, std::string_view suffix, std::size_t longer_than) {
    if (path.size() > longer_than && std::string_view(path).ends_with(suffix)) {
        path.resize(path.size() - suffix.size());
        cut_trailing_slashes(path);
    }
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    const std::string lower = ascii_lower(host);
    if (lower == "localhost" || lower.ends_with(".localhost") || lower == "[::1]") return true;
    if (!lower.starts_with("127.")) return false;
    std::string_view rest = std::string_view(lower).substr(4);
    int parts = 0;
    while (true) {
        const std::size_t dot = rest.find('.');
        // With no dot left, dot is npos and substr takes the whole remainder as the last part. An
        // empty part is refused, which rules out "127.0.0.".
        const std::string_view part = rest.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), is_ascii_digit))
            return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // "127.1" arrives here with one part and "127.0.0.0.1" with four; both are refused.
    return parts == 3;
}

Result<Endpoint, std::string> Endpoint::parse(std::string_view address) {
    const std::string_view trimmed = unicode::trim_utf8(address);
    if (trimmed.empty()) return fail(std::string(NO_SERVER_ADDRESS));
    if (trimmed.size() > MAX_ADDRESS_BYTES || has_space_or_control(trimmed))
        return fail(invalid_address(trimmed));

    Endpoint out;
    std::string_view rest;
    if (starts_with_ascii_case(trimmed, "https://")) {
        out.https = true;
        rest = trimmed.substr(8);
    } else if (starts_with_ascii_case(trimmed, "http://")) {
        out.https = false;
        rest = trimmed.substr(7);
    } else {
        return fail(invalid_address(trimmed));
    }
    // Refused before the split, so a user name, query or fragment cannot end up in the host or
    // path.
    if (rest.find_first_of("#?@\\") != std::string_view::npos)
        return fail(invalid_address(trimmed));

    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string path(slash == std::string_view::npos ? std::string_view() : rest.substr(slash));

    bool has_port = false;
    std::string_view port_text;
    // Brackets are handled apart because the colons inside them belong to the address; a port can
    // start only after the closing bracket.
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail(invalid_address(trimmed));
        const std::string_view inner = authority.substr(1, close - 1);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(),
                                          [](char c) { return is_hex_digit(c) || c == ':'; }))
            return fail(invalid_address(trimmed));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail(invalid_address(trimmed));
            has_port = true;
            port_text = after.substr(1);
        }
        out.host = "[" + ascii_lower(inner) + "]";
    } else {
        // Splits at the first colon. A second one lands in the port text and fails the digit
        // check.
        const std::size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
        if (host.empty() || host.front() == '-' || host.front() == '.' || host.back() == '-' ||
            !std::all_of(host.begin(), host.end(), [](char c) {
                return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.';
            }))
            return fail(invalid_address(trimmed));
        // Cannot become empty, since a host that begins with a dot was refused above.
        // "Server.Lan." ends as "server.lan".
        std::string_view cut = host;
        while (!cut.empty() && cut.back() == '.') cut.remove_suffix(1);
        out.host = ascii_lower(cut);
    }

    if (has_port) {
        if (port_text.empty() || !std::all_of(port_text.begin(), port_text.end(), is_ascii_digit))
            return fail(invalid_address(trimmed));
        std::uint32_t value = 0;
        for (char c : port_text) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so value is at most 65535 before the next multiplication
            // and cannot overflow however long the text is. Leading zeros are harmless: "00443"
            // gives 443.
            if (value > 65535) return fail(invalid_address(trimmed));
        }
        if (value == 0) return fail(invalid_address(trimmed));
        out.port = static_cast<std::uint16_t>(value);
    } else {
        out.port = out.https ? 443 : 80;
    }

    // Comes before the path checks, so an outside http address gets this sentence even if its path
    // is bad too.
    if (!out.https && !is_loopback_host(out.host)) return fail(std::string(HTTPS_ONLY));

    if (path.find("..") != std::string::npos || !std::all_of(path.begin(), path.end(), [](char c) {
            return is_ascii_letter(c) || is_ascii_digit(c) ||
                   std::string_view("-._~/%").find(c) != std::string_view::npos;
        }))
        return fail(invalid_address(trimmed));

    // The order matters: slashes go first so the suffixes can match, and the default comes last so
    // that "/chat", cut to nothing, also becomes "/v1".
    cut_trailing_slashes(path);
    cut_suffix(path, "/chat/completions", 16);
    cut_suffix(path, "/chat", 4);
    if (path.empty()) path = "/v1";
    out.path = std::move(path);
    return out;
}

std::string Endpoint::url(const Endpoint& endpoint) {
    return std::string(endpoint.https ? "https" : "http") + "://" + authority(endpoint) +
           endpoint.path;
}

// Leaves out the port only when it is the default of this endpoint's own scheme: http on 443 keeps
// ":443".
std::string Endpoint::authority(const Endpoint& endpoint) {
    const std::uint16_t default_port = endpoint.https ? 443 : 80;
    if (endpoint.port == default_port) return endpoint.host;
    return endpoint.host + ":" + std::to_string(endpoint.port);
}

}  // namespace mirtel
