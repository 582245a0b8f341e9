// The HTTP client's own decisions, apart from WinHTTP: which hosts plain http may
// reach, how a "localhost" name is pinned to a loopback address, the body caps of
// `http_call` and `http_download`. Pure; the Windows client applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "online/transport.h"

namespace mirtel::online {

inline constexpr std::string_view HTTP_ONLY_LOCAL = "chỉ gửi http tới máy này";
inline constexpr std::string_view REPLY_TOO_LARGE = "câu trả lời quá lớn";
inline constexpr std::string_view DOWNLOAD_TOO_LARGE = "dữ liệu tải về quá lớn";
inline constexpr std::string_view DOWNLOAD_HTTPS_ONLY = "chỉ nhận địa chỉ https";
inline constexpr std::string_view DOWNLOAD_BAD_ADDRESS = "địa chỉ không hợp lệ";
inline constexpr std::size_t CALL_BODY_CAP = 1048576;

// "lỗi mạng {}" with the failing call's last error, low 16 bits.
std::string network_error_text(std::uint32_t last_error);
// "máy chủ trả mã {}"
std::string status_text(std::uint32_t status);

// localhost, *.localhost, [::1], or 127.a.b.c with three parts of at most 255.
bool is_local_host(std::string_view host);
// A name resolved by the system, rather than taken on trust: "localhost" and
// "*.localhost" (any case). Literals need no resolving.
bool is_local_name(std::string_view host);

// One address the system gave for a name: IPv4 as 4 bytes, IPv6 as 16.
struct ResolvedAddress {
    std::vector<std::uint8_t> bytes;
};

// For plain http to a local name: the address literal to connect to ("127.0.0.1",
// "[::1]"), or the refusal text when any address is not loopback or none came back.
struct PinnedHost {
    std::string literal;
};
std::variant<PinnedHost, std::string> pin_local_name(const std::vector<ResolvedAddress>& addresses,
                                                     std::uint32_t no_address_error);

// The Host header sent when the connection goes to a pinned literal.
std::string host_header(std::string_view host, std::uint16_t port, bool https);

// Collects a whole body up to CALL_BODY_CAP; a piece that would pass it is dropped
// and marks the reply too large.
class BodyCollector {
  public:
    void add(std::string_view piece);
    bool too_large() const { return too_large_; }
    std::string take() { return std::move(body_); }

  private:
    std::string body_;
    bool too_large_ = false;
};

// `http_call`: http_send with a collector. A body past the cap ends the exchange at
// the next read with "câu trả lời quá lớn"; an error of the transport is passed on.
Result<HttpReply, HttpError> http_call(HttpTransport& transport, std::string_view method,
                                       const HttpRequest& request);

// The download cap: whether a piece bringing the total to `total_after` may go to
// the caller (a piece that crosses the cap never does).
inline bool download_piece_allowed(std::uint64_t total_after, std::uint64_t cap) {
    return total_after <= cap;
}

}  // namespace mirtel::online
