// Fakes of the online seams for tests: a transport that records each request and
// plays scripted replies, and a credential store in memory whose writes can fail.
#pragma once

#include <deque>
#include <map>

#include "online/account.h"

namespace mirtel::online::testing {

// One scripted exchange. When `failure` is set, send returns it and uses neither `status` nor
// `pieces`.
struct ScriptedReply {
    std::uint32_t status = 200;
    std::vector<std::string> pieces;     // the body as the transport hands it over
    std::optional<std::string> failure;  // a Failed error instead of a reply
};

struct SentRequest {
    std::string method;
    HttpRequest request;
};

class FakeTransport : public HttpTransport {
  public:
    std::deque<ScriptedReply> script;
    std::vector<SentRequest> sent;
    // Adds up across sends and is raised before the callback runs, so the piece during which a
    // caller cancels is counted too.
    std::size_t pieces_delivered = 0;

    // The whole body goes as one piece, so even an empty body makes one callback. Push to `script`
    // directly for several pieces or none.
    void reply(std::uint32_t status, std::string body) {
        script.push_back({status, {std::move(body)}, std::nullopt});
    }
    void unreachable(std::string text = "lỗi mạng 12029") {
        script.push_back({0, {}, std::move(text)});
    }

    Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& request,
                                          const CancelToken& cancel,
                                          const BodyCallback& on_body) override {
        // Recorded before the script is looked at, so a request that then fails is kept too.
        sent.push_back({std::string(method), request});
        // A request beyond the end of the script fails like an unreachable host.
        if (script.empty()) return fail(HttpError::failed("lỗi mạng 12029"));
        ScriptedReply r = std::move(script.front());
        script.pop_front();
        if (r.failure) return fail(HttpError::failed(*r.failure));
        for (const std::string& piece : r.pieces) {
            if (cancel.cancelled()) return fail(HttpError::cancelled());
            ++pieces_delivered;
            on_body(r.status, piece);
        }
        // Catches a cancel made during the last piece, after which the check inside the loop does
        // not run again.
        if (cancel.cancelled()) return fail(HttpError::cancelled());
        return r.status;
    }
};

class FakeCredentials : public CredentialStore {
  public:
    std::map<std::string, StoredSecret, std::less<>> secrets;
    // Stays set after use: each write fails with this text and leaves `secrets` untouched until
    // the test clears it.
    std::optional<std::string> write_failure;

    std::optional<StoredSecret> read(std::string_view name) override {
        auto it = secrets.find(name);
        if (it == secrets.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> write(std::string_view name, std::string_view value,
                                     std::string_view comment) override {
        if (write_failure) return write_failure;
        secrets[std::string(name)] = {std::string(value), std::string(comment)};
        return std::nullopt;
    }
    void remove(std::string_view name) override {
        if (auto it = secrets.find(name); it != secrets.end()) secrets.erase(it);
    }
};

}  // namespace mirtel::online::testing
