// Before selected text leaves the machine: the checks (source chosen, consent for
// that very destination, key or account present) and one ready request in the wire
// format of the chosen source. Nothing here touches the network; every failure is
// the user's sentence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks.h"
#include "config/config.h"
#include "online/endpoint.h"
#include "online/transport.h"
#include "platform/result.h"

namespace mirtel {

// The credential store, read by name ("ai/" + provider name). Not on the hook thread.
class CredentialReader {
  public:
    virtual ~CredentialReader() = default;
    virtual std::optional<std::string> read(std::string_view name) const = 0;
};

// Where the signed-in account's AI runs go.
struct CloudTarget {
    Endpoint endpoint;
    std::string token;
};

// The account client: the account server and the stored token, or the sentence
// saying why there is none (not signed in, bad address ...).
class CloudAccount {
  public:
    virtual ~CloudAccount() = default;
    virtual Result<CloudTarget, std::string> cloud_account() const = 0;
};

struct AiServices {
    const CredentialReader& credentials;
    const CloudAccount& account;
};

// The three vendors' public API hosts and the pages where a user gets a key.
struct Vendor {
    Provider provider;
    std::string_view host;
    std::string_view key_page;
};
inline constexpr std::array<Vendor, 3> VENDORS{{
    {Provider::Anthropic, "api.anthropic.com", "https://console.anthropic.com/settings/keys"},
    {Provider::OpenAI, "api.openai.com", "https://platform.openai.com/api-keys"},
    {Provider::Gemini, "generativelanguage.googleapis.com", "https://aistudio.google.com/apikey"},
}};
// Nothing for the cloud and the custom server.
const Vendor* vendor(Provider provider);
// A request to the public API host of one of the three vendors (port 443, https).
HttpRequest vendor_request(Provider provider, std::string path, std::vector<std::string> headers,
                           std::string body);

// Sent with every Anthropic request. Whether the service still accepts this
// version, "output_config" and "thinking" cannot be checked here: kept as names.
inline constexpr std::string_view ANTHROPIC_VERSION = "2026-10-21";
inline constexpr std::uint32_t MAX_OUTPUT_TOKENS = 8192;
inline constexpr std::uint32_t CLOUD_PROMPT_VERSION = 11;
inline constexpr std::size_t MAX_KEY_BYTES = 400;
inline constexpr std::size_t MAX_TOKEN_BYTES = 4096;
inline constexpr std::size_t MAX_MODEL_BYTES = 200;

inline constexpr std::string_view NO_PROVIDER_CHOSEN = "Chưa chọn nguồn AI trong Cài đặt → AI.";
inline constexpr std::string_view NO_CONSENT =
    "Chưa cho phép gửi đoạn chữ tới AI. Bấm vào đây để bật.";
inline constexpr std::string_view NO_TASK_NOR_REQUEST = "Chọn một tác vụ hoặc gõ yêu cầu.";
inline constexpr std::string_view NO_MODEL =
    "Chưa có tên model: nhập tên model trong Cài đặt → AI.";
inline constexpr std::string_view BAD_KEY =
    "Khóa API không hợp lệ: nhập lại khóa trong Cài đặt → AI.";
inline constexpr std::string_view NO_VALID_KEY =
    "Chưa có khóa API hợp lệ: nhập khóa trong Cài đặt → AI.";
inline constexpr std::string_view BAD_ACCOUNT_TOKEN =
    "Mirtel Cloud cần tài khoản Mirtel: đăng nhập ở Cài đặt → Tài khoản.";

// The credential name of a provider's API key.
std::string key_credential_name(Provider provider);

// Whether a trimmed key or token may go into a header line: no character up to
// U+0020, none of U+007F to U+009F, no other white space, at most `max_bytes`.
bool is_header_safe_secret(std::string_view secret, std::size_t max_bytes);

struct Preflight {
    Provider provider;
    std::string system_prompt;
};
Result<Preflight, std::string> preflight(const AiServices& services, const Config& config,
                                         std::optional<TaskKind> task,
                                         std::optional<std::string_view> request);

struct BuiltRequest {
    HttpRequest request;
    Provider provider;
};
// Callers pass none for a request that is blank after trimming.
Result<BuiltRequest, std::string> build_request(const AiServices& services, const Config& config,
                                                std::optional<TaskKind> task,
                                                std::optional<std::string_view> request,
                                                std::string_view selected_text);

// The model configured for a provider; empty for the cloud, which names none.
std::string_view model_of(const Ai& ai, Provider provider);

// Anthropic, OpenAI, Gemini and the custom server.
Result<HttpRequest, std::string> provider_request(Provider provider, std::string_view model,
                                                  std::optional<std::string_view> key,
                                                  std::string_view custom_url,
                                                  std::string_view system_prompt,
                                                  std::string_view user_message);

HttpRequest cloud_request(const Endpoint& endpoint, std::string_view token,
                          std::optional<std::string_view> task_name, std::string_view text,
                          std::optional<std::string_view> request, std::string_view translate_to);

Result<HttpRequest, std::string> compose_request(Provider provider, std::string_view model,
                                                 std::optional<std::string_view> key,
                                                 std::string_view custom_url,
                                                 std::string_view request);

std::string chat_body(std::string_view model, std::string_view system_prompt,
                      std::string_view user_message);

namespace testing {
// Sends one vendor's requests to another server (a local test server) while it
// lives. Only tests construct it; the configuration cannot move the vendors.
class VendorHostOverride {
  public:
    VendorHostOverride(Provider provider, std::string host, std::uint16_t port, bool https);
    ~VendorHostOverride();
    VendorHostOverride(const VendorHostOverride&) = delete;
    VendorHostOverride& operator=(const VendorHostOverride&) = delete;

  private:
    Provider provider_;
};
}  // namespace testing

}  // namespace mirtel
