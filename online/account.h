// The account server client and the commands of the settings page's Account tab
// and report form, over seams (configuration, credential store, transport) so that
// they run natively in tests and on WinHTTP and the Credential Manager in the agent.
//
// Blocking: run on a task thread, never on the UI thread or the hook thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "online/endpoint.h"
#include "online/transport.h"

namespace mirtel::online {

// The maker's account server (https, no path: requests go under /v1).
inline constexpr std::string_view BUILT_IN_ACCOUNT_SERVER = "https://account.mirtel.vn";
inline constexpr std::string_view ACCOUNT_TOKEN = "account/token";
inline constexpr std::string_view TASK_PANICKED = "account task panicked";

// One secret as the credential store holds it. `comment` names the server the
// token was issued by (its Endpoint::url); empty means the built-in server.
struct StoredSecret {
    std::string value;
    std::string comment;
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual std::optional<StoredSecret> read(std::string_view name) = 0;
    // Nothing, or "Không lưu được khóa vào Windows: {}".
    virtual std::optional<std::string> write(std::string_view name, std::string_view value,
                                             std::string_view comment) = 0;
    virtual void remove(std::string_view name) = 0;
};

struct AccountError {
    struct Network {
        std::string text;
    };
    struct Server {
        std::string code;
        std::string message;
        nlohmann::ordered_json body;  // the whole reply, as sent
    };
    std::variant<Network, Server> kind;
};

struct AccountServer {
    Endpoint endpoint;
    std::string label;  // Endpoint::authority
};

// `account.server` trimmed, or the built-in address when blank; the parser's text
// when it does not parse.
Result<AccountServer, std::string> account_endpoint(std::string_view server_setting);

Result<nlohmann::ordered_json, AccountError> account_request(
    HttpTransport& transport, const Endpoint& endpoint, std::string_view method,
    std::string_view path, const std::optional<std::string>& token,
    const std::optional<nlohmann::json>& body);

std::string account_error_text(const AccountError& error, std::string_view label);

// The stored account token, only when it was issued by `endpoint`: a token from
// another server is never sent to this one (sign-out still deletes it).
std::optional<std::string> token_for(CredentialStore& store, const Endpoint& endpoint);

// What the account commands reach the world through.
struct AccountServices {
    std::function<std::string()> server_setting;  // the effective `account.server`, read afresh
    CredentialStore* credentials = nullptr;
    HttpTransport* transport = nullptr;
    std::function<std::optional<std::string>()> computer_name;  // COMPUTERNAME, when set and valid
    std::function<std::string()> windows_version;
    std::string version;  // the program's version text
};

struct CloudAccount {
    Endpoint endpoint;
    std::string token;
};
inline constexpr std::string_view CLOUD_SIGN_IN =
    "Mirtel Cloud cần tài khoản Mirtel: đăng nhập ở Cài đặt → Tài khoản.";
Result<CloudAccount, std::string> cloud_account(AccountServices& services);

// The commands: the reply value, or the rejection text.
using Reply = Result<nlohmann::ordered_json, std::string>;
Reply account_start(AccountServices& services, std::string_view email);
Reply account_verify(AccountServices& services, std::string_view email, std::string_view code);
Reply account_logout(AccountServices& services);
Reply account_view(AccountServices& services);
Reply feedback_info(AccountServices& services);
Reply send_feedback(AccountServices& services, std::string_view text, std::string_view contact);

inline constexpr std::size_t REPORT_LIMIT = 4000;
bool is_reply_address(std::string_view contact);

}  // namespace mirtel::online
