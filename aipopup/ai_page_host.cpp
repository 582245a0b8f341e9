// Serves the AI popup page for the browser tests: the real bridge and dispatcher,
// the AI core's real pure bodies (ai_pieces, ai_feedback, ai_feedback_apply,
// ai_warning, ai_compare_box), and fakes of the agent's popup commands with their
// reply shapes. Each call of a faked command prints "call <name> <args JSON>".
//
// First line on stdout: {"port": N, "ai": "<token>"}. Then it reads commands on
// stdin, one a line, and answers each with "ok":
//   emit <event> [payload]    an event to the ai window's stream
//   reply <name> <JSON>       what that faked command resolves with from now on
//   reject <name> <text>      what it rejects with from now on
//   streams                   prints "ai=<0|1>" before "ok"
// End of input ends it.
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "ai/commands.h"
#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "bridge/page_host_frame.h"
#include "bridge/pending_tab.h"

namespace {

using namespace mirtel::bridge;

struct Canned {
    bool ok = true;
    Json value;
};

std::mutex canned_mutex;
std::map<std::string, Canned> canned;

constexpr const char* FAKED[] = {"ai_view",    "ai_run",   "ai_compose", "ai_replace",
                                 "ai_dismiss", "ai_close", "ai_cancel",  "ai_open_settings",
                                 "ai_size",    "ai_copy",  "ai_count",   "ai_nothing"};

Body fake(std::string name) {
    return [name](const Args& args) -> Reply {
        auto object = args.object();
        say("call " + name + " " + (object ? object->dump() : std::string("{}")));
        const std::lock_guard lock(canned_mutex);
        auto it = canned.find(name);
        if (it == canned.end()) return Json(nullptr);
        if (!it->second.ok) return mirtel::fail(it->second.value.get<std::string>());
        return it->second.value;
    };
}

Body pure(mirtel::CommandReply (*body)(const nlohmann::json&)) {
    return [body](const Args& args) -> Reply {
        auto object = args.object();
        if (!object) return mirtel::fail(std::move(object).error());
        auto reply = body(nlohmann::json(object.value()));
        if (!reply) return mirtel::fail(std::move(reply).error());
        return std::move(reply).value();
    };
}

}  // namespace

int main() {
    const auto register_bodies = [](Dispatcher& dispatcher) {
        register_bridge_bodies(dispatcher);
        for (const char* name : FAKED) dispatcher.set_body(name, fake(name));
        dispatcher.set_body("ai_pieces", pure(mirtel::ai_pieces));
        dispatcher.set_body("ai_feedback", pure(mirtel::ai_feedback));
        dispatcher.set_body("ai_feedback_apply", pure(mirtel::ai_feedback_apply));
        dispatcher.set_body("ai_warning", pure(mirtel::ai_warning));
        dispatcher.set_body("ai_compare_box", pure(mirtel::ai_compare_box));
    };
    return run_page_host(
        register_bodies,
        [](Bridge& bridge) {
            const std::string token = bridge.issue_token("ai");
            say(Json{{"port", bridge.port()}, {"ai", token}}.dump());

            std::string line;
            while (std::getline(std::cin, line)) {
                std::istringstream in(line);
                std::string verb;
                in >> verb;
                const auto rest_of = [&in] {
                    std::string text;
                    std::getline(in >> std::ws, text);
                    return text;
                };
                if (verb == "emit") {
                    std::string event;
                    in >> event;
                    bridge.emit("ai", event, rest_of());
                } else if (verb == "reply" || verb == "reject") {
                    std::string name;
                    in >> name;
                    const std::string rest = rest_of();
                    const std::lock_guard lock(canned_mutex);
                    canned[name] = verb == "reply" ? Canned{true, Json::parse(rest)}
                                                   : Canned{false, Json(rest)};
                } else if (verb == "streams") {
                    say(std::string("ai=") + (bridge.has_stream("ai") ? "1" : "0"));
                } else if (!verb.empty()) {
                    say("unknown " + verb);
                    continue;
                }
                say("ok");
            }
        },
        [] { say("drag"); });
}
