// The records every HTTP exchange of the agent is made from, and the seam the online
// services, the AI core and the AI popup send through. The client itself (WinHTTP)
// lives with the Windows agent and implements HttpTransport; the portable side and
// its tests only see this header.
//
// Rules every transport keeps: plain http only to this machine,
// redirects are never followed (a 3xx reaches the caller like any status), nothing
// is retried, and the cancel flag is read before every read of the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirtel {

struct HttpRequest {
    std::string host;                  // as sent; an IPv6 literal keeps its brackets
    std::string path;                  // begins with "/", may carry a query
    std::vector<std::string> headers;  // whole lines "Name: value", in sending order
    std::string body;                  // empty: no body
    std::uint16_t port = 443;
    bool https = true;

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpReply {
    std::uint32_t status = 0;
    std::string body;
};

struct HttpError {
    enum class Kind : std::uint8_t { Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string text;  // the user's sentence when Failed

    static HttpError cancelled() { return {Kind::Cancelled, {}}; }
    static HttpError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// Asks one request to stop. Copies share the flag; it is never reset, so every
// request gets a new token.
class CancelToken {
  public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Receives the status (the same on every call of one exchange) and one piece of
// the body, 1 to 16384 bytes.
using BodyCallback = std::function<void(std::uint32_t status, std::string_view bytes)>;

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // Sends the request and hands every piece of the reply body to `on_body`,
    // whatever the status. Blocking; not on the hook thread.
    virtual Result<std::uint32_t, HttpError> send(std::string_view method,
                                                  const HttpRequest& request,
                                                  const CancelToken& cancel,
                                                  const BodyCallback& on_body) = 0;
};

}  // namespace mirtel
