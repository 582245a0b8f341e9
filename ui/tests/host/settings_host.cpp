// Serves the settings page for the browser tests: the real bridge and dispatcher,
// the real configuration reader and writer over a temporary folder, and fakes for
// the services the page reaches beyond it (autostart, conflicts, running apps,
// updates, account, AI keys, file dialogs). The fakes answer with the replies'
// real shapes; their states are set from stdin.
//
// First line on stdout: {"port": N, "settings": "<token>", "ai": "<token>",
// "dir": "<folder of config.toml and macros.txt>"}. Then one command a line, each
// answered by "ok" (lines before it are the command's output):
//   emit <label> <event> [payload]   an event to one window's stream
//   tab <text>                       stores a pending tab
//   set <key> <json>                 a fake state (see State below)
//   fail <command> [text]            the command rejects with the text; no text: stops
//   after <command> <event>          emits the event to the settings page each time
//                                    the command has run (no event: stops)
//   calls                            prints the calls since the last "calls" as JSON
//   config                           prints config.toml read back by Config::load as
//                                    the view's JSON, or null
//   write <file> <json text>         writes config.toml or macros.txt as another
//                                    program would
//   read <file>                      prints the file's content as a JSON string
//   state                            prints the fake states as JSON
// End of input ends it and removes the folder.
#include <stdlib.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "bridge/pending_tab.h"
#include "config/config.h"
#include "config/json_form.h"
#include "config/macros_file.h"
#include "config/toml.h"
#include "core/engine.h"
#include "core/unicode.h"

namespace {

namespace fs = std::filesystem;
using namespace mirtel;
using namespace mirtel::bridge;
using namespace mirtel::unicode;

std::mutex out_mutex;

void say(const std::string& line) {
    const std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

// Everything the fakes hold; one mutex, taken for each body and each stdin line.
struct State {
    std::mutex mutex;
    fs::path dir;
    Json fake = {
        {"autostart", false},
        {"elevated", false},
        {"busy_shortcuts", Json::array()},
        {"conflicts", Json::array()},
        {"running", Json::array()},
        {"update", {{"state", "idle"}}},
        {"check_result", {{"state", "up-to-date"}}},
        {"server", ""},
        {"signed_in", false},
        {"account", nullptr},
        {"account_problem", nullptr},
        {"logout_warning", nullptr},
        {"keys", Json::object()},  // provider -> stored API key
        {"import", nullptr},       // rows the import dialog gives, null = cancelled
        {"export_path", nullptr},  // path the export dialog gives, null = cancelled
        {"feedback_number", 17},
    };
    std::map<std::string, std::string> failures;  // command -> rejection
    std::map<std::string, std::string> after;     // command -> event
    Json calls = Json::array();
    Bridge* bridge = nullptr;

    fs::path config_path() const { return dir / "config.toml"; }
    fs::path macros_path() const { return dir / "macros.txt"; }
};

State state;

void emit_settings(std::string_view event) {
    if (state.bridge != nullptr) state.bridge->emit("settings", event, "");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The configuration as stored, with writable and problem as the view gives them.
struct Stored {
    Config config = Config::defaults();
    bool writable = true;
    Json problem = nullptr;
};

Stored stored_config() {
    Stored s;
    std::error_code ec;
    if (!fs::exists(state.config_path(), ec)) return s;
    if (auto loaded = Config::load(state.config_path())) {
        s.config = *loaded;
    } else {
        s.writable = false;
        s.problem = "File " + state.config_path().string() +
                    " đang lỗi — sửa hoặc xóa file đó rồi mở lại cửa sổ.";
    }
    return s;
}

Json rows_json(const std::vector<MacroEntry>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back({r.key, r.value, r.app});
    return out;
}

std::vector<MacroEntry> rows_from(const std::vector<MacroRow>& rows) {
    std::vector<MacroEntry> out;
    for (const auto& r : rows) out.push_back({r[0], r[1], r[2]});
    return out;
}

Json settings_view() {
    const Stored s = stored_config();
    Json config = Json::parse(config_json_text(s.config));
    const std::string toggle = config["keys"]["toggle"].get<std::string>();
    config["keys"]["toggle"] = toggle == "alt+z" ? "alt+z" : "ctrl+shift";
    Json macros = Json::array();
    Json macros_problem = nullptr;
    std::error_code ec;
    if (fs::exists(state.macros_path(), ec)) {
        auto rows = read_macros_file(state.macros_path());
        if (rows) {
            macros = rows_json(*rows);
        } else {
            macros_problem = "Không đọc được " + state.macros_path().string() + ": " + rows.error();
        }
    }
    return {
        {"config", config},
        {"writable", s.writable},
        {"problem", s.problem},
        {"config_path", state.config_path().string()},
        {"macros", macros},
        {"macros_path", state.macros_path().string()},
        {"macros_problem", macros_problem},
        {"autostart", state.fake["autostart"]},
        {"hotkeys", Json::array({{{"name", "ctrl+shift"}, {"label", "Ctrl+Shift"}},
                                 {{"name", "alt+z"}, {"label", "Alt+Z"}}})},
        {"version", "0.1.3"},
        {"elevated", state.fake["elevated"]},
        {"busy_shortcuts", state.fake["busy_shortcuts"]},
    };
}

// JSON -> the TOML value Config::edit takes, inside a holder table.
bool put_toml(toml::table& holder, const std::string& key, const Json& v);

bool to_toml_array(toml::array& out, const Json& v) {
    for (const auto& item : v) {
        toml::table one;
        if (!put_toml(one, "v", item)) return false;
        out.push_back(*one.get("v"));
    }
    return true;
}

bool put_toml(toml::table& holder, const std::string& key, const Json& v) {
    if (v.is_boolean()) {
        holder.insert_or_assign(key, v.get<bool>());
    } else if (v.is_number_integer()) {
        holder.insert_or_assign(key, v.get<std::int64_t>());
    } else if (v.is_number()) {
        holder.insert_or_assign(key, v.get<double>());
    } else if (v.is_string()) {
        holder.insert_or_assign(key, v.get<std::string>());
    } else if (v.is_array()) {
        toml::array a;
        if (!to_toml_array(a, v)) return false;
        holder.insert_or_assign(key, std::move(a));
    } else if (v.is_object()) {
        toml::table t;
        for (const auto& [k, item] : v.items()) {
            if (!put_toml(t, k, item)) return false;
        }
        holder.insert_or_assign(key, std::move(t));
    } else {
        return false;
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string trimmed(std::string_view s) { return std::string(trim_utf8(s)); }

// The few checks the agent makes before an edit, in the short form a fake needs.
Result<Json, std::string> checked_value(const KeyPath& path, const Json& value) {
    if (!value.is_string() || path.size() != 2) return value;
    const std::string text = value.get<std::string>();
    if (path[0] == "keys" && path[1] == "toggle") {
        const std::string t = lower(trimmed(text));
        if (t != "alt+z" && t != "ctrl+shift") return fail("Không biết phím tắt «" + text + "».");
        return Json(t);
    }
    if (path[0] == "keys") {
        const std::string t = lower(trimmed(text));
        if (t.empty()) return Json("");
        const bool modifier =
            t.starts_with("ctrl+") || t.starts_with("alt+") || t.find("win+") != std::string::npos;
        if (!modifier) {
            return fail("Phím tắt «" + t +
                        "» không dùng được: cần Ctrl, Alt hoặc Win kèm một phím.");
        }
        return Json(t);
    }
    if (path[0] == "commands" && path[1] == "trigger") {
        const std::string t = trimmed(text);
        if (t.size() != 1 || !std::ispunct(static_cast<unsigned char>(t[0]))) {
            return fail("Ký tự mở lệnh «" + t +
                        "» không dùng được: cần đúng một ký hiệu như / ; ` \\ ,");
        }
        return Json(t);
    }
    if (path[0] == "ai" && path[1] == "custom_url") {
        const std::string t = trimmed(text);
        if (t.empty()) return Json("");
        if (!t.starts_with("http://") && !t.starts_with("https://")) {
            return fail("Địa chỉ máy chủ không hợp lệ: " + t);
        }
        return Json(t);
    }
    return value;
}

Reply edit_config(const Args& args) {
    auto path = args.texts("path");
    if (!path) return fail(std::move(path).error());
    auto value = args.optional_value("value");
    if (!value) return fail(std::move(value).error());
    const Stored s = stored_config();
    if (!s.writable) return fail(std::string("Cấu hình đang lỗi — sửa file trước."));
    Result<Config, std::string> edited = fail(std::string());
    if (*value) {
        auto checked = checked_value(*path, **value);
        if (!checked) return fail(std::move(checked).error());
        toml::table holder;
        if (!put_toml(holder, "v", *checked)) return fail(std::string("Giá trị không hợp lệ."));
        edited = s.config.edit(*path, holder.get("v"));
    } else {
        edited = s.config.edit(*path, nullptr);
    }
    if (!edited) return fail(std::move(edited).error());
    if (auto saved = Config::save(state.config_path(), *edited); !saved) {
        return fail("Không lưu được cấu hình: " + saved.error());
    }
    emit_settings("settings-changed");
    return Json(nullptr);
}

// The practice field through a fresh engine with the stored typing options.
Reply preview_typing(const Args& args) {
    auto keys = args.text("keys");
    if (!keys) return fail(std::move(keys).error());
    Engine engine;
    engine.options = stored_config().config.engine_options_for("");
    std::u32string buffer;
    const auto apply = [&buffer, &engine](const Outcome& o, char32_t key, bool pass_key) {
        const auto drop = [&buffer](std::uint64_t n) {
            buffer.resize(n >= buffer.size() ? 0 : buffer.size() - n);
        };
        if (o.code != Outcome::Pass) {
            drop(o.backspaces);
            if (o.code == Outcome::Macro) {
                buffer += decode_utf8_lossy(engine.pending);
            } else {
                buffer += o.text();
            }
            if (o.code == Outcome::Replace) return;
        }
        if (!pass_key) return;
        if (key == U'<') {
            if (!buffer.empty()) buffer.pop_back();
        } else {
            buffer.push_back(key);
        }
    };
    for (const char32_t c : decode_utf8_lossy(*keys)) {
        const Input input = c == U'<' ? Input::Backspace : Input{static_cast<std::uint32_t>(c)};
        apply(engine.process(input), c, true);
    }
    apply(engine.process(Input::WordBreak), 0, false);
    return Json(encode_utf8(buffer));
}

Reply save_macros(const Args& args) {
    auto rows = args.macro_rows("entries");
    if (!rows) return fail(std::move(rows).error());
    auto text = macros_to_text(rows_from(*rows));
    if (!text) return fail(std::move(text).error());
    std::error_code ec;
    if (fs::exists(state.macros_path(), ec)) {
        if (auto old = read_macros_file(state.macros_path()); !old) {
            return fail("File " + state.macros_path().string() + " đang lỗi (" + old.error() +
                        ") — sửa file trước, chưa lưu.");
        }
    }
    write_text(state.macros_path(), *text);
    emit_settings("settings-changed");
    return Json(nullptr);
}

Reply export_macros(const Args& args) {
    auto rows = args.macro_rows("entries");
    if (!rows) return fail(std::move(rows).error());
    auto text = macros_to_text(rows_from(*rows));
    if (!text) return fail(std::move(text).error());
    if (state.fake["export_path"].is_null()) return Json(nullptr);
    const std::string path = state.fake["export_path"].get<std::string>();
    write_text(path, *text);
    return Json(path);
}

const char* const PROVIDERS[][4] = {
    // id, label, server, key page
    {"cloud", "Mirtel Cloud", "", ""},
    {"anthropic", "Claude (Anthropic)", "api.anthropic.com",
     "https://console.anthropic.com/settings/keys"},
    {"openai", "OpenAI (ChatGPT)", "api.openai.com", "https://platform.openai.com/api-keys"},
    {"gemini", "Gemini (Google)", "generativelanguage.googleapis.com",
     "https://aistudio.google.com/apikey"},
    {"custom", "Máy chủ riêng", "", ""},
};

const char* provider_label(const std::string& id) {
    for (const auto& p : PROVIDERS) {
        if (id == p[0]) return p[1];
    }
    return nullptr;
}

std::string key_tail(const std::string& key) {
    const std::u32string k = decode_utf8_lossy(key);
    return encode_utf8(k.size() <= 4 ? k : k.substr(k.size() - 4));
}

Reply ai_view(const Args&) {
    const Config c = stored_config().config;
    Json providers = Json::array();
    for (const auto& p : PROVIDERS) {
        const std::string id = p[0];
        const bool vendor = id != "cloud" && id != "custom";
        const std::string key = state.fake["keys"].value(id, std::string());
        std::string model;
        if (id == "anthropic") model = c.ai.anthropic_model;
        if (id == "openai") model = c.ai.openai_model;
        if (id == "gemini") model = c.ai.gemini_model;
        if (id == "custom") model = c.ai.custom_model;
        std::string server = p[2];
        if (id == "custom") {
            const auto at = c.ai.custom_url.find("://");
            server = at == std::string::npos ? "" : c.ai.custom_url.substr(at + 3);
            server = server.substr(0, server.find('/'));
        }
        providers.push_back({
            {"id", id},
            {"label", p[1]},
            {"key_tail", key_tail(key)},
            {"model", model},
            {"default_model", id == "anthropic" ? "claude-haiku-5-5"
                              : id == "gemini"  ? "gemini-flash-latest"
                                                : ""},
            {"key_page", p[3]},
            {"needs_key", vendor},
            {"has_model", id != "cloud"},
            {"signed_in", id == "cloud" && state.fake["signed_in"].get<bool>()},
            {"base_url", id == "custom" ? c.ai.custom_url : ""},
            {"server", server},
        });
    }
    Json tasks = Json::array();
    for (const char* t : {"fix", "rewrite", "formal", "friendly", "shorten", "expand", "reply",
                          "translate", "feedback"}) {
        const std::string id = t;
        tasks.push_back({{"id", id},
                         {"label", id},
                         {"notes", id == "reply" || id == "expand" || id == "feedback"}});
    }
    return Json{{"provider", c.ai.provider},      {"chosen", c.ai.provider},
                {"providers", providers},         {"tasks", tasks},
                {"consented", c.ai.send_allowed}, {"shortcut", c.keys.ai}};
}

Reply ai_allow(const Args& args) {
    auto on = args.flag("on");
    if (!on) return fail(std::move(on).error());
    const Stored s = stored_config();
    if (!s.writable) {
        return fail(std::string(
            "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được)."));
    }
    Config c = s.config;
    c.ai.send_allowed = *on;
    if (!*on) c.ai.consented.clear();
    if (auto saved = Config::save(state.config_path(), c); !saved) {
        return fail("Không lưu được cấu hình: " + saved.error());
    }
    emit_settings("settings-changed");
    return Json(nullptr);
}

Reply ai_set_key(const Args& args) {
    auto provider = args.text("provider");
    if (!provider) return fail(std::move(provider).error());
    auto key = args.text("key");
    if (!key) return fail(std::move(key).error());
    if (provider_label(*provider) == nullptr) return fail(std::string("Nhà cung cấp lạ."));
    const std::string k = trimmed(*key);
    if (k.empty()) {
        state.fake["keys"].erase(*provider);
        return Json(nullptr);
    }
    for (const unsigned char c : k) {
        if (c <= 0x20 || c == 0x7f) {
            return fail(std::string("Khóa API không hợp lệ (có dấu cách hoặc ký tự lạ)."));
        }
    }
    state.fake["keys"][*provider] = k;
    return Json(nullptr);
}

Reply ai_test(const Args& args) {
    auto provider = args.text("provider");
    if (!provider) return fail(std::move(provider).error());
    const char* label = provider_label(*provider);
    if (label == nullptr) return fail(std::string("Nhà cung cấp lạ."));
    if (*provider == "cloud") {
        return fail(std::string("Mirtel Cloud dùng tài khoản, không dùng khóa API."));
    }
    if (*provider != "custom" && !state.fake["keys"].contains(*provider)) {
        return fail(std::string("Chưa nhập khóa API."));
    }
    return Json(std::string("Đã kết nối ") + label);
}

Reply account_view(const Args&) {
    return Json{{"server", state.fake["server"]},
                {"signed_in", state.fake["signed_in"]},
                {"account", state.fake["account"]},
                {"problem", state.fake["account_problem"]}};
}

Reply account_verify(const Args& args) {
    auto email = args.text("email");
    if (!email) return fail(std::move(email).error());
    auto code = args.text("code");
    if (!code) return fail(std::move(code).error());
    if (*code != "123456") return fail(std::string("Mã không đúng hoặc đã hết hạn."));
    state.fake["signed_in"] = true;
    state.fake["account"] = {{"email", *email}};
    return Json{{"signed_in", true}};
}

Reply account_logout(const Args&) {
    state.fake["signed_in"] = false;
    state.fake["account"] = nullptr;
    return state.fake["logout_warning"];
}

Reply send_feedback(const Args& args) {
    auto text = args.text("text");
    if (!text) return fail(std::move(text).error());
    auto contact = args.text("contact");
    if (!contact) return fail(std::move(contact).error());
    if (trimmed(*text).empty()) return fail(std::string("Hãy viết lỗi bạn gặp."));
    return state.fake["feedback_number"];
}

Reply fix_conflict(const Args& args) {
    auto id = args.text("id");
    if (!id) return fail(std::move(id).error());
    Json& list = state.fake["conflicts"];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)["id"] == *id) {
            list.erase(it);
            emit_settings("conflicts-changed");
            return Json("Đã tắt xung đột.");
        }
    }
    return fail(std::string("Không còn xung đột này."));
}

Reply check_update(const Args&) {
    state.fake["update"] = state.fake["check_result"];
    emit_settings("update-changed");
    return state.fake["update"];
}

Reply fixed(Json value) { return value; }

// Every body under the state's lock, recorded, and failing when told to.
void add(Dispatcher& d, std::string_view name, std::function<Reply(const Args&)> body) {
    d.set_body(name, [name = std::string(name), body = std::move(body)](const Args& args) -> Reply {
        std::string event;
        Reply reply = fail(std::string());
        {
            const std::lock_guard lock(state.mutex);
            Json call = {{"command", name}};
            if (auto v = args.value("path"); v) call["path"] = *v;
            for (const char* key : {"value", "keys", "entries", "on", "provider", "key", "email",
                                    "code", "text", "contact", "id"}) {
                if (auto v = args.optional_value(key); v && *v) call[key] = **v;
            }
            state.calls.push_back(call);
            if (auto f = state.failures.find(name); f != state.failures.end()) {
                reply = fail(f->second);
            } else {
                reply = body(args);
            }
            if (auto a = state.after.find(name); a != state.after.end()) event = a->second;
        }
        if (!event.empty()) emit_settings(event);
        return reply;
    });
}

void register_fakes(Dispatcher& d) {
    register_bridge_bodies(d);
    add(d, "get_view", [](const Args&) -> Reply { return settings_view(); });
    add(d, "edit_config", edit_config);
    add(d, "preview_typing", preview_typing);
    add(d, "running_apps", [](const Args&) -> Reply { return state.fake["running"]; });
    add(d, "get_conflicts", [](const Args&) -> Reply { return state.fake["conflicts"]; });
    add(d, "fix_conflict", fix_conflict);
    add(d, "save_macros", save_macros);
    add(d, "import_macros", [](const Args&) -> Reply { return state.fake["import"]; });
    add(d, "export_macros", export_macros);
    add(d, "set_autostart", [](const Args& args) -> Reply {
        auto on = args.flag("on");
        if (!on) return fail(std::move(on).error());
        state.fake["autostart"] = *on;
        return Json(nullptr);
    });
    add(d, "open_notices", [](const Args&) { return fixed(nullptr); });
    add(d, "get_update", [](const Args&) -> Reply { return state.fake["update"]; });
    add(d, "check_update", check_update);
    add(d, "install_update", [](const Args&) { return fixed(nullptr); });
    add(d, "feedback_info", [](const Args&) {
        return fixed({{"version", "0.1.3"}, {"windows", "Windows 11 23H2 (bản dựng 22631)"}});
    });
    add(d, "send_feedback", send_feedback);
    add(d, "account_view", account_view);
    add(d, "account_start", [](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        return Json(nullptr);
    });
    add(d, "account_verify", account_verify);
    add(d, "account_logout", account_logout);
    add(d, "ai_view", ai_view);
    add(d, "ai_allow", ai_allow);
    add(d, "ai_set_key", ai_set_key);
    add(d, "ai_test", ai_test);
    add(d, "ai_open_page", [](const Args&) { return fixed(nullptr); });
}

fs::path file_named(const std::string& name) {
    return name == "macros.txt" ? state.macros_path() : state.config_path();
}

// One stdin line; false for an unknown verb.
bool run_line(Bridge& bridge, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    const auto rest_of = [&in] {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    if (verb == "emit") {
        std::string label, event;
        in >> label >> event;
        bridge.emit(label, event, rest_of());
        return true;
    }
    if (verb == "tab") {
        store_pending_tab(rest_of());
        return true;
    }
    const std::lock_guard lock(state.mutex);
    if (verb == "set") {
        std::string key;
        in >> key;
        state.fake[key] = Json::parse(rest_of());
    } else if (verb == "fail") {
        std::string command;
        in >> command;
        const std::string text = rest_of();
        if (text.empty()) {
            state.failures.erase(command);
        } else {
            state.failures[command] = text;
        }
    } else if (verb == "after") {
        std::string command;
        in >> command;
        const std::string event = rest_of();
        if (event.empty()) {
            state.after.erase(command);
        } else {
            state.after[command] = event;
        }
    } else if (verb == "calls") {
        say(state.calls.dump());
        state.calls = Json::array();
    } else if (verb == "config") {
        const auto loaded = Config::load(state.config_path());
        say(loaded ? config_json_text(*loaded) : "null");
    } else if (verb == "write") {
        std::string name;
        in >> name;
        write_text(file_named(name), Json::parse(rest_of()).get<std::string>());
    } else if (verb == "read") {
        std::string name;
        in >> name;
        std::error_code ec;
        say(fs::exists(file_named(name), ec) ? Json(read_text(file_named(name))).dump() : "null");
    } else if (verb == "state") {
        say(state.fake.dump());
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "mirtel-page-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "no temporary folder\n";
        return 1;
    }
    state.dir = pattern;

    boost::asio::io_context ui;
    auto work = boost::asio::make_work_guard(ui);
    std::thread ui_thread([&ui] { ui.run(); });

    int status = 0;
    {
        Dispatcher dispatcher({.post_ui = [&ui](std::function<void()> job) {
            boost::asio::post(ui, std::move(job));
        }});
        register_fakes(dispatcher);

        auto started = Bridge::start({
            .invoke =
                [&dispatcher](InvokeRequest&& r) { return dispatcher.handle_invoke(std::move(r)); },
            .start_ai_drag = [] {},
        });
        if (!started) {
            std::cerr << started.error() << '\n';
            status = 1;
        } else {
            Bridge& bridge = **started;
            state.bridge = &bridge;
            say(Json{{"port", bridge.port()},
                     {"settings", bridge.issue_token("settings")},
                     {"ai", bridge.issue_token("ai")},
                     {"dir", state.dir.string()}}
                    .dump());
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line.empty()) continue;
                try {
                    if (!run_line(bridge, line)) say("unknown " + line);
                } catch (const std::exception& e) {
                    say(std::string("error ") + e.what());
                }
                say("ok");
            }
            state.bridge = nullptr;
        }
    }
    work.reset();
    ui.stop();
    ui_thread.join();
    std::error_code ec;
    fs::remove_all(state.dir, ec);
    return status;
}
