// One change of the configuration by key path, made on the table form so that
// every key of every section is editable and the reader does all type checking.
#include <utility>
#include <vector>

#include "config/rules.h"
#include "config/table.h"
#include "core/unicode.h"
#include "jsonread/reader.h"

namespace mirtel {

namespace {

std::string dotted(const KeyPath& path) {
    std::string joined;
    for (const auto& part : path) {
        if (!joined.empty()) joined += '.';
        joined += part;
    }
    return joined;
}

// The table reached by following `parts` (all of them), or null when a part is
// missing or not a table.
toml::table* follow(toml::table& root, const KeyPath& parts, std::size_t count) {
    toml::table* table = &root;
    for (std::size_t i = 0; i < count; ++i) {
        toml::node* next = table->get(parts[i]);
        if (!next || !next->is_table()) return nullptr;
        table = next->as_table();
    }
    return table;
}

// Paths and values beyond these come from no settings page; their copies and
// destructors recurse once per level. Values are held to the bound of the JSON
// reader, through which every page's value came.
constexpr std::size_t MAX_PATH_PARTS = 32;

enum class ValueFault : std::uint8_t { None, TooDeep, NotUtf8 };

// Walks the value without recursion: deeper than MAX_JSON_DEPTH levels of arrays
// and tables, or a text (string or key) that is not UTF-8, which the save would
// refuse for the whole file.
ValueFault check_value(const toml::node& value) {
    std::vector<std::pair<const toml::node*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (const auto* text = node->as_string()) {
            if (!unicode::is_utf8(text->get())) return ValueFault::NotUtf8;
        } else if (const auto* array = node->as_array()) {
            if (depth + 1 > MAX_JSON_DEPTH) return ValueFault::TooDeep;
            for (const auto& item : *array) pending.emplace_back(&item, depth + 1);
        } else if (const auto* table = node->as_table()) {
            if (depth + 1 > MAX_JSON_DEPTH) return ValueFault::TooDeep;
            for (const auto& [key, item] : *table) {
                if (!unicode::is_utf8(key.str())) return ValueFault::NotUtf8;
                pending.emplace_back(&item, depth + 1);
            }
        }
    }
    return ValueFault::None;
}

}  // namespace

Result<Config, std::string> Config::edit(const KeyPath& path, const toml::node* value) const {
    if (path.empty()) return fail(std::string("thiếu tên mục"));
    if (path.size() > MAX_PATH_PARTS) {
        return fail("tên mục dài quá " + std::to_string(MAX_PATH_PARTS) + " phần");
    }
    for (const auto& part : path) {
        if (!unicode::is_utf8(part)) return fail(std::string("tên mục không phải UTF-8"));
    }
    if (path.front() == "schema_version") return fail(std::string("không sửa được schema_version"));
    const bool below_apps = path.front() == "apps" && path.size() >= 2;
    if (!value && !below_apps) return fail("không xóa được mục " + dotted(path));
    if (value) {
        switch (check_value(*value)) {
            case ValueFault::None:
                break;
            case ValueFault::TooDeep:
                return fail("mục " + dotted(path) + " lồng sâu quá " +
                            std::to_string(MAX_JSON_DEPTH) + " tầng");
            case ValueFault::NotUtf8:
                return fail("mục " + dotted(path) + " không phải UTF-8");
        }
    }

    KeyPath parts = path;
    if (parts.front() == "apps" && parts.size() >= 2) parts[1] = lowercase_name(parts[1]);

    toml::table root = to_table();
    if (!value) {
        toml::table* parent = follow(root, parts, parts.size() - 1);
        // Removing what is not there changes nothing.
        if (!parent || !parent->contains(parts.back())) return *this;
        parent->erase(parts.back());
    } else {
        toml::table* table = &root;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            toml::node* next = table->get(parts[i]);
            if (!next) {
                next = &table->insert_or_assign(parts[i], toml::table{}).first->second;
            } else if (!next->is_table()) {
                return fail(parts[i] + " không phải một nhóm");
            }
            table = next->as_table();
        }
        value->visit([&](const auto& node) { table->insert_or_assign(parts.back(), node); });
    }

    auto edited = Config::from_table(std::move(root));
    if (!edited) return fail(std::move(edited).error());
    lowercase_app_names(edited->apps);
    return std::move(edited).value();
}

}  // namespace mirtel
