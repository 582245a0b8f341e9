// The agent's one road onto the network, on WinHTTP: plain http only to this
// machine, redirects never followed, replies streamed in pieces with the cancel flag
// read before each read, downloads capped. Blocking: never on the UI or hook thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "online/transport.h"

namespace mirtel::online {

// One request; every piece of the reply body (1 to 16384 bytes) goes to `on_body`
// whatever the status. The result is the status, `Cancelled` or `Failed` with the
// user's text.
Result<std::uint32_t, HttpError> http_send(std::string_view method, const HttpRequest& request,
                                           const CancelToken& cancel, const BodyCallback& on_body);

// A GET of an https address with 64 KiB pieces handed to `on_piece`, which may
// refuse one with its own text; a body past `cap` bytes is refused before the piece
// that crosses it is handed over. The result is the number of bytes received.
using DownloadCallback = std::function<std::optional<std::string>(std::string_view piece)>;
Result<std::uint64_t, std::string> http_download(std::string_view address, std::uint64_t cap,
                                                 const DownloadCallback& on_piece);

// The transport the AI core and the account client send through.
class WinHttpTransport final : public HttpTransport {
  public:
    Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& request,
                                          const CancelToken& cancel,
                                          const BodyCallback& on_body) override {
        return http_send(method, request, cancel, on_body);
    }
};

}  // namespace mirtel::online
