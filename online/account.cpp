/*
 * Talks to the account server for sign-in, sign-out, the account view and problem reports, and
 * turns each outcome into a JSON value or a text for the user. Commands that call the server first
 * resolve the setting to an endpoint, then send through one shared request function that sorts
 * failures into network errors and server refusals. The stored token is the state they share:
 * verifying writes it with its issuer's URL, and later calls send it only to that issuer. Sign-out
 * removes it, and so does a view the server answers with "signed_out".
 */
#include "online/account.h"

#include "core/unicode.h"
#include "jsonread/reader.h"
#include "online/http_rules.h"

namespace mirtel::online {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

std::string trimmed(std::string_view text) { return std::string(unicode::trim_utf8(text)); }

AccountError network(std::string text) { return {AccountError::Network{std::move(text)}}; }

// Runs a command body; an exception stands for a task that ended abnormally.
template <class F>
Reply guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        // The exception's own text is dropped; the caller gets this fixed text as an ordinary
        // failure. Throws from the services' callbacks inside the body end here too.
        return fail(std::string(TASK_PANICKED));
    }
}

}  // namespace

Result<AccountServer, std::string> account_endpoint(std::string_view server_setting) {
    std::string address = trimmed(server_setting);
    if (address.empty()) address = BUILT_IN_ACCOUNT_SERVER;
    auto endpoint = Endpoint::parse(address);
    if (!endpoint.ok()) return fail(std::move(endpoint).error());
    // The label has to be made before the next line moves the endpoint away.
    std::string label = Endpoint::authority(endpoint.value());
    return AccountServer{std::move(endpoint).value(), std::move(label)};
}

// Sends one request and sorts the outcome: no reply, or a body that is not readable JSON, is a
// Network error; a 2xx status yields the parsed body; any other status is a Server error. The body
// is parsed before the status is looked at, so even a 2xx reply needs a JSON body.
Result<nlohmann::ordered_json, AccountError> account_request(
    HttpTransport& transport, const Endpoint& endpoint, std::string_view method,
    std::string_view path, const std::optional<std::string>& token,
    const std::optional<nlohmann::json>& body) {
    HttpRequest request;
    request.host = endpoint.host;
    request.port = endpoint.port;
    request.https = endpoint.https;
    // The endpoint's own path is a prefix: "/v1" and "/account" give "/v1/account".
    request.path = endpoint.path + std::string(path);
    request.headers.push_back("Accept: application/json");
    if (body) request.headers.push_back("Content-Type: application/json");
    if (token) request.headers.push_back("Authorization: Bearer " + *token);
    // User text may hold invalid UTF-8, on which a plain dump throws; with replace, the bad bytes
    // become U+FFFD and the request still goes out.
    if (body) request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);

    auto reply = http_call(transport, method, request);
    if (!reply.ok()) return fail(network(std::move(reply).error().text));
    const std::uint32_t status = reply->status;
    Ordered value = parse_json<Ordered>(reply->body);
    if (value.is_discarded()) return fail(network(status_text(status) + " không đọc được"));
    if (status >= 200 && status <= 299) return value;

    AccountError::Server refusal;
    // These defaults stand unless the reply is an object with string fields of those names. A 500
    // with the body [] gives the code "error" and a message containing 500.
    refusal.code = "error";
    refusal.message = "Máy chủ Mirtel báo lỗi " + std::to_string(status) + ".";
    if (value.is_object()) {
        if (auto it = value.find("error"); it != value.end() && it->is_string())
            refusal.code = it->get<std::string>();
        if (auto it = value.find("message"); it != value.end() && it->is_string())
            refusal.message = it->get<std::string>();
    }
    // Moved last, because the code and message above are read out of it.
    refusal.body = std::move(value);
    return fail(AccountError{std::move(refusal)});
}

// The label appears just in the network text; a server's message is passed on unchanged.
std::string account_error_text(const AccountError& error, std::string_view label) {
    if (const auto* n = std::get_if<AccountError::Network>(&error.kind))
        return "Không kết nối được tới máy chủ Mirtel (" + std::string(label) + "): " + n->text +
               ". Kiểm tra mạng rồi thử lại.";
    return std::get<AccountError::Server>(error.kind).message;
}

namespace {

// The comment must match the URL text exactly. account_verify stores that same form, so a change
// in how Endpoint::url writes an address makes tokens already stored look foreign.
bool issued_by(const StoredSecret& secret, const Endpoint& endpoint) {
    if (!secret.comment.empty()) return secret.comment == Endpoint::url(endpoint);
    auto built_in = Endpoint::parse(BUILT_IN_ACCOUNT_SERVER);
    return built_in.ok() && built_in.value() == endpoint;
}

// Compares parsed endpoints, so typing the built-in address into the setting counts the same as
// leaving it blank.
bool is_built_in(const Endpoint& endpoint) {
    auto built_in = Endpoint::parse(BUILT_IN_ACCOUNT_SERVER);
    return built_in.ok() && built_in.value() == endpoint;
}

}  // namespace

std::optional<std::string> token_for(CredentialStore& store, const Endpoint& endpoint) {
    auto secret = store.read(ACCOUNT_TOKEN);
    // A missing token and one from another server look alike to the caller. account_logout needs
    // to tell them apart and therefore reads the store itself.
    if (!secret || !issued_by(*secret, endpoint)) return std::nullopt;
    return std::move(secret->value);
}

// Endpoint and token come from a single reading of the setting, so the pair returned belongs
// together even if the setting changes meanwhile.
Result<CloudAccount, std::string> cloud_account(AccountServices& s) {
    auto server = account_endpoint(s.server_setting());
    if (!server.ok()) return fail(std::move(server).error());
    auto token = token_for(*s.credentials, server->endpoint);
    if (!token) return fail(std::string(CLOUD_SIGN_IN));
    return CloudAccount{server->endpoint, std::move(*token)};
}

Reply account_start(AccountServices& s, std::string_view email) {
    return guarded([&]() -> Reply {
        auto server = account_endpoint(s.server_setting());
        if (!server.ok()) return fail(std::move(server).error());
        auto reply = account_request(*s.transport, server->endpoint, "POST", "/auth/start",
                                     std::nullopt, Json{{"email", std::string(email)}});
        if (!reply.ok()) return fail(account_error_text(reply.error(), server->label));
        // The body of a successful reply is not used; null just means the request was accepted.
        return Ordered(nullptr);
    });
}

Reply account_verify(AccountServices& s, std::string_view email, std::string_view code) {
    return guarded([&]() -> Reply {
        auto server = account_endpoint(s.server_setting());
        if (!server.ok()) return fail(std::move(server).error());
        // The fallback name covers both an unset callback and one that returns nothing.
        const std::string device =
            s.computer_name ? s.computer_name().value_or("Máy tính") : "Máy tính";
        const Json body{
            {"code", std::string(code)}, {"device_name", device}, {"email", std::string(email)}};
        auto reply = account_request(*s.transport, server->endpoint, "POST", "/auth/verify",
                                     std::nullopt, body);
        if (!reply.ok()) return fail(account_error_text(reply.error(), server->label));
        const Ordered& value = reply.value();
        const auto token = value.is_object() ? value.find("token") : value.end();
        // The order matters: the iterator is dereferenced only once it is known not to be the end.
        if (!value.is_object() || token == value.end() || !token->is_string())
            return fail(std::string("Máy chủ không gửi token."));
        // The issuer goes with the token, so it is only ever sent back to it.
        if (auto refused = s.credentials->write(ACCOUNT_TOKEN, token->get<std::string>(),
                                                Endpoint::url(server->endpoint)))
            return fail(std::move(*refused));
        // Reached only after the store took the token. The reply carries just the flag, so the
        // token does not travel on to the caller.
        return Ordered{{"signed_in", true}};
    });
}

Reply account_logout(AccountServices& s) {
    return guarded([&]() -> Reply {
        auto server = account_endpoint(s.server_setting());
        if (!server.ok()) return fail(std::move(server).error());
        auto stored = s.credentials->read(ACCOUNT_TOKEN);
        // Signing out with nothing stored succeeds without contacting a server, so repeating it
        // does no harm.
        if (!stored) return Ordered(nullptr);
        // A token issued by another server (account.server changed since the sign-in) is
        // not sent here, but the user is signed out on this computer all the same.
        if (!issued_by(*stored, server->endpoint)) {
            s.credentials->remove(ACCOUNT_TOKEN);
            return Ordered(nullptr);
        }
        auto reply = account_request(*s.transport, server->endpoint, "POST", "/auth/logout",
                                     std::move(stored->value), std::nullopt);
        // Removed before the reply is examined, so a refusal or an unreachable server still leaves
        // the user signed out here.
        s.credentials->remove(ACCOUNT_TOKEN);
        if (reply.ok()) return Ordered(nullptr);
        // A failed server call is still a successful command: the value is a notice to show, where
        // a full sign-out gives null.
        return Ordered("Đã đăng xuất trên máy này, nhưng " +
                       unicode::to_lower_utf8(account_error_text(reply.error(), server->label)));
    });
}

Reply account_view(AccountServices& s) {
    return guarded([&]() -> Reply {
        // All four fields are present in every view, with null where there is no account or no
        // problem.
        auto view = [](std::string server, bool signed_in, Ordered account, Ordered problem) {
            return Ordered{{"server", std::move(server)},
                           {"signed_in", signed_in},
                           {"account", std::move(account)},
                           {"problem", std::move(problem)}};
        };
        auto server = account_endpoint(s.server_setting());
        // A setting that does not parse is reported in the problem field, and the command itself
        // succeeds.
        if (!server.ok())
            return view("", false, nullptr,
                        "Địa chỉ máy chủ Mirtel không hợp lệ: " + server.error());
        const std::string shown = is_built_in(server->endpoint) ? "" : server->label;
        auto token = token_for(*s.credentials, server->endpoint);
        // Being signed out is a normal state, so no problem is given. A token issued by another
        // server ends here too, and stays stored.
        if (!token) return view(shown, false, nullptr, nullptr);
        auto reply =
            account_request(*s.transport, server->endpoint, "GET", "/account", token, std::nullopt);
        if (reply.ok()) return view(shown, true, std::move(reply).value(), nullptr);
        const auto* refusal = std::get_if<AccountError::Server>(&reply.error().kind);
        // Only this refusal code drops the token. After a network failure or another refusal the
        // view keeps signed_in true and describes the problem, so an outage does not sign the user
        // out.
        if (refusal && refusal->code == "signed_out") {
            s.credentials->remove(ACCOUNT_TOKEN);
            return view(shown, false, nullptr, refusal->message);
        }
        return view(shown, true, nullptr, account_error_text(reply.error(), server->label));
    });
}

Reply feedback_info(AccountServices& s) {
    return Ordered{{"version", s.version},
                   {"windows", s.windows_version ? s.windows_version() : std::string()}};
}

bool is_reply_address(std::string_view contact) {
    // Decoded to code points first, so that white space outside ASCII is found as well.
    const auto chars = unicode::decode_utf8_lossy(contact);
    for (char32_t c : chars)
        if (unicode::is_white_space(c)) return false;
    const std::size_t at = contact.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = contact.substr(at + 1);
    // The domain needs a dot with something on both sides: "b.c" passes, while "b", ".c" and "b."
    // do not.
    return domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
           !domain.ends_with('.');
}

Reply send_feedback(AccountServices& s, std::string_view text, std::string_view contact) {
    return guarded([&]() -> Reply {
        const std::string windows = s.windows_version ? s.windows_version() : std::string();
        const std::string report = trimmed(text);
        if (report.empty()) return fail(std::string("Hãy viết lỗi bạn gặp."));
        // The limit counts code points, not bytes: 4000 letters of three bytes each pass although
        // they take 12,000 bytes. Exactly 4000 is accepted.
        if (unicode::decode_utf8_lossy(report).size() > REPORT_LIMIT)
            return fail("Báo lỗi dài quá " + std::to_string(REPORT_LIMIT) + " ký tự.");
        const std::string reply_to = trimmed(contact);
        // The contact is optional; blank input skips the check and is sent as an empty string.
        if (!reply_to.empty() && !is_reply_address(reply_to))
            return fail(std::string("Địa chỉ email để trả lời không hợp lệ."));
        const Json body{
            {"contact", reply_to}, {"text", report}, {"version", s.version}, {"windows", windows}};
        auto server = account_endpoint(s.server_setting());
        if (!server.ok()) return fail(std::move(server).error());
        // No token is no obstacle: the report then goes out without an Authorization header.
        auto token = token_for(*s.credentials, server->endpoint);
        auto reply =
            account_request(*s.transport, server->endpoint, "POST", "/feedback", token, body);
        if (!reply.ok()) return fail(account_error_text(reply.error(), server->label));
        const Ordered& value = reply.value();
        if (value.is_object()) {
            if (auto id = value.find("id"); id != value.end() && id->is_number_unsigned())
                return Ordered(id->get<std::uint64_t>());
        }
        // Zero means the report was accepted but the reply held no usable id, for instance a
        // string or a negative number.
        return Ordered(0u);
    });
}

}  // namespace mirtel::online
