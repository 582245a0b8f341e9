// Serves the settings page for the browser tests: the real bridge and dispatcher,
// and the real bodies of the settings, AI source, account and report commands,
// registered as the agent registers them, over a temporary folder (config.toml,
// macros.txt). What the agent would ask of Windows and the network (the Run value,
// the window list, the file dialogs, the conflict watcher, the elevation, the
// credential store, the AI vendors, the account server) is faked, and those fakes
// are set from stdin. The update commands answer from a fake status with the
// replies' real shapes: the page tests drive every status directly, and the real
// flow reaches most of them only part-way through a signed download.
//
// First line on stdout: {"port": N, "settings": "<token>", "ai": "<token>",
// "dir": "<folder of config.toml and macros.txt>"}. Then one command a line, each
// answered by "ok" (lines before it are the command's output):
//   emit <label> <event> [payload]   an event to one window's stream
//   tab <text>                       stores a pending tab
//   set <key> <json>                 a fake state (see SETTERS below; "update" and
//                                    "check_result" are the update commands' states)
//   fail <command> [text]            the command rejects with the text; no text: stops
//   after <command> <event>          emits the event to the settings page each time
//                                    the command has run (no event: stops)
//   calls                            prints the calls since the last "calls" as JSON
//   config [path]                    prints config.toml (or the file at path) read
//                                    back by Config::load as the view's JSON, or null
//   write <file> <json text>         writes config.toml or macros.txt as another
//                                    program would
//   read <file>                      prints the file's content as a JSON string
//   state                            prints the fake states as JSON
//   reload                           loads config.toml as the agent's watcher does
//                                    after a change (a broken file is moved aside),
//                                    then emits settings-changed
//   revoke                           revokes the settings page's token, as the agent
//                                    does when it opens the settings page anew
//   renew                            issues the settings page a new token; prints it
// End of input ends it and removes the folder.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ai/request.h"
#include "ai/tasks.h"
#include "aipopup/settings.h"
#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "bridge/page_host_frame.h"
#include "bridge/pending_tab.h"
#include "config/config.h"
#include "config/json_form.h"
#include "config/macros_file.h"
#include "config/version.h"
#include "online/account.h"
#include "online/endpoint.h"
#include "online/fakes.h"
#include "settings/commands.h"
#include "settings/test_fakes.h"

namespace {

namespace fs = std::filesystem;
using namespace mirtel;
using bridge::Args;
using bridge::Bridge;
using bridge::Dispatcher;
using bridge::Json;
using bridge::Reply;
using bridge::run_page_host;
using bridge::say;

Bridge* BRIDGE = nullptr;    // set while the bridge runs
std::string SETTINGS_TOKEN;  // the settings page's, until revoked

void emit_settings(std::string_view event) {
    if (BRIDGE != nullptr) BRIDGE->emit("settings", event, "");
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

// The window shell over the folder: as in the agent, a save is followed by
// "settings-changed" to the page.
class HostShell final : public settings::testing::FakeShell {
  public:
    using FakeShell::FakeShell;
    void apply_settings() override {
        FakeShell::apply_settings();
        emit_settings("settings-changed");
    }
};

// The conflict watcher's store and its fix: a fixed conflict leaves the list and
// the page is told, as the watcher tells it after its second scan.
class HostConflicts final : public settings::ConflictService {
  public:
    std::vector<settings::ConflictView> stored() override { return list; }
    Result<std::string, std::string> fix(std::string_view id) override {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [id](const settings::ConflictView& c) { return c.id == id; });
        if (it == list.end()) return fail(std::string("Không còn xung đột này."));
        list.erase(it);
        emit_settings("conflicts-changed");
        return std::string("Đã tắt xung đột.");
    }
    std::vector<settings::ConflictView> list;
};

// The Open dialog gives the import file, the Save dialog the export path; none:
// the user cancelled.
class HostDialog final : public settings::FileDialog {
  public:
    std::optional<fs::path> pick(std::optional<settings::WindowHandle>, bool save) override {
        return save ? export_path : import_path;
    }
    std::optional<fs::path> import_path;
    std::optional<fs::path> export_path;
};

// The AI vendors and custom servers answering a key check: every key is accepted
// (a refusal is set with "fail ai_test").
class KeyCheckServer final : public HttpTransport {
  public:
    Result<std::uint32_t, HttpError> send(std::string_view, const HttpRequest&, const CancelToken&,
                                          const BodyCallback& on_body) override {
        on_body(200, R"({"data":[]})");
        return std::uint32_t{200};
    }
};

// The account server as the account commands reach it: a code "123456" signs
// in, the account record and the refusals are the fake states.
class AccountServer final : public HttpTransport {
  public:
    Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& request,
                                          const CancelToken&,
                                          const BodyCallback& on_body) override {
        const auto [status, body] = answer(method, request);
        on_body(status, body.dump());
        return status;
    }

    Json account = nullptr;                      // GET /account's record
    std::optional<std::string> account_refusal;  // GET /account refused with this message
    std::optional<std::string> logout_refusal;   // POST /auth/logout refused with this
    std::uint64_t feedback_number = 17;

  private:
    static Json refusal(std::string_view code, const std::string& message) {
        return Json{{"error", code}, {"message", message}};
    }

    std::pair<std::uint32_t, Json> answer(std::string_view method, const HttpRequest& request) {
        const std::string& path = request.path;
        const auto ends = [&path](std::string_view tail) { return path.ends_with(tail); };
        const Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
        if (method == "POST" && ends("/auth/start")) return {200, Json::object()};
        if (method == "POST" && ends("/auth/verify")) {
            if (body.value("code", "") != "123456")
                return {400, refusal("bad_code", "Mã không đúng hoặc đã hết hạn.")};
            account = {{"email", body.value("email", "")}};
            return {200, {{"token", "host-account-token"}}};
        }
        if (method == "GET" && ends("/account")) {
            if (account_refusal) return {503, refusal("unavailable", *account_refusal)};
            return {200, account};
        }
        if (method == "POST" && ends("/auth/logout")) {
            account = nullptr;
            if (logout_refusal) return {503, refusal("unavailable", *logout_refusal)};
            return {200, Json::object()};
        }
        if (method == "POST" && ends("/feedback")) return {200, {{"id", feedback_number}}};
        return {404, refusal("not_found", "Không có " + path + ".")};
    }
};

// The agent's address parser for the custom AI server, as the agent passes it.
Result<std::string, std::string> normalise_custom_url(std::string_view address) {
    auto endpoint = Endpoint::parse(address);
    if (!endpoint) return fail(std::move(endpoint).error());
    return Endpoint::url(endpoint.value());
}

// Everything the real bodies reach, one set for the process.
struct Services {
    explicit Services(const fs::path& dir) : shell(dir) {
        launcher.exe = dir / "mirtel.exe";
        write_text(dir / std::string(settings::NOTICES_FILE_NAME), "notices\n");
        ai.effective = [this] { return shell.load_effective().config; };
        ai.config_path = [this] { return shell.config_path(); };
        ai.credentials = &credentials;
        ai.transport = &key_check;
        ai.apply_settings = [] { emit_settings("settings-changed"); };
        ai.open_page = [this](std::string_view address) -> std::optional<std::string> {
            pages_opened.emplace_back(address);
            return std::nullopt;
        };
        account.server_setting = [this] { return shell.load_effective().config.account.server; };
        account.credentials = &credentials;
        account.transport = &account_server;
        account.computer_name = [] { return std::optional<std::string>("MAY-THU"); };
        account.windows_version = [] { return std::string("Windows 11 23H2 (bản dựng 22631)"); };
        account.version = MIRTEL_VERSION;
    }

    HostShell shell;
    HostConflicts conflicts;
    settings::testing::FakeRunValue run_value;
    settings::testing::FakeWindows windows;
    HostDialog dialog;
    settings::testing::FakeLauncher launcher;
    settings::SettingsContext context{shell,  conflicts, run_value,           windows,
                                      dialog, launcher,  normalise_custom_url};

    online::testing::FakeCredentials credentials;
    KeyCheckServer key_check;
    AiSettingsServices ai;
    std::vector<std::string> pages_opened;
    AccountServer account_server;
    online::AccountServices account;
};

// Everything the fakes hold; one mutex, taken for each body and each stdin line.
struct State {
    std::mutex mutex;
    fs::path dir;
    std::unique_ptr<Services> services;
    // The faked commands' states.
    Json fake = {
        {"update", {{"state", "idle"}}},
        {"check_result", {{"state", "up-to-date"}}},
    };
    std::map<std::string, std::string> failures;  // command -> rejection
    std::map<std::string, std::string> after;     // command -> event
    Json calls = Json::array();

    fs::path config_path() const { return dir / "config.toml"; }
    fs::path macros_path() const { return dir / "macros.txt"; }
};

State state;

bool signed_in(Services& s) { return s.credentials.read(online::ACCOUNT_TOKEN).has_value(); }

// A token issued by the server config.toml names now, or none.
void set_signed_in(Services& s, bool on) {
    s.credentials.remove(online::ACCOUNT_TOKEN);
    if (!on) return;
    auto server = online::account_endpoint(s.account.server_setting());
    if (!server) throw std::runtime_error(server.error());
    s.credentials.write(online::ACCOUNT_TOKEN, "host-account-token",
                        Endpoint::url(server->endpoint));
}

std::optional<std::string> optional_text(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

Json stored_keys(Services& s) {
    Json keys = Json::object();
    for (std::size_t i = 0; i < PROVIDER_COUNT; ++i) {
        const auto p = static_cast<Provider>(i);
        if (auto secret = s.credentials.read(key_credential_name(p)))
            keys[std::string(name(p))] = secret->value;
    }
    return keys;
}

std::optional<fs::path> optional_path(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return fs::path(value.get<std::string>());
}

using Setter = std::function<void(Services&, const Json&)>;

// The states of the faked services, each set as the system would leave it.
const std::map<std::string, Setter, std::less<>> SETTERS = {
    // The Run value: whether it exists.
    {"autostart", [](Services& s, const Json& v) { s.run_value.present = v.get<bool>(); }},
    {"elevated", [](Services& s, const Json& v) { s.shell.elevated = v.get<bool>(); }},
    {"busy_shortcuts",
     [](Services& s, const Json& v) { s.shell.busy = v.get<std::vector<std::string>>(); }},
    // [{id, title, detail, action}], as the watcher stored them.
    {"conflicts",
     [](Services& s, const Json& v) {
         s.conflicts.list.clear();
         for (const auto& c : v)
             s.conflicts.list.push_back({c.value("id", ""), c.value("title", ""),
                                         c.value("detail", ""), c.value("action", "")});
     }},
    // Executable names, one visible titled window each.
    {"running",
     [](Services& s, const Json& v) {
         s.windows.windows.clear();
         for (const auto& exe : v)
             s.windows.windows.push_back(
                 {.facts = {.visible = true, .has_title = true}, .exe = exe.get<std::string>()});
     }},
    // Rows [[short, full, app]] in the file the Open dialog gives; null: cancelled.
    {"import",
     [](Services& s, const Json& v) {
         if (v.is_null()) {
             s.dialog.import_path.reset();
             return;
         }
         std::vector<MacroEntry> rows;
         for (const auto& r : v) rows.push_back({r[0], r[1], r[2]});
         const fs::path file = state.dir / "import" / "chosen.txt";
         fs::create_directories(file.parent_path());
         auto text = macros_to_text(rows);
         write_text(file, text ? *text : std::string());
         s.dialog.import_path = file;
     }},
    // The path the Save dialog gives; null: cancelled.
    {"export_path", [](Services& s, const Json& v) { s.dialog.export_path = optional_path(v); }},
    // {provider: key} in the credential store, replacing every stored key.
    {"keys",
     [](Services& s, const Json& v) {
         for (std::size_t i = 0; i < PROVIDER_COUNT; ++i)
             s.credentials.remove(key_credential_name(static_cast<Provider>(i)));
         for (const auto& [id, key] : v.items()) {
             if (auto p = parse_provider(id))
                 s.credentials.write(key_credential_name(*p), key.get<std::string>(), "");
         }
     }},
    // An account token in the credential store, issued by the configured server.
    {"signed_in", [](Services& s, const Json& v) { set_signed_in(s, v.get<bool>()); }},
    // The account server: the record it gives, its refusals (null: none), the
    // number it gives a report.
    {"account", [](Services& s, const Json& v) { s.account_server.account = v; }},
    {"account_problem",
     [](Services& s, const Json& v) { s.account_server.account_refusal = optional_text(v); }},
    {"logout_refusal",
     [](Services& s, const Json& v) { s.account_server.logout_refusal = optional_text(v); }},
    {"feedback_number",
     [](Services& s, const Json& v) { s.account_server.feedback_number = v.get<std::uint64_t>(); }},
};

Json state_json(Services& s) {
    Json out = state.fake;
    out["autostart"] = s.run_value.present;
    out["elevated"] = s.shell.elevated;
    out["signed_in"] = signed_in(s);
    out["account"] = s.account_server.account;
    out["keys"] = stored_keys(s);
    out["pages_opened"] = s.pages_opened;
    out["notices_opened"] = s.launcher.started.size();
    return out;
}

// The update commands, faked.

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

// The settings commands as the agent registers them.
void register_settings(Dispatcher& d, settings::SettingsContext& c) {
    add(d, "get_view", [&c](const Args&) { return settings::get_view(c); });
    add(d, "edit_config", [&c](const Args& args) -> Reply {
        auto path = args.texts("path");
        if (!path) return fail(std::move(path).error());
        auto value = args.optional_value("value");
        if (!value) return fail(std::move(value).error());
        return settings::edit_config(c, path.value(), value.value());
    });
    add(d, "preview_typing", [&c](const Args& args) -> Reply {
        auto keys = args.text("keys");
        if (!keys) return fail(std::move(keys).error());
        return settings::preview_typing(c, keys.value());
    });
    add(d, "running_apps", [&c](const Args&) { return settings::running_apps(c); });
    add(d, "get_conflicts", [&c](const Args&) { return settings::get_conflicts(c); });
    add(d, "fix_conflict", [&c](const Args& args) -> Reply {
        auto id = args.text("id");
        if (!id) return fail(std::move(id).error());
        return settings::fix_conflict(c, *id);
    });
    add(d, "save_macros", [&c](const Args& args) -> Reply {
        auto rows = args.macro_rows("entries");
        if (!rows) return fail(std::move(rows).error());
        return settings::save_macros(c, settings::macro_entries(rows.value()));
    });
    add(d, "import_macros", [&c](const Args&) { return settings::import_macros(c); });
    add(d, "export_macros", [&c](const Args& args) -> Reply {
        auto rows = args.macro_rows("entries");
        if (!rows) return fail(std::move(rows).error());
        return settings::export_macros(c, settings::macro_entries(rows.value()));
    });
    add(d, "set_autostart", [&c](const Args& args) -> Reply {
        auto on = args.flag("on");
        if (!on) return fail(std::move(on).error());
        return settings::set_autostart(c, on.value());
    });
    add(d, "open_notices", [&c](const Args&) { return settings::open_notices(c); });
}

// The AI source commands as the agent registers them.
void register_ai_settings(Dispatcher& d, const AiSettingsServices& ai) {
    add(d, "ai_view", [&ai](const Args&) -> Reply { return ai_view(ai); });
    add(d, "ai_allow", [&ai](const Args& args) -> Reply {
        auto on = args.flag("on");
        if (!on) return fail(std::move(on).error());
        return ai_allow(ai, *on);
    });
    add(d, "ai_set_key", [&ai](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        auto key = args.text("key");
        if (!key) return fail(std::move(key).error());
        return ai_set_key(ai, *provider, *key);
    });
    add(d, "ai_test", [&ai](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        return ai_test(ai, *provider);
    });
    add(d, "ai_open_page", [&ai](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        return ai_open_page(ai, *provider);
    });
}

// The account and report commands as the agent registers them.
void register_account(Dispatcher& d, online::AccountServices& a) {
    add(d, "account_view", [&a](const Args&) { return online::account_view(a); });
    add(d, "account_start", [&a](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        return online::account_start(a, *email);
    });
    add(d, "account_verify", [&a](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        auto code = args.text("code");
        if (!code) return fail(std::move(code).error());
        return online::account_verify(a, *email, *code);
    });
    add(d, "account_logout", [&a](const Args&) { return online::account_logout(a); });
    add(d, "feedback_info", [&a](const Args&) { return online::feedback_info(a); });
    add(d, "send_feedback", [&a](const Args& args) -> Reply {
        auto text = args.text("text");
        if (!text) return fail(std::move(text).error());
        auto contact = args.text("contact");
        if (!contact) return fail(std::move(contact).error());
        return online::send_feedback(a, *text, *contact);
    });
}

void register_commands(Dispatcher& d, Services& s) {
    // take_tab over the pending tab, as in the agent.
    bridge::register_bridge_bodies(d);
    register_settings(d, s.context);
    register_ai_settings(d, s.ai);

    add(d, "get_update", [](const Args&) -> Reply { return state.fake["update"]; });
    add(d, "check_update", check_update);
    add(d, "install_update", [](const Args&) { return fixed(nullptr); });
    register_account(d, s.account);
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
        bridge::store_pending_tab(rest_of());
        return true;
    }
    if (verb == "revoke") {
        bridge.revoke_token(SETTINGS_TOKEN);
        return true;
    }
    if (verb == "renew") {
        SETTINGS_TOKEN = bridge.issue_token("settings");
        say(SETTINGS_TOKEN);
        return true;
    }
    if (verb == "reload") {
        {
            const std::lock_guard lock(state.mutex);
            state.services->shell.load_effective();
        }
        emit_settings("settings-changed");
        return true;
    }
    const std::lock_guard lock(state.mutex);
    Services& s = *state.services;
    if (verb == "set") {
        std::string key;
        in >> key;
        const Json value = Json::parse(rest_of());
        if (auto setter = SETTERS.find(key); setter != SETTERS.end()) {
            setter->second(s, value);
        } else {
            state.fake[key] = value;
        }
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
        const std::string given = rest_of();
        const auto loaded = Config::load(given.empty() ? state.config_path() : fs::path(given));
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
        say(state_json(s).dump());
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
    state.services = std::make_unique<Services>(state.dir);

    const int status = run_page_host(
        [](Dispatcher& dispatcher) { register_commands(dispatcher, *state.services); },
        [](Bridge& bridge) {
            BRIDGE = &bridge;
            SETTINGS_TOKEN = bridge.issue_token("settings");
            say(Json{{"port", bridge.port()},
                     {"settings", SETTINGS_TOKEN},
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
            BRIDGE = nullptr;
        });
    state.services.reset();
    std::error_code ec;
    fs::remove_all(state.dir, ec);
    return status;
}
