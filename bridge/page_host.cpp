// Serves the pages for the browser tests: the real bridge and dispatcher over fake
// command bodies (take_tab is the real one), with a thread standing in for the
// shell's UI thread.
//
// First line on stdout: {"port": N, "settings": "<token>", "ai": "<token>"}.
// Then it reads commands on stdin, one a line, and answers each with "ok":
//   emit <label> <event> [payload]   an event to one window's stream
//   emit_all <event> [payload]       to every stream
//   tab <text>                       stores a pending tab
//   revoke <label>                   revokes that window's token
//   streams                          prints "settings=<0|1> ai=<0|1>" before "ok"
// A press on the AI page's drag region prints "drag". End of input ends it.
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "bridge/page_host_frame.h"
#include "bridge/pending_tab.h"

namespace {

using namespace mirtel::bridge;

void register_fakes(Dispatcher& dispatcher) {
    register_bridge_bodies(dispatcher);
    dispatcher.set_body("get_view", [](const Args&) -> Reply { return Json{{"fake", true}}; });
    // Echoes its keys; "fail" is refused with a sentence, as a real body would.
    dispatcher.set_body("preview_typing", [](const Args& args) -> Reply {
        auto keys = args.text("keys");
        if (!keys) return mirtel::fail(std::move(keys).error());
        if (*keys == "fail") return mirtel::fail(std::string("Không xem trước được."));
        return Json(*keys);
    });
    dispatcher.set_body("ai_view", [](const Args&) -> Reply {
        return Json{{"provider", "cloud"}};
    });
    dispatcher.set_body("check_update", [](const Args&) -> Reply {
        return Json{{"state", "up-to-date"}};
    });
}

}  // namespace

int main() {
    return run_page_host(
        register_fakes,
        [](Bridge& bridge) {
            std::map<std::string, std::string> tokens;
            tokens["settings"] = bridge.issue_token("settings");
            tokens["ai"] = bridge.issue_token("ai");
            say(Json{
                {"port", bridge.port()}, {"settings", tokens["settings"]}, {"ai", tokens["ai"]}}
                    .dump());

            std::string line;
            while (std::getline(std::cin, line)) {
                std::istringstream in(line);
                std::string verb;
                in >> verb;
                std::string rest;
                const auto rest_of = [&in] {
                    std::string text;
                    std::getline(in >> std::ws, text);
                    return text;
                };
                if (verb == "emit") {
                    std::string label, event;
                    in >> label >> event;
                    bridge.emit(label, event, rest_of());
                } else if (verb == "emit_all") {
                    std::string event;
                    in >> event;
                    bridge.emit_all(event, rest_of());
                } else if (verb == "tab") {
                    store_pending_tab(rest_of());
                } else if (verb == "revoke") {
                    std::string label;
                    in >> label;
                    bridge.revoke_token(tokens[label]);
                } else if (verb == "streams") {
                    say(std::string("settings=") + (bridge.has_stream("settings") ? "1" : "0") +
                        " ai=" + (bridge.has_stream("ai") ? "1" : "0"));
                } else if (!verb.empty()) {
                    say("unknown " + verb);
                    continue;
                }
                say("ok");
            }
        },
        [] { say("drag"); });
}
