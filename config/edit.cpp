// One change of the configuration by key path, made on the table form so that
// every key of every section is editable and the reader does all type checking.
#include "config/rules.h"
#include "config/table.h"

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

}  // namespace

Result<Config, std::string> Config::edit(const KeyPath& path, const toml::node* value) const {
    if (path.empty()) return fail(std::string("thiếu tên mục"));
    if (path.front() == "schema_version") return fail(std::string("không sửa được schema_version"));
    const bool below_apps = path.front() == "apps" && path.size() >= 2;
    if (!value && !below_apps) return fail("không xóa được mục " + dotted(path));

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
