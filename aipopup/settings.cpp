#include "aipopup/settings.h"

#include <mutex>
#include <system_error>

#include "ai/request.h"
#include "ai/stream.h"
#include "ai/tasks.h"
#include "core/unicode.h"
#include "online/endpoint.h"
#include "online/http_rules.h"

namespace mirtel {
namespace {

using Json = nlohmann::ordered_json;

std::string stored_key(online::CredentialStore& store, Provider provider) {
    auto secret = store.read(key_credential_name(provider));
    return secret ? secret->value : std::string();
}

// The vendors' own defaults, whatever the file holds now.
std::string default_model(Provider provider) {
    const Ai defaults = Ai::defaults();
    if (provider == Provider::Anthropic) return defaults.anthropic_model;
    if (provider == Provider::Gemini) return defaults.gemini_model;
    return {};
}

Json provider_entry(const AiSettingsServices& services, const Config& config, Provider p) {
    const Vendor* v = vendor(p);
    std::string server;
    if (v) {
        server = std::string(v->host);
    } else if (p == Provider::Custom) {
        auto endpoint = Endpoint::parse(config.ai.custom_url);
        if (endpoint) server = Endpoint::authority(*endpoint);
    }
    const bool signed_in =
        p == Provider::Cloud && services.credentials->read(online::ACCOUNT_TOKEN).has_value();
    Json entry;
    entry["id"] = std::string(name(p));
    entry["label"] = std::string(display_name(p));
    entry["key_tail"] = key_tail(stored_key(*services.credentials, p));
    entry["model"] = std::string(model_of(config.ai, p));
    entry["default_model"] = default_model(p);
    entry["key_page"] = v ? std::string(v->key_page) : std::string();
    entry["needs_key"] = v != nullptr;
    entry["has_model"] = p != Provider::Cloud;
    entry["signed_in"] = signed_in;
    entry["base_url"] = p == Provider::Custom ? config.ai.custom_url : std::string();
    entry["server"] = server;
    return entry;
}

std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

std::string key_tail(std::string_view key) {
    if (key.empty()) return {};
    const std::u32string chars = unicode::decode_utf8_lossy(key);
    if (chars.size() < MIN_KEY_CHARS_FOR_TAIL) return std::string(SHORT_KEY_TAIL);
    return unicode::encode_utf8(std::u32string_view(chars).substr(chars.size() - 4));
}

nlohmann::ordered_json ai_view(const AiSettingsServices& services) {
    const Config config = services.effective();
    Json providers = Json::array();
    for (std::size_t i = 0; i < PROVIDER_COUNT; ++i)
        providers.push_back(provider_entry(services, config, static_cast<Provider>(i)));
    Json tasks = Json::array();
    for (std::size_t i = 0; i < TASK_COUNT; ++i) {
        const auto kind = static_cast<TaskKind>(i);
        Json task;
        task["id"] = std::string(name(kind));
        task["label"] = label(kind, config.ai.translate_to);
        task["notes"] = takes_notes(kind);
        tasks.push_back(std::move(task));
    }
    Json view;
    view["provider"] = config.ai.provider;
    view["chosen"] = config.ai.provider;
    view["providers"] = std::move(providers);
    view["tasks"] = std::move(tasks);
    view["consented"] = config.ai.may_send(config.ai.provider);
    view["shortcut"] = config.keys.ai;
    return view;
}

SettingsReply ai_allow(const AiSettingsServices& services, bool on) {
    {
        std::lock_guard lock(CONFIG_LOCK);
        const std::optional<std::filesystem::path> path = services.config_path();
        if (!path) return fail(std::string(CONFIG_NOT_WRITABLE));
        std::optional<Config> loaded = Config::load(*path);
        if (!loaded) {
            std::error_code error;
            if (std::filesystem::exists(*path, error) || error)
                return fail("Cấu hình " + path->string() + " đang lỗi — sửa file trước.");
            loaded = Config::defaults();
        }
        Config config = std::move(*loaded);
        config.ai.send_allowed = on;
        if (on) {
            // Consent belongs to one destination: the chosen source's own entry.
            if (!config.ai.may_send(config.ai.provider) && parse_provider(config.ai.provider))
                config.ai.consented.push_back(config.ai.consent_entry(config.ai.provider));
        } else {
            config.ai.consented.clear();
        }
        auto saved = Config::save(*path, config);
        if (!saved) return fail("Không lưu được cấu hình: " + saved.error());
    }
    if (services.apply_settings) services.apply_settings();
    return Json(nullptr);
}

SettingsReply ai_set_key(const AiSettingsServices& services, std::string_view provider_name,
                         std::string_view key) {
    const std::optional<Provider> provider = parse_provider(provider_name);
    if (!provider) return fail(std::string(UNKNOWN_PROVIDER));
    const std::string_view trimmed = unicode::trim_utf8(key);
    const std::string credential = key_credential_name(*provider);
    if (trimmed.empty()) {
        services.credentials->remove(credential);
        return Json(nullptr);
    }
    if (!is_header_safe_secret(trimmed, MAX_KEY_BYTES)) return fail(std::string(INVALID_KEY));
    if (auto failed = services.credentials->write(credential, trimmed, {})) return fail(*failed);
    return Json(nullptr);
}

Result<HttpRequest, std::string> key_test_request(Provider provider, std::string_view key,
                                                  std::string_view custom_url) {
    const std::string k(key);
    switch (provider) {
        case Provider::Cloud:
            return fail(std::string(CLOUD_HAS_NO_KEY));
        case Provider::Anthropic:
            return vendor_request(
                provider, "/v1/models",
                {"x-api-key: " + k, "anthropic-version: " + std::string(ANTHROPIC_VERSION)}, {});
        case Provider::OpenAI:
            return vendor_request(provider, "/v1/models", {"Authorization: Bearer " + k}, {});
        case Provider::Gemini:
            return vendor_request(provider, "/v1beta/models", {"x-goog-api-key: " + k}, {});
        case Provider::Custom: {
            auto endpoint = Endpoint::parse(custom_url);
            if (!endpoint) return fail(std::move(endpoint).error());
            HttpRequest request;
            request.host = endpoint->host;
            request.path = endpoint->path + "/models";
            request.port = endpoint->port;
            request.https = endpoint->https;
            if (!key.empty()) request.headers.push_back("Authorization: Bearer " + k);
            return request;
        }
    }
    return fail(std::string(UNKNOWN_PROVIDER));
}

SettingsReply ai_test(const AiSettingsServices& services, std::string_view provider_name) {
    const std::optional<Provider> provider = parse_provider(provider_name);
    if (!provider) return fail(std::string(UNKNOWN_PROVIDER));
    const Config config = services.effective();
    const std::string stored = stored_key(*services.credentials, *provider);
    const std::string key(unicode::trim_utf8(stored));
    if (!key.empty() && !is_header_safe_secret(key, MAX_KEY_BYTES))
        return fail(std::string(INVALID_KEY));
    if (vendor(*provider) && key.empty()) return fail(std::string(MISSING_KEY));
    auto request = key_test_request(*provider, key, config.ai.custom_url);
    if (!request) return fail(std::move(request).error());

    const std::string shown(display_name(*provider));
    auto reply = online::http_call(*services.transport, "GET", *request);
    if (!reply) {
        return fail("Không kết nối được tới " + shown + " (" + reply.error().text +
                    "). Kiểm tra mạng hoặc địa chỉ máy chủ.");
    }
    if (reply->status == 200) return Json(fill("Đã kết nối {}", shown));
    const std::string body = unicode::encode_utf8(unicode::decode_utf8_lossy(reply->body));
    return fail(http_error_text(*provider, reply->status, body));
}

SettingsReply ai_open_page(const AiSettingsServices& services, std::string_view provider_name) {
    const std::optional<Provider> provider = parse_provider(provider_name);
    if (!provider) return fail(std::string(UNKNOWN_PROVIDER));
    const Vendor* v = vendor(*provider);
    if (!v) return Json(nullptr);
    if (auto failed = services.open_page(v->key_page)) return fail(*failed);
    return Json(nullptr);
}

}  // namespace mirtel
