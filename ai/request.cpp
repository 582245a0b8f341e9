/*
 * Turns the configuration, a task or free request and the selected text into one HTTP request for
 * the chosen provider. preflight settles provider, consent, credentials and prompt; build_request
 * runs it first and then goes either to cloud_request or to provider_request, which checks model
 * and key and picks the vendor's headers and body. Failures come back as messages instead of
 * exceptions of their own. The state shared between calls is a table of host overrides behind a
 * mutex, written by the testing class at the end and read by vendor_request.
 */
#include "ai/request.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "ai/json_text.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using nlohmann::json;

// Host, port and scheme are replaced together, so a plain HTTP server on any port can stand in for
// a vendor.
struct HostOverride {
    std::string host;
    std::uint16_t port;
    bool https;
};

// Guards the table below; hold it for as long as a reference into the table is in use. Being a
// function-local static, it is built on first use, safely even when threads race for it.
std::mutex& overrides_mutex() {
    static std::mutex mutex;
    return mutex;
}
// One slot per provider, indexed by the enumerator's numeric value, which must therefore stay
// below PROVIDER_COUNT. An empty slot means the vendor's own host.
std::array<std::optional<HostOverride>, PROVIDER_COUNT>& overrides() {
    static std::array<std::optional<HostOverride>, PROVIDER_COUNT> table;
    return table;
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim_utf8(text)); }

// The control characters up to 0x1F, and 0x7F to 0x9F. A space (0x20) is not one, so a model name
// may contain it where this is the test.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Gemini's model becomes part of the URL path, where a slash or question mark would change the
// address, hence the short list of characters. The other providers get the model as a JSON string,
// where control characters are what is refused. An empty name passes the Gemini test, so the
// caller rules it out first.
bool is_valid_model(Provider provider, std::string_view model) {
    if (provider == Provider::Gemini) {
        return std::all_of(model.begin(), model.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_';
        });
    }
    if (model.size() > MAX_MODEL_BYTES) return false;
    const std::u32string chars = unicode::decode_utf8_lossy(model);
    return std::none_of(chars.begin(), chars.end(), is_control);
}

std::string anthropic_body(std::string_view model, std::string_view system_prompt,
                           std::string_view user_message) {
    json body = json::object();
    body["max_tokens"] = MAX_OUTPUT_TOKENS;
    // nlohmann reads a brace list of pairs that start with a string as an object, so json::array
    // is spelled out wherever the API expects a list, even of one message.
    body["messages"] = json::array({{{"content", user_message}, {"role", "user"}}});
    body["model"] = model;
    body["output_config"] = {{"effort", "low"}};
    body["stream"] = true;
    body["system"] = system_prompt;
    body["thinking"] = {{"type", "disabled"}};
    return json_text(body);
}

// Holds neither the model nor a stream flag: for Gemini both are in the path that provider_request
// builds.
std::string gemini_body(std::string_view system_prompt, std::string_view user_message) {
    json body = json::object();
    body["contents"] =
        json::array({{{"parts", json::array({{{"text", user_message}}})}, {"role", "user"}}});
    body["generationConfig"] = {{"maxOutputTokens", MAX_OUTPUT_TOKENS}};
    body["systemInstruction"] = {{"parts", json::array({{{"text", system_prompt}}})}};
    return json_text(body);
}

}  // namespace

// Points into the VENDORS table, or is null for a provider without a row there, so test it before
// use.
const Vendor* vendor(Provider provider) {
    for (const Vendor& v : VENDORS) {
        if (v.provider == provider) return &v;
    }
    return nullptr;
}

// Starts from HTTPS on port 443 and the vendor's host. An override then replaces host, port and
// scheme, while path, headers and body stay as given, so a test server sees the request the vendor
// would get. A provider with neither row nor override leaves the host empty.
HttpRequest vendor_request(Provider provider, std::string path, std::vector<std::string> headers,
                           std::string body) {
    HttpRequest out{.host = {},
                    .path = std::move(path),
                    .headers = std::move(headers),
                    .body = std::move(body),
                    .port = 443,
                    .https = true};
    if (const Vendor* v = vendor(provider)) out.host = std::string(v->host);
    std::lock_guard lock(overrides_mutex());
    // `o` refers into the shared table, so its fields are copied out while the lock is held.
    if (const auto& o = overrides()[static_cast<std::size_t>(provider)]) {
        out.host = o->host;
        out.port = o->port;
        out.https = o->https;
    }
    return out;
}

// preflight and build_request both take the name from here, so the key that was found present is
// the key that is read.
std::string key_credential_name(Provider provider) { return "ai/" + std::string(name(provider)); }

// For text that is put into a header line. The limit counts bytes and is tested before decoding.
// An empty secret passes, so callers that need one test for that themselves.
bool is_header_safe_secret(std::string_view secret, std::size_t max_bytes) {
    if (secret.size() > max_bytes) return false;
    for (char32_t c : unicode::decode_utf8_lossy(secret)) {
        // Stricter than is_control, as spaces are refused too: "ab cd" fails at the space,
        // "ab\r\nX: 1" at the CR. Callers trim first, so white space around a pasted key does no
        // harm.
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode::is_white_space(c)) return false;
    }
    return true;
}

// The first failure decides the message, in the order provider, consent, key or account, task.
// Consent comes before any credential is read.
Result<Preflight, std::string> preflight(const AiServices& services, const Config& config,
                                         std::optional<TaskKind> task,
                                         std::optional<std::string_view> request) {
    const Ai& ai = config.ai;
    const std::optional<Provider> provider = parse_provider(ai.provider);
    if (!provider) return fail(std::string(NO_PROVIDER_CHOSEN));

    // Each destination needs its own consent: agreeing to one vendor never covers
    // the cloud or another vendor.
    if (!ai.may_send(name(*provider))) return fail(std::string(NO_CONSENT));
    switch (*provider) {
        case Provider::Anthropic:
        case Provider::OpenAI:
        case Provider::Gemini:
            // Only asks whether a key is stored; its content is checked later in provider_request.
            if (!services.credentials.read(key_credential_name(*provider)))
                return fail("Chưa có khóa API của " + std::string(display_name(*provider)) + ".");
            break;
        case Provider::Cloud: {
            // Only success matters here; build_request asks for the account again when it needs
            // the endpoint and token.
            auto account = services.account.cloud_account();
            if (!account) return fail(std::move(account).error());
            break;
        }
        // A custom endpoint may work without a key, so a missing one is no failure.
        case Provider::Custom:
            break;
    }

    if (!task && !request) return fail(std::string(NO_TASK_NOR_REQUEST));
    return Preflight{*provider, run_prompt(task, request, ai.translate_to)};
}

// Runs the whole preflight itself, so calling it without an earlier preflight skips no check.
Result<BuiltRequest, std::string> build_request(const AiServices& services, const Config& config,
                                                std::optional<TaskKind> task,
                                                std::optional<std::string_view> request,
                                                std::string_view selected_text) {
    auto checked = preflight(services, config, task, request);
    if (!checked) return fail(std::move(checked).error());
    const Provider provider = checked->provider;
    const Ai& ai = config.ai;

    if (provider == Provider::Cloud) {
        auto account = services.account.cloud_account();
        if (!account) return fail(std::move(account).error());
        // The token becomes a header line: a CR LF or another control character in
        // it could add headers of its own.
        const std::string token = trimmed(account->token);
        // Both tests are needed, because an empty token counts as header-safe.
        if (token.empty() || !is_header_safe_secret(token, MAX_TOKEN_BYTES))
            return fail(std::string(BAD_ACCOUNT_TOKEN));
        std::optional<std::string_view> task_name;
        // Stays empty for a free request, and cloud_request then leaves the field out.
        if (task) task_name = name(*task);
        return BuiltRequest{cloud_request(account->endpoint, token, task_name, selected_text,
                                          request, ai.translate_to),
                            provider};
    }

    const std::optional<std::string> key = services.credentials.read(key_credential_name(provider));
    std::optional<std::string_view> key_view;
    // A view into `key`, which must live until provider_request returns. It stays empty when no
    // key is stored, which is accepted for Custom alone.
    if (key) key_view = *key;
    auto built = provider_request(provider, model_of(ai, provider), key_view, ai.custom_url,
                                  checked->system_prompt, user_message(selected_text));
    if (!built) return fail(std::move(built).error());
    return BuiltRequest{std::move(built).value(), provider};
}

// The view points into `ai` and is valid only as long as that is. Cloud has no model setting and
// gets an empty view.
std::string_view model_of(const Ai& ai, Provider provider) {
    switch (provider) {
        case Provider::Anthropic:
            return ai.anthropic_model;
        case Provider::OpenAI:
            return ai.openai_model;
        case Provider::Gemini:
            return ai.gemini_model;
        case Provider::Custom:
            return ai.custom_model;
        case Provider::Cloud:
            break;
    }
    return {};
}

// Checks model and key before anything is built. Both are trimmed first and the trimmed text is
// what is sent, so a key of " abc\n" goes out as "abc".
Result<HttpRequest, std::string> provider_request(Provider provider, std::string_view model,
                                                  std::optional<std::string_view> key,
                                                  std::string_view custom_url,
                                                  std::string_view system_prompt,
                                                  std::string_view user_message) {
    const std::string model_text = trimmed(model);
    if (model_text.empty()) return fail(std::string(NO_MODEL));
    if (!is_valid_model(provider, model_text))
        return fail("Tên model «" + model_text + "» không hợp lệ.");
    const std::string key_text = trimmed(key.value_or(std::string_view()));
    if (!is_header_safe_secret(key_text, MAX_KEY_BYTES)) return fail(std::string(BAD_KEY));
    // Needed after the check above, which lets an empty key through.
    if (key_text.empty() && provider != Provider::Custom) return fail(std::string(NO_VALID_KEY));

    const std::string content_type = "Content-Type: application/json";
    switch (provider) {
        case Provider::Anthropic:
            return vendor_request(provider, "/v1/messages",
                                  {content_type, "x-api-key: " + key_text,
                                   "anthropic-version: " + std::string(ANTHROPIC_VERSION)},
                                  anthropic_body(model_text, system_prompt, user_message));
        case Provider::OpenAI:
            return vendor_request(provider, "/v1/chat/completions",
                                  {content_type, "Authorization: Bearer " + key_text},
                                  chat_body(model_text, system_prompt, user_message));
        case Provider::Gemini:
            // The model and the wish for a stream of server-sent events are both in the path;
            // is_valid_model has limited the model to letters, digits, "-", "." and "_".
            return vendor_request(provider,
                                  "/v1beta/models/" + model_text + ":streamGenerateContent?alt=sse",
                                  {content_type, "x-goog-api-key: " + key_text},
                                  gemini_body(system_prompt, user_message));
        case Provider::Cloud:
            break;  // the cloud has requests of its own
        case Provider::Custom: {
            auto endpoint = Endpoint::parse(custom_url);
            if (!endpoint) return fail(std::move(endpoint).error());
            // Address and scheme come from the parsed URL and not through vendor_request, so a
            // host override has no effect here. An endpoint path of "/v1" gives
            // "/v1/chat/completions".
            HttpRequest out{.host = endpoint->host,
                            .path = endpoint->path + "/chat/completions",
                            .headers = {content_type},
                            .body = chat_body(model_text, system_prompt, user_message),
                            .port = endpoint->port,
                            .https = endpoint->https};
            // Without a key the header is left out altogether instead of being sent empty.
            if (!key_text.empty()) out.headers.push_back("Authorization: Bearer " + key_text);
            return out;
        }
    }
    // Reached for Cloud, which leaves the switch by its break.
    return fail(std::string(NO_PROVIDER_CHOSEN));
}

// Puts the token into the header as it is, so the caller must have trimmed and checked it, as
// build_request does. Optional values that are absent leave their field out instead of sending
// null.
HttpRequest cloud_request(const Endpoint& endpoint, std::string_view token,
                          std::optional<std::string_view> task_name, std::string_view text,
                          std::optional<std::string_view> request, std::string_view translate_to) {
    json body = json::object();
    // English is expressed by leaving the field out: "vi" is sent as lang, "en" is not.
    if (translate_to != "en") body["lang"] = translate_to;
    body["prompt_version"] = CLOUD_PROMPT_VERSION;
    if (request) body["request"] = trimmed(*request);
    if (task_name) body["task"] = *task_name;
    // Sent unchanged, unlike the request above, so line breaks and spaces at the ends of the
    // selection survive.
    body["text"] = text;
    return HttpRequest{.host = endpoint.host,
                       .path = endpoint.path + "/ai/run",
                       .headers = {"Content-Type: application/json",
                                   "Authorization: Bearer " + std::string(token)},
                       .body = json_text(body),
                       .port = endpoint.port,
                       .https = endpoint.https};
}

// Writing from a request alone: there is no selected text, so the trimmed request itself is the
// user message. It does not go through preflight, so the caller settles consent and supplies the
// key.
Result<HttpRequest, std::string> compose_request(Provider provider, std::string_view model,
                                                 std::optional<std::string_view> key,
                                                 std::string_view custom_url,
                                                 std::string_view request) {
    return provider_request(provider, model, key, custom_url, compose_prompt(), trimmed(request));
}

// Shared by OpenAI and Custom. The system prompt travels as the first message, where
// anthropic_body has a field of its own for it.
std::string chat_body(std::string_view model, std::string_view system_prompt,
                      std::string_view user_message) {
    json body = json::object();
    body["messages"] = json::array({{{"content", system_prompt}, {"role", "system"}},
                                    {{"content", user_message}, {"role", "user"}}});
    body["model"] = model;
    body["stream"] = true;
    return json_text(body);
}

namespace testing {

// Redirects the provider for the whole process while the object lives. A provider has a single
// slot, so a second override replaces the first, and the end of either one clears it; do not nest
// two for the same provider.
VendorHostOverride::VendorHostOverride(Provider provider, std::string host, std::uint16_t port,
                                       bool https)
    : provider_(provider) {
    std::lock_guard lock(overrides_mutex());
    overrides()[static_cast<std::size_t>(provider)] = HostOverride{std::move(host), port, https};
}

// Requests built from now on go to the vendor's host again; those already built keep the host they
// were given.
VendorHostOverride::~VendorHostOverride() {
    std::lock_guard lock(overrides_mutex());
    overrides()[static_cast<std::size_t>(provider_)].reset();
}

}  // namespace testing
}  // namespace mirtel
