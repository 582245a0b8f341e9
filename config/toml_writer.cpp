/*
 * Turns a Config into TOML text by walking the field lists of config/fields.h, so the order of
 * keys comes from those lists and not from code here. write_config_text drives one Writer, which
 * appends to a single string and picks the TOML form of each value from its C++ type. Text that is
 * not UTF-8 does not stop the writing; it sets a flag that is looked at once, at the end, and then
 * the whole text is given up.
 */
#include "config/toml_writer.h"

#include <optional>
#include <type_traits>
#include <vector>

#include "config/fields.h"
#include "core/unicode.h"

namespace mirtel {

std::string toml_quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a letter such as đ are negative and would pass the
        // test for control characters below 0x20; the unsigned copy prevents that.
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
                    // Bytes from 0x80 up are copied unchanged, so UTF-8 letters stay readable.
                    // Whether they are valid is for the caller to check.
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string toml_key(std::string_view key) {
    // A dot is not a bare character: zalo.exe must be quoted, or a header would read it as two
    // nested names.
    const bool bare =
        !key.empty() &&
        key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
            std::string_view::npos;
    return bare ? std::string(key) : toml_quoted(key);
}

namespace {

constexpr std::uint32_t CURRENT_SCHEMA = 1;

// Collects the lines of the file. A bad text stays recorded until the end, so callers must ask
// bad() before they use take(), which moves the text out.
class Writer {
  public:
    // The header is written as given; a name inside it must already have gone through toml_key.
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
    // For words from the field tables: quoted like text, but without the UTF-8 check.
    void word(std::string_view key, std::string_view value) { line(key, toml_quoted(value)); }
    void integer(std::string_view key, std::uint64_t value) { line(key, std::to_string(value)); }
    void list(std::string_view key, const std::vector<std::string>& items) {
        for (const auto& item : items) check(item);
        // No element gives [] and one gives ["x"] on the key's own line. From two on, each element
        // has its own line and a trailing comma, which TOML allows in arrays.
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
    // One field of a record by the kind of its member; a rule's absent field is left out.
    template <class F>
    void field(const F& f, const typename F::RecordType& record) {
        const auto& member = record.*f.member;
        // Decided at compile time. An optional holding false is still written as false; only an
        // empty one is skipped.
        if constexpr (fields::is_optional<typename F::Member>) {
            if (member) value(f, *member);
        } else {
            value(f, member);
        }
    }
    template <class Fields, class Record>
    void fields_of(const Fields& list, const Record& record) {
        fields::for_each(list, [&](const auto& f) { field(f, record); });
    }
    void check(std::string_view text) {
        if (!unicode::is_utf8(text)) bad_ = true;
    }

    bool bad() const { return bad_; }
    std::string take() { return std::move(out_); }

  private:
    template <class F, class T>
    void value(const F& f, const T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            boolean(f.key, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            text(f.key, v);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            list(f.key, v);
        } else {
            // Every type not named above lands here, so its field must carry a `words` table that
            // word_of can search.
            word(f.key, word_of(f.words, v));
        }
    }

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

    fields::for_each(CONFIG_SECTIONS, [&](const auto& s) {
        w.table(s.key);
        w.fields_of(s.fields, c.*s.member);
    });

    // Without rules no [apps.name] header would mention the table, so it gets an empty one.
    if (c.apps.empty()) w.table("apps");
    for (const auto& [name, rule] : c.apps) {
        // table() does not check its header, so the name is checked here.
        w.check(name);
        w.table("apps." + toml_key(name));
        w.fields_of(RULE_FIELDS, rule);
    }

    if (w.bad()) return fail(std::string("có văn bản không phải UTF-8"));
    return w.take();
}

}  // namespace mirtel
