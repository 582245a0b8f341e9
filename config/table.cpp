// Reading a TOML table into a Config and building the table form of a Config.
#include "config/table.h"

#include "config/toml.h"

#include <initializer_list>
#include <limits>
#include <sstream>

#include "config/config.h"
#include "config/toml_writer.h"

namespace mirtel {

std::string toml_value_text(const toml::node& node) {
    if (const auto* text = node.as_string()) return toml_quoted(text->get());
    std::ostringstream out;
    node.visit([&](const auto& value) { out << value; });
    return out.str();
}

namespace {

// What a value is, for the failure texts.
std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "chuỗi " + toml_value_text(node);
        case toml::node_type::integer:
            return "số nguyên " + toml_value_text(node);
        case toml::node_type::floating_point:
            return "số thực " + toml_value_text(node);
        case toml::node_type::boolean:
            return "giá trị " + toml_value_text(node);
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "ngày giờ " + toml_value_text(node);
        case toml::node_type::array:
            return "một mảng";
        case toml::node_type::table:
            return "một bảng";
        case toml::node_type::none:
            break;
    }
    return "giá trị lạ";
}

// Failures end the whole read; the first one is kept.
class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    Reader child(std::string_view key) const {
        return Reader(path_.empty() ? toml_key(key) : path_ + "." + toml_key(key));
    }
    const std::string& path() const { return path_; }

    std::string wrong(std::string_view expected, const toml::node& found) const {
        return "mục " + path_ + ": cần " + std::string(expected) + ", gặp " + describe(found);
    }

  private:
    std::string path_;
};

using Error = std::optional<std::string>;

Error read_bool(const toml::table& table, const Reader& parent, std::string_view key, bool& out) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (const auto* value = node->as_boolean()) {
        out = value->get();
        return std::nullopt;
    }
    return parent.child(key).wrong("true hoặc false", *node);
}

Error read_optional_bool(const toml::table& table, const Reader& parent, std::string_view key,
                         std::optional<bool>& out) {
    if (!table.contains(key)) return std::nullopt;
    bool value = false;
    if (auto error = read_bool(table, parent, key, value)) return error;
    out = value;
    return std::nullopt;
}

Error read_text(const toml::table& table, const Reader& parent, std::string_view key,
                std::string& out) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (const auto* value = node->as_string()) {
        out = value->get();
        return std::nullopt;
    }
    // A date or time written without quotes is taken as its text.
    if (node->is_date() || node->is_time() || node->is_date_time()) {
        out = toml_value_text(*node);
        return std::nullopt;
    }
    return parent.child(key).wrong("chuỗi", *node);
}

Error read_list(const toml::table& table, const Reader& parent, std::string_view key,
                std::vector<std::string>& out) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const auto* array = node->as_array();
    if (!array) return parent.child(key).wrong("mảng chuỗi", *node);
    std::vector<std::string> items;
    items.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const toml::node& element = *array->get(i);
        const auto* text = element.as_string();
        if (!text) {
            return Reader(parent.child(key).path() + "[" + std::to_string(i) + "]")
                .wrong("chuỗi", element);
        }
        items.push_back(text->get());
    }
    out = std::move(items);
    return std::nullopt;
}

template <class E, class FromWord>
Error read_word(const toml::table& table, const Reader& parent, std::string_view key,
                std::optional<E>& out, FromWord from_word, std::string_view words) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (const auto* text = node->as_string()) {
        if (auto value = from_word(text->get())) {
            out = *value;
            return std::nullopt;
        }
    }
    return parent.child(key).wrong("một trong " + std::string(words), *node);
}

template <class E, class FromWord>
Error read_enum(const toml::table& table, const Reader& parent, std::string_view key, E& out,
                FromWord from_word, std::string_view words) {
    std::optional<E> value;
    if (auto error = read_word(table, parent, key, value, from_word, words)) return error;
    if (value) out = *value;
    return std::nullopt;
}

constexpr std::string_view METHOD_WORDS = R"("telex", "telex-simple", "vni", "viqr")";
constexpr std::string_view TONE_STYLE_WORDS = R"("new", "old")";
constexpr std::string_view CHARSET_WORDS =
    R"("unicode", "unicode-composite", "tcvn3", "vni-windows")";
constexpr std::string_view OUTPUT_MODE_WORDS = R"("compat", "tsf")";

// The section's table, null when the key is absent, or the failure naming the record.
Result<const toml::table*, std::string> section(const toml::table& root, const Reader& reader,
                                                std::string_view key, std::string_view record) {
    const toml::node* node = root.get(key);
    if (!node) return static_cast<const toml::table*>(nullptr);
    if (const auto* table = node->as_table()) return table;
    return fail(reader.child(key).wrong(record, *node));
}

// The first failure of a section's readers. A braced list runs them in order;
// once one fails the configuration is discarded, so later reads do no harm.
Error first_error(std::initializer_list<Error> errors) {
    for (const auto& error : errors) {
        if (error) return error;
    }
    return std::nullopt;
}

Error read_typing(const toml::table& t, const Reader& r, Typing& out) {
    return first_error({
        read_enum(t, r, "method", out.method, method_from_word, METHOD_WORDS),
        read_enum(t, r, "tone_style", out.tone_style, tone_style_from_word, TONE_STYLE_WORDS),
        read_bool(t, r, "telex_ext", out.telex_ext),
        read_bool(t, r, "auto_restore", out.auto_restore),
        read_bool(t, r, "macros", out.macros),
        read_bool(t, r, "macros_per_app", out.macros_per_app),
        read_enum(t, r, "charset", out.charset, charset_from_word, CHARSET_WORDS),
    });
}

Error read_keys(const toml::table& t, const Reader& r, Keys& out) {
    return first_error({
        read_text(t, r, "toggle", out.toggle),
        read_text(t, r, "remove_diacritics", out.remove_diacritics),
        read_text(t, r, "change_case", out.change_case),
        read_text(t, r, "convert_charset", out.convert_charset),
        read_text(t, r, "ai", out.ai),
    });
}

Error read_behaviour(const toml::table& t, const Reader& r, Behaviour& out) {
    return first_error({
        read_bool(t, r, "game_mode", out.game_mode),
        read_bool(t, r, "remember_per_app", out.remember_per_app),
        read_bool(t, r, "fix_autocomplete", out.fix_autocomplete),
    });
}

Error read_english(const toml::table& t, const Reader& r, English& out) {
    return first_error({
        read_list(t, r, "always_english", out.always_english),
        read_list(t, r, "always_vietnamese", out.always_vietnamese),
    });
}

Error read_diagnostics(const toml::table& t, const Reader& r, Diagnostics& out) {
    return read_bool(t, r, "log", out.log);
}

Error read_update(const toml::table& t, const Reader& r, Update& out) {
    return first_error({
        read_bool(t, r, "check", out.check),
        read_text(t, r, "url", out.url),
    });
}

Error read_commands(const toml::table& t, const Reader& r, Commands& out) {
    return first_error({
        read_bool(t, r, "enabled", out.enabled),
        read_text(t, r, "trigger", out.trigger),
    });
}

Error read_ai(const toml::table& t, const Reader& r, Ai& out) {
    return first_error({
        read_text(t, r, "provider", out.provider),
        read_text(t, r, "anthropic_model", out.anthropic_model),
        read_text(t, r, "openai_model", out.openai_model),
        read_text(t, r, "gemini_model", out.gemini_model),
        read_text(t, r, "custom_url", out.custom_url),
        read_text(t, r, "custom_model", out.custom_model),
        read_bool(t, r, "send_allowed", out.send_allowed),
        read_list(t, r, "consented", out.consented),
        read_bool(t, r, "bar", out.bar),
        read_text(t, r, "translate_to", out.translate_to),
    });
}

Error read_account(const toml::table& t, const Reader& r, Account& out) {
    return read_text(t, r, "server", out.server);
}

Error read_rule(const toml::table& t, const Reader& r, AppRule& out) {
    return first_error({
        read_optional_bool(t, r, "enabled", out.enabled),
        read_word(t, r, "method", out.method, method_from_word, METHOD_WORDS),
        read_word(t, r, "output", out.output, output_mode_from_word, OUTPUT_MODE_WORDS),
        read_word(t, r, "charset", out.charset, charset_from_word, CHARSET_WORDS),
        read_optional_bool(t, r, "vietnamese", out.vietnamese),
        read_optional_bool(t, r, "fix_autocomplete", out.fix_autocomplete),
        read_optional_bool(t, r, "macros", out.macros),
        read_optional_bool(t, r, "commands", out.commands),
        read_optional_bool(t, r, "ai_bar", out.ai_bar),
    });
}

Error read_apps(const toml::table& root, const Reader& r, std::map<std::string, AppRule>& out) {
    const toml::node* node = root.get("apps");
    if (!node) return std::nullopt;
    const auto* apps = node->as_table();
    if (!apps) return r.child("apps").wrong("bảng các ứng dụng", *node);
    const Reader apps_reader = r.child("apps");
    for (const auto& [name, value] : *apps) {
        const Reader rule_reader = apps_reader.child(name.str());
        const auto* rule_table = value.as_table();
        if (!rule_table) return rule_reader.wrong("struct AppRule", value);
        AppRule rule;
        if (auto error = read_rule(*rule_table, rule_reader, rule)) return error;
        out.insert_or_assign(std::string(name.str()), rule);
    }
    return std::nullopt;
}

template <class Record, class ReadFn>
Error read_section(const toml::table& root, const Reader& r, std::string_view key,
                   std::string_view record, Record& out, ReadFn read) {
    auto table = section(root, r, key, record);
    if (!table) return table.error();
    if (*table) return read(**table, r.child(key), out);
    return std::nullopt;
}

Error read_config(const toml::table& root, Config& c) {
    const Reader r("");
    if (const toml::node* node = root.get("schema_version")) {
        const auto* value = node->as_integer();
        if (!value || value->get() < 0 ||
            value->get() > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
            return r.child("schema_version").wrong("số nguyên từ 0 đến 4294967295", *node);
        }
        c.schema_version = static_cast<std::uint32_t>(value->get());
    }
    return first_error({
        read_section(root, r, "typing", "struct Typing", c.typing, read_typing),
        read_section(root, r, "keys", "struct Keys", c.keys, read_keys),
        read_section(root, r, "behaviour", "struct Behaviour", c.behaviour, read_behaviour),
        read_section(root, r, "english", "struct English", c.english, read_english),
        read_section(root, r, "diagnostics", "struct Diagnostics", c.diagnostics, read_diagnostics),
        read_section(root, r, "update", "struct Update", c.update, read_update),
        read_section(root, r, "commands", "struct Commands", c.commands, read_commands),
        read_section(root, r, "ai", "struct Ai", c.ai, read_ai),
        read_section(root, r, "account", "struct Account", c.account, read_account),
        read_apps(root, r, c.apps),
    });
}

toml::array list_of(const std::vector<std::string>& items) {
    toml::array array;
    for (const auto& item : items) array.push_back(item);
    return array;
}

template <class T, class Word>
void put_optional(toml::table& table, std::string_view key, const std::optional<T>& value,
                  Word word_of) {
    if (value) table.insert_or_assign(key, std::string(word_of(*value)));
}

void put_optional(toml::table& table, std::string_view key, const std::optional<bool>& value) {
    if (value) table.insert_or_assign(key, *value);
}

}  // namespace

Result<Config, std::string> Config::from_table(toml::table table) {
    Config config = Config::defaults();
    if (auto error = read_config(table, config)) return fail(std::move(*error));
    return config;
}

toml::table Config::to_table() const {
    const auto word = [](std::string_view w) { return std::string(w); };
    toml::table root;
    root.insert_or_assign("schema_version", static_cast<std::int64_t>(schema_version));
    root.insert_or_assign("typing", toml::table{
                                        {"method", word(method_word(typing.method))},
                                        {"tone_style", word(tone_style_word(typing.tone_style))},
                                        {"telex_ext", typing.telex_ext},
                                        {"auto_restore", typing.auto_restore},
                                        {"macros", typing.macros},
                                        {"macros_per_app", typing.macros_per_app},
                                        {"charset", word(charset_word(typing.charset))},
                                    });
    root.insert_or_assign("keys", toml::table{
                                      {"toggle", keys.toggle},
                                      {"remove_diacritics", keys.remove_diacritics},
                                      {"change_case", keys.change_case},
                                      {"convert_charset", keys.convert_charset},
                                      {"ai", keys.ai},
                                  });
    root.insert_or_assign("behaviour", toml::table{
                                           {"game_mode", behaviour.game_mode},
                                           {"remember_per_app", behaviour.remember_per_app},
                                           {"fix_autocomplete", behaviour.fix_autocomplete},
                                       });
    root.insert_or_assign("english", toml::table{
                                         {"always_english", list_of(english.always_english)},
                                         {"always_vietnamese", list_of(english.always_vietnamese)},
                                     });
    root.insert_or_assign("diagnostics", toml::table{{"log", diagnostics.log}});
    root.insert_or_assign("update", toml::table{{"check", update.check}, {"url", update.url}});
    root.insert_or_assign(
        "commands", toml::table{{"enabled", commands.enabled}, {"trigger", commands.trigger}});
    root.insert_or_assign("ai", toml::table{
                                    {"provider", ai.provider},
                                    {"anthropic_model", ai.anthropic_model},
                                    {"openai_model", ai.openai_model},
                                    {"gemini_model", ai.gemini_model},
                                    {"custom_url", ai.custom_url},
                                    {"custom_model", ai.custom_model},
                                    {"send_allowed", ai.send_allowed},
                                    {"consented", list_of(ai.consented)},
                                    {"bar", ai.bar},
                                    {"translate_to", ai.translate_to},
                                });
    root.insert_or_assign("account", toml::table{{"server", account.server}});
    toml::table rules;
    for (const auto& [name, rule] : apps) {
        toml::table t;
        put_optional(t, "enabled", rule.enabled);
        put_optional(t, "method", rule.method, method_word);
        put_optional(t, "output", rule.output, output_mode_word);
        put_optional(t, "charset", rule.charset, charset_word);
        put_optional(t, "vietnamese", rule.vietnamese);
        put_optional(t, "fix_autocomplete", rule.fix_autocomplete);
        put_optional(t, "macros", rule.macros);
        put_optional(t, "commands", rule.commands);
        put_optional(t, "ai_bar", rule.ai_bar);
        rules.insert_or_assign(name, std::move(t));
    }
    root.insert_or_assign("apps", std::move(rules));
    return root;
}

}  // namespace mirtel
