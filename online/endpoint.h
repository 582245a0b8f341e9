// Server addresses typed by the user (the account server, a custom AI server):
// parsed strictly into an Endpoint or refused with the user's sentence. Pure.
//
// Accepted: http(s)://host[:port][/path] with no user name, query or fragment; plain
// http only for this machine. A path ending in /chat/completions or /chat is cut
// back to its base; no path means /v1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirtel {

struct Endpoint {
    std::string host;  // lower case; an IPv6 literal keeps its brackets
    std::string path;  // begins with "/", never ends with "/"
    std::uint16_t port = 443;
    bool https = true;

    static Result<Endpoint, std::string> parse(std::string_view address);
    // "https://host[:port]/path"
    static std::string url(const Endpoint& endpoint);
    // The host, with ":port" unless the port is the scheme's default.
    static std::string authority(const Endpoint& endpoint);

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

inline constexpr std::string_view NO_SERVER_ADDRESS =
    "Chưa có địa chỉ máy chủ: nhập trong Cài đặt → AI.";
inline constexpr std::string_view HTTPS_ONLY =
    "Chỉ dùng https cho máy chủ ngoài (đoạn chữ không được gửi đi không mã hóa). http chỉ "
    "dùng được cho máy chủ chạy trên chính máy này (localhost).";

// Whether the host names this machine: localhost, *.localhost, [::1], or "127."
// followed by three dot-separated runs of one to three digits (values unchecked).
bool is_loopback_host(std::string_view host);

}  // namespace mirtel
