/*
 * Decides which hosts count as this machine and how a call's reply is gathered. A host is matched
 * by its text alone; for a localhost name the resolved addresses are judged as well, so that the
 * connection can go to a checked literal while the Host header still carries the name. A call
 * feeds the transport's pieces to a collector that can cancel the exchange, and the collector's
 * verdict outranks the transport's result.
 */
#include "online/http_rules.h"

#include <charconv>

namespace mirtel::online {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Expects text already in lower case. The length test refuses a bare ".localhost", which is 10
// characters long with no label before the dot.
bool is_localhost_name(const std::string& lower) {
    return lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost"));
}

bool is_loopback(const ResolvedAddress& a) {
    if (a.bytes.size() == 4) return a.bytes[0] == 127;
    if (a.bytes.size() == 16) {
        // Only ::1 passes: 15 zero bytes, then a 1. An IPv4 loopback address mapped into IPv6 is
        // refused, as its bytes 10 and 11 are 0xFF.
        for (int i = 0; i < 15; ++i)
            if (a.bytes[i] != 0) return false;
        return a.bytes[15] == 1;
    }
    return false;
}

}  // namespace

std::string network_error_text(std::uint32_t last_error) {
    // An HRESULT made from a Win32 error carries the code in its low 16 bits: 0x80072EFD gives
    // 0x2EFD, which is 12029.
    return "lỗi mạng " + std::to_string(last_error & 0xFFFF);
}

std::string status_text(std::uint32_t status) { return "máy chủ trả mã " + std::to_string(status); }

bool is_local_host(std::string_view host) {
    const std::string h = ascii_lower(host);
    if (is_localhost_name(h) || h == "[::1]") return true;
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = h.find('.', start);
        const std::string_view part = std::string_view(h).substr(
            start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A number too big for `unsigned` is refused through `ec`, one such as 256 by the range
        // test.
        if (ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_local_name(std::string_view host) { return is_localhost_name(ascii_lower(host)); }

std::variant<PinnedHost, std::string> pin_local_name(const std::vector<ResolvedAddress>& addresses,
                                                     std::uint32_t no_address_error) {
    if (addresses.empty()) return network_error_text(no_address_error);
    for (const ResolvedAddress& a : addresses)
        if (!is_loopback(a)) return std::string(HTTP_ONLY_LOCAL);
    const ResolvedAddress& first = addresses.front();
    if (first.bytes.size() == 4) {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            if (i) out += '.';
            out += std::to_string(first.bytes[i]);
        }
        return PinnedHost{out};
    }
    return PinnedHost{"[::1]"};
}

std::string host_header(std::string_view host, std::uint16_t port, bool https) {
    std::string out = "Host: ";
    out += host;
    if (port != (https ? 443 : 80)) out += ":" + std::to_string(port);
    return out;
}

void BodyCollector::add(std::string_view piece) {
    if (body_.size() + piece.size() > CALL_BODY_CAP) {
        too_large_ = true;
        return;
    }
    body_.append(piece);
}

Result<HttpReply, HttpError> http_call(HttpTransport& transport, std::string_view method,
                                       const HttpRequest& request) {
    // The collector's own flag: a body past the cap stops the exchange at the next
    // read instead of reading an endless reply for ever.
    BodyCollector collector;
    const CancelToken stop;
    auto status = transport.send(method, request, stop, [&](std::uint32_t, std::string_view piece) {
        collector.add(piece);
        if (collector.too_large()) stop.cancel();
    });
    // Tested before `status`: after the cancel above the transport may report a cancelled
    // exchange, which would hide the size error. It also refuses a body whose very last piece
    // crossed the cap.
    if (collector.too_large()) return fail(HttpError::failed(std::string(REPLY_TOO_LARGE)));
    if (!status.ok()) return fail(std::move(status).error());
    return HttpReply{status.value(), collector.take()};
}

}  // namespace mirtel::online
