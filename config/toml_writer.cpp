#include "config/toml_writer.h"

#include <optional>
#include <vector>

#include "core/unicode.h"

namespace mirtel {

std::string toml_quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += HEX[byte >> 4];
                    out += HEX[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string toml_key(std::string_view key) {
    const bool bare =
        !key.empty() &&
        key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
            std::string_view::npos;
    return bare ? std::string(key) : toml_quoted(key);
}

namespace {

constexpr std::uint32_t CURRENT_SCHEMA = 1;

class Writer {
  public:
    void table(std::string_view header) {
        out_ += '\n';
        out_ += '[';
        out_ += header;
        out_ += "]\n";
    }
    void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
    void text(std::string_view key, std::string_view value) {
        check(value);
        line(key, toml_quoted(value));
    }
    void word(std::string_view key, std::string_view value) { line(key, toml_quoted(value)); }
    void integer(std::string_view key, std::uint64_t value) { line(key, std::to_string(value)); }
    void list(std::string_view key, const std::vector<std::string>& items) {
        for (const auto& item : items) check(item);
        if (items.size() <= 1) {
            std::string value = "[";
            if (!items.empty()) value += toml_quoted(items.front());
            value += ']';
            line(key, value);
            return;
        }
        std::string value = "[\n";
        for (const auto& item : items) {
            value += "    ";
            value += toml_quoted(item);
            value += ",\n";
        }
        value += "]";
        line(key, value);
    }
    template <class T, class Word>
    void optional_word(std::string_view key, const std::optional<T>& value, Word word_of) {
        if (value) word(key, word_of(*value));
    }
    void optional_boolean(std::string_view key, const std::optional<bool>& value) {
        if (value) boolean(key, *value);
    }
    void check(std::string_view text) {
        if (!unicode::is_utf8(text)) bad_ = true;
    }

    bool bad() const { return bad_; }
    std::string take() { return std::move(out_); }

  private:
    void line(std::string_view key, std::string_view value) {
        out_ += key;
        out_ += " = ";
        out_ += value;
        out_ += '\n';
    }

    std::string out_;
    bool bad_ = false;
};

}  // namespace

Result<std::string, std::string> write_config_text(const Config& c) {
    Writer w;
    // The format this writer produces, whatever the record says: a file marked as
    // another format would be refused as newer or migrated when it is read back.
    w.integer("schema_version", CURRENT_SCHEMA);

    w.table("typing");
    w.word("method", method_word(c.typing.method));
    w.word("tone_style", tone_style_word(c.typing.tone_style));
    w.boolean("telex_ext", c.typing.telex_ext);
    w.boolean("auto_restore", c.typing.auto_restore);
    w.boolean("macros", c.typing.macros);
    w.boolean("macros_per_app", c.typing.macros_per_app);
    w.word("charset", charset_word(c.typing.charset));

    w.table("keys");
    w.text("toggle", c.keys.toggle);
    w.text("remove_diacritics", c.keys.remove_diacritics);
    w.text("change_case", c.keys.change_case);
    w.text("convert_charset", c.keys.convert_charset);
    w.text("ai", c.keys.ai);

    w.table("behaviour");
    w.boolean("game_mode", c.behaviour.game_mode);
    w.boolean("remember_per_app", c.behaviour.remember_per_app);
    w.boolean("fix_autocomplete", c.behaviour.fix_autocomplete);

    w.table("english");
    w.list("always_english", c.english.always_english);
    w.list("always_vietnamese", c.english.always_vietnamese);

    w.table("diagnostics");
    w.boolean("log", c.diagnostics.log);

    w.table("update");
    w.boolean("check", c.update.check);
    w.text("url", c.update.url);

    w.table("commands");
    w.boolean("enabled", c.commands.enabled);
    w.text("trigger", c.commands.trigger);

    w.table("ai");
    w.text("provider", c.ai.provider);
    w.text("anthropic_model", c.ai.anthropic_model);
    w.text("openai_model", c.ai.openai_model);
    w.text("gemini_model", c.ai.gemini_model);
    w.text("custom_url", c.ai.custom_url);
    w.text("custom_model", c.ai.custom_model);
    w.boolean("send_allowed", c.ai.send_allowed);
    w.list("consented", c.ai.consented);
    w.boolean("bar", c.ai.bar);
    w.text("translate_to", c.ai.translate_to);

    w.table("account");
    w.text("server", c.account.server);

    if (c.apps.empty()) w.table("apps");
    for (const auto& [name, rule] : c.apps) {
        w.check(name);
        w.table("apps." + toml_key(name));
        w.optional_boolean("enabled", rule.enabled);
        w.optional_word("method", rule.method, method_word);
        w.optional_word("output", rule.output, output_mode_word);
        w.optional_word("charset", rule.charset, charset_word);
        w.optional_boolean("vietnamese", rule.vietnamese);
        w.optional_boolean("fix_autocomplete", rule.fix_autocomplete);
        w.optional_boolean("macros", rule.macros);
        w.optional_boolean("commands", rule.commands);
        w.optional_boolean("ai_bar", rule.ai_bar);
    }

    if (w.bad()) return fail(std::string("có văn bản không phải UTF-8"));
    return w.take();
}

}  // namespace mirtel
