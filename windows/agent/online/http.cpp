/*
 * Sends requests through blocking WinHTTP calls on the caller's thread. http_send passes on the
 * body under any status and lets plain http reach only this machine, while http_download accepts
 * https and status 200 alone and counts the bytes against a cap. Both open a session, a connection
 * and a request in that order, turn redirects off before sending, then alternate between asking
 * how much is available and reading it. The callbacks get views into a buffer that the next read
 * overwrites, so they must copy what they keep.
 */
#include "windows/agent/online/http.h"

#include "windows/agent/wide.h"

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <vector>

#include "core/unicode.h"
#include "online/http_rules.h"

namespace mirtel::online {

namespace {

// One owner per WinHTTP handle; closed request first, session last by declaration order.
class Internet {
  public:
    Internet() = default;
    explicit Internet(HINTERNET h) : h_(h) {}
    // The source is left null, so its destructor does not close the handle a second time.
    Internet(Internet&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Internet& operator=(Internet&& o) noexcept {
        // Without this test a self-move would close the handle and then store null.
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~Internet() { reset(); }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    void reset() {
        if (h_) WinHttpCloseHandle(h_);
        h_ = nullptr;
    }
    HINTERNET h_ = nullptr;
};

// Built at the first call and kept for the process; C++ makes that first construction safe between
// threads.
const std::wstring& user_agent() {
    static const std::wstring agent = wide("Mirtel/" MIRTEL_VERSION);
    return agent;
}

// To be called right after the failing call, before another system call can replace the thread's
// last error.
std::string last_network_error() { return network_error_text(GetLastError()); }

// Has to come before the send. A 3xx answer then arrives as a plain status, and neither the
// request nor its headers travel on to another address.
void no_redirects(HINTERNET request) {
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
}

// Resolves a "localhost" name once, so that plain http goes only to an address of
// this machine whatever the resolver says.
std::variant<PinnedHost, std::string> resolve_local(std::string_view host) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return network_error_text(GetLastError());
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    std::vector<ResolvedAddress> addresses;
    // A failed lookup leaves the vector empty, and there is then no list to free.
    if (GetAddrInfoW(wide(host).c_str(), nullptr, &hints, &list) == 0) {
        for (ADDRINFOW* a = list; a; a = a->ai_next) {
            if (a->ai_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
                addresses.push_back({{b, b + 4}});
            } else if (a->ai_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
                const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
                // An IPv6 address is 16 bytes in the same order: ::1 gives fifteen zeros and a 1.
                addresses.push_back({{b, b + 16}});
            }
        }
        FreeAddrInfoW(list);
    }
    WSACleanup();
    // No address reads as the name-resolution failure WinHTTP itself reports.
    return pin_local_name(addresses, ERROR_WINHTTP_NAME_NOT_RESOLVED);
}

}  // namespace

Result<std::uint32_t, HttpError> http_send(std::string_view method, const HttpRequest& request,
                                           const CancelToken& cancel, const BodyCallback& on_body) {
    const bool local = is_local_host(request.host);
    // Refused before a session exists, so nothing of the request leaves the machine.
    if (!request.https && !local) return fail(HttpError::failed(std::string(HTTP_ONLY_LOCAL)));

    std::string connect_host = request.host;
    std::vector<std::string> headers = request.headers;
    if (!request.https && is_local_name(request.host)) {
        auto pinned = resolve_local(request.host);
        if (auto* refusal = std::get_if<std::string>(&pinned))
            return fail(HttpError::failed(*refusal));
        // WinHTTP is given the address literal, so it does not look the name up again and reach
        // something other than what was checked.
        connect_host = std::get<PinnedHost>(pinned).literal;
        // With a literal to connect to, WinHTTP would put the address in the Host header; this one
        // keeps the name the caller asked for.
        headers.insert(headers.begin(), host_header(request.host, request.port, false));
    }

    // A local host is reached without a proxy, since to a proxy "this machine" would mean its own.
    // Other hosts follow the system's proxy settings.
    Internet session(
        WinHttpOpen(user_agent().c_str(),
                    local ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(HttpError::failed(last_network_error()));
    // Milliseconds for resolving, connecting, sending and receiving. The last is the longest, 60
    // s, for servers slow to answer.
    WinHttpSetTimeouts(session.get(), 10000, 10000, 30000, 60000);
    Internet connection(WinHttpConnect(session.get(), wide(connect_host).c_str(), request.port, 0));
    if (!connection) return fail(HttpError::failed(last_network_error()));
    Internet req(WinHttpOpenRequest(
        connection.get(), wide(method).c_str(), wide(request.path).c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, request.https ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return fail(HttpError::failed(last_network_error()));
    no_redirects(req.get());

    std::string joined;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The break goes between headers and not after the last: "A: 1" and "B: 2" become "A:
        // 1\r\nB: 2".
        if (i) joined += "\r\n";
        joined += headers[i];
    }
    const std::wstring header_block = wide(joined);
    const DWORD body_size = static_cast<DWORD>(request.body.size());
    // The whole body goes with the send, so its length is given twice, as the part sent now and as
    // the total. The response can be asked for only after the send has succeeded.
    if (!WinHttpSendRequest(
            req.get(), header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
            static_cast<DWORD>(header_block.size()),
            body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA, body_size,
            body_size, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr))
        return fail(HttpError::failed(last_network_error()));

    // The number flag makes WinHTTP write a DWORD such as 404 instead of text, so the size is that
    // of the integer in bytes.
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(HttpError::failed(last_network_error()));

    // Read what is there, never more: a read asking for a whole buffer waits for it
    // to fill in some WinHTTP versions, which would stop the stream and the cancel.
    std::vector<char> buffer(16384);
    for (;;) {
        // Looked at before each piece, so a cancel during the callback stops the request before
        // the next wait.
        if (cancel.cancelled()) return fail(HttpError::cancelled());
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.get(), &available))
            return fail(HttpError::failed(last_network_error()));
        // Nothing available means the body has ended. An empty body therefore returns its status
        // without a single callback.
        if (available == 0) return static_cast<std::uint32_t>(status);
        DWORD read = 0;
        // At most one buffer a turn: 40000 waiting bytes can take three reads, of 16384, 16384 and
        // 7232.
        if (!WinHttpReadData(req.get(), buffer.data(),
                             std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &read))
            return fail(HttpError::failed(last_network_error()));
        if (read == 0) return static_cast<std::uint32_t>(status);
        // The status comes with each piece so that the receiver can tell an error body from a good
        // one. Pieces end anywhere, even inside a UTF-8 character.
        on_body(static_cast<std::uint32_t>(status), std::string_view(buffer.data(), read));
    }
}

Result<std::uint64_t, std::string> http_download(std::string_view address, std::uint64_t cap,
                                                 const DownloadCallback& on_piece) {
    std::wstring url = wide(address);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks for a pointer into `url` instead of a copy. `url`
    // must therefore outlive `parts`, and each part is read with its length because no NUL follows
    // it.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return fail(std::string(DOWNLOAD_BAD_ADDRESS));
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail(std::string(DOWNLOAD_HTTPS_ONLY));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query is a separate part: "/a/b.exe" and "?x=1" are joined again, or the server would
    // get the path without its query.
    if (parts.dwExtraInfoLength) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Internet session(WinHttpOpen(user_agent().c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(last_network_error());
    WinHttpSetTimeouts(session.get(), 10000, 10000, 15000, 30000);
    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(last_network_error());
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE));
    if (!req) return fail(last_network_error());
    no_redirects(req.get());
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr))
        return fail(last_network_error());
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(last_network_error());
    // Any other status fails before the first piece, so an error page is never delivered as the
    // file.
    if (status != 200) return fail(status_text(status));

    std::vector<char> buffer(65536);
    // 64 bits wide, so that a body over 4 GB does not wrap the count.
    std::uint64_t total = 0;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.get(), &available)) return fail(last_network_error());
        if (available == 0) return total;
        DWORD read = 0;
        if (!WinHttpReadData(req.get(), buffer.data(),
                             std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &read))
            return fail(last_network_error());
        if (read == 0) return total;
        // Counted before it is delivered, so the piece that breaks the cap is withheld: with a cap
        // of 100000, a second piece of 65536 makes 131072 and fails. Earlier pieces have already
        // gone out, so the receiver must discard them on failure.
        total += read;
        if (!download_piece_allowed(total, cap)) return fail(std::string(DOWNLOAD_TOO_LARGE));
        // Text returned by the receiver stops the download and becomes its error; no text means go
        // on.
        if (auto refused = on_piece(std::string_view(buffer.data(), read)))
            return fail(std::move(*refused));
    }
}

}  // namespace mirtel::online
