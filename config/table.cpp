// Reading a TOML table into a Config and building the table form of a Config.
#include "config/table.h"

#include <limits>
#include <sstream>
#include <type_traits>

#include "config/config.h"
#include "config/fields.h"
#include "config/toml.h"
#include "config/toml_writer.h"

namespace mirtel {

// Strings go through the writer's own quoting; other kinds are streamed by toml++, giving true, 5
// or 1979-05-27T07:32:00Z. read_text relies on the latter for dates without quotes.
std::string toml_value_text(const toml::node& node) {
    if (const auto* text = node.as_string()) return toml_quoted(text->get());
    std::ostringstream out;
    node.visit([&](const auto& value) { out << value; });
    return out.str();
}

namespace {

// What a value is, for the failure texts.
std::string describe(const toml::node& node) {
    // Scalars are shown with their value, arrays and tables by kind alone, so a message does not
    // grow with their content.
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
    // An empty path stands for the root of the document.
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // The root adds no leading dot: "" with key typing gives typing, and that with method gives
    // typing.method.
    Reader child(std::string_view key) const {
        return Reader(path_.empty() ? toml_key(key) : path_ + "." + toml_key(key));
    }
    const std::string& path() const { return path_; }

    // Only builds the text; the caller returns it as the failure. For telex_ext = "true" under
    // [typing] it reads: mục typing.telex_ext: cần true hoặc false, gặp chuỗi "true".
    std::string wrong(std::string_view expected, const toml::node& found) const {
        return "mục " + path_ + ": cần " + std::string(expected) + ", gặp " + describe(found);
    }

  private:
    std::string path_;
};

using Error = std::optional<std::string>;

// The readers below share this contract: nullopt means success, a text means failure, and an
// absent key is a success that leaves out untouched, so the default already in it stays.
Error read_bool(const toml::table& table, const Reader& parent, std::string_view key, bool& out) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (const auto* value = node->as_boolean()) {
        out = value->get();
        return std::nullopt;
    }
    return parent.child(key).wrong("true hoặc false", *node);
}

// Keeps an absent key apart from an explicit false: out receives a value only when the key exists
// and holds a boolean.
Error read_optional_bool(const toml::table& table, const Reader& parent, std::string_view key,
                         std::optional<bool>& out) {
    if (!table.contains(key)) return std::nullopt;
    bool value = false;
    if (auto error = read_bool(table, parent, key, value)) return error;
    out = value;
    return std::nullopt;
}

// Numbers and booleans are refused rather than turned into text.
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
    // Elements are gathered aside, so a bad one halfway leaves out as it was. A good list replaces
    // the default as a whole, even when it is empty.
    std::vector<std::string> items;
    items.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const toml::node& element = *array->get(i);
        const auto* text = element.as_string();
        if (!text) {
            // The index counts from 0 and is appended by hand, since child would put a dot before
            // it: always_english = ["mix", 1] fails at english.always_english[1].
            return Reader(parent.child(key).path() + "[" + std::to_string(i) + "]")
                .wrong("chuỗi", element);
        }
        items.push_back(text->get());
    }
    out = std::move(items);
    return std::nullopt;
}

// The words of a choice as the failure texts list them: "telex", "vni", ...
template <class E>
std::string quoted_words(Words<E> words) {
    std::string out;
    for (const auto& row : words) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += row.word;
        out += '"';
    }
    return out;
}

template <class E>
Error read_word(const toml::table& table, const Reader& parent, std::string_view key,
                std::optional<E>& out, Words<E> words) {
    // A value that is not a string and a string that is no known word end in the same failure,
    // which lists the accepted words. An optional rule field is read by this function directly.
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (const auto* text = node->as_string()) {
        if (auto value = from_word(words, text->get())) {
            out = *value;
            return std::nullopt;
        }
    }
    return parent.child(key).wrong("một trong " + quoted_words(words), *node);
}

template <class E>
Error read_enum(const toml::table& table, const Reader& parent, std::string_view key, E& out,
                Words<E> words) {
    // The local optional tells absence from a value: still empty after a success, it means the key
    // was missing and out keeps its default.
    std::optional<E> value;
    if (auto error = read_word(table, parent, key, value, words)) return error;
    if (value) out = *value;
    return std::nullopt;
}

// One field of a record, read by the kind of its member.
template <class F>
Error read_field(const toml::table& t, const Reader& r, const F& field,
                 typename F::RecordType& record) {
    using Member = typename F::Member;
    // A reference into the record, so the chosen reader writes straight to the field.
    auto& out = record.*field.member;
    // The order of the branches matters: std::optional<bool> has to be matched before the general
    // optional case, which would treat it as a choice of words. Being constexpr, only the matching
    // branch is compiled for a field, so a reader never meets a member type it cannot take.
    if constexpr (std::is_same_v<Member, bool>) {
        return read_bool(t, r, field.key, out);
    } else if constexpr (std::is_same_v<Member, std::optional<bool>>) {
        return read_optional_bool(t, r, field.key, out);
    } else if constexpr (std::is_same_v<Member, std::string>) {
        return read_text(t, r, field.key, out);
    } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
        return read_list(t, r, field.key, out);
    } else if constexpr (fields::is_optional<Member>) {
        return read_word(t, r, field.key, out, field.words);
    } else {
        return read_enum(t, r, field.key, out, field.words);
    }
}

// The first failure among a record's fields; once one fails the configuration is
// discarded, so the rest are not read.
template <class Fields, class Record>
Error read_fields(const toml::table& t, const Reader& r, const Fields& list, Record& record) {
    // The callback still runs for the fields after a failure but does nothing. Fields read before
    // it are already stored, so a record is not to be used after an error.
    Error error;
    fields::for_each(list, [&](const auto& field) {
        if (!error) error = read_field(t, r, field, record);
    });
    return error;
}

// The section's table, null when the key is absent, or the failure naming the record.
Result<const toml::table*, std::string> section(const toml::table& root, const Reader& reader,
                                                std::string_view key, std::string_view record) {
    const toml::node* node = root.get(key);
    // A null pointer is a success here, distinct from the failure below; read_section tests for
    // the two separately.
    if (!node) return static_cast<const toml::table*>(nullptr);
    if (const auto* table = node->as_table()) return table;
    return fail(reader.child(key).wrong(record, *node));
}

// Application names are free keys rather than a fixed list, so this table is walked by its own
// content instead of through CONFIG_SECTIONS.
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
        // Each rule starts empty, not from defaults, so it holds only the fields the file gives. A
        // header with no keys still makes an entry with an empty rule.
        AppRule rule;
        if (auto error = read_fields(*rule_table, rule_reader, RULE_FIELDS, rule)) return error;
        // A rule replaces one of the same name already in out; other entries there stay. The name
        // is stored as written, with its case.
        out.insert_or_assign(std::string(name.str()), rule);
    }
    return std::nullopt;
}

template <class Section>
Error read_section(const toml::table& root, const Reader& r, const Section& s, Config& c) {
    auto table = section(root, r, s.key, s.record);
    if (!table) return table.error();
    // The first star opens the Result, the second the pointer; a missing section leaves the
    // defaults of its record in place.
    if (*table) return read_fields(**table, r.child(s.key), s.fields, c.*s.member);
    return std::nullopt;
}

Error read_config(const toml::table& root, Config& c) {
    const Reader r("");
    if (const toml::node* node = root.get("schema_version")) {
        const auto* value = node->as_integer();
        // The range is checked before the cast narrows the 64-bit TOML integer; otherwise
        // 4294967296 would wrap to 0 and pass as a valid version.
        if (!value || value->get() < 0 ||
            value->get() > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
            return r.child("schema_version").wrong("số nguyên từ 0 đến 4294967295", *node);
        }
        c.schema_version = static_cast<std::uint32_t>(value->get());
    }
    Error error;
    // Lookups go from known fields to the table, so unknown keys are never noticed and cause no
    // failure. With several wrong values, the one reported is the first in the order of this walk,
    // not in the file.
    fields::for_each(CONFIG_SECTIONS, [&](const auto& s) {
        if (!error) error = read_section(root, r, s, c);
    });
    if (error) return error;
    return read_apps(root, r, c.apps);
}

toml::array list_of(const std::vector<std::string>& items) {
    toml::array array;
    for (const auto& item : items) array.push_back(item);
    return array;
}

// One field of a record into its table; a rule's absent field is left out.
template <class F>
void put_field(toml::table& table, const F& field, const typename F::RecordType& record) {
    const auto& member = record.*field.member;
    // Takes the bare value, with any optional already opened, and stores it in the form the
    // matching reader expects.
    const auto put = [&](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
            table.insert_or_assign(field.key, list_of(value));
        } else if constexpr (std::is_enum_v<Value>) {
            // The word comes from the same list read_word searches, which is what lets a written
            // choice be read back.
            table.insert_or_assign(field.key, std::string(word_of(field.words, value)));
        } else {
            table.insert_or_assign(field.key, value);
        }
    };
    // TOML has no null, so absence is shown by leaving the key out; reading then leaves the field
    // empty again.
    if constexpr (fields::is_optional<typename F::Member>) {
        if (member) put(*member);
    } else {
        put(member);
    }
}

template <class Fields, class Record>
toml::table table_of(const Fields& list, const Record& record) {
    toml::table table;
    fields::for_each(list, [&](const auto& field) { put_field(table, field, record); });
    return table;
}

}  // namespace

Result<Config, std::string> Config::from_table(toml::table table) {
    // Starting from the defaults is what makes each missing key optional. On failure the
    // half-filled copy is dropped and only the text is returned.
    Config config = Config::defaults();
    if (auto error = read_config(table, config)) return fail(std::move(*error));
    return config;
}

toml::table Config::to_table() const {
    toml::table root;
    // TOML integers are signed 64-bit, so every 32-bit version number fits without change.
    root.insert_or_assign("schema_version", static_cast<std::int64_t>(schema_version));
    fields::for_each(CONFIG_SECTIONS, [&](const auto& s) {
        root.insert_or_assign(s.key, table_of(s.fields, this->*s.member));
    });
    // The apps table is written even when there are no rules, as an empty table.
    toml::table rules;
    for (const auto& [name, rule] : apps) rules.insert_or_assign(name, table_of(RULE_FIELDS, rule));
    root.insert_or_assign("apps", std::move(rules));
    return root;
}

}  // namespace mirtel
