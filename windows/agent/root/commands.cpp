#include "agent/root/commands.h"

#include "ai/commands.h"
#include "online/account.h"

namespace mirtel {
namespace {

using bridge::Args;
using bridge::Json;
using bridge::Reply;

// A body over the AI core's functions, which read the whole argument object.
bridge::Body ai_body(CommandReply (*body)(const nlohmann::json&)) {
    return [body](const Args& args) -> Reply {
        auto object = args.object();
        if (!object) return fail(std::move(object).error());
        auto reply = body(nlohmann::json(object.value()));
        if (!reply) return fail(std::move(reply).error());
        return std::move(reply).value();
    };
}

Reply to_reply(online::Reply reply) {
    if (!reply) return fail(std::move(reply).error());
    return std::move(reply).value();
}

Json status_json(const update::UpdateStatus& status) {
    return Json::parse(update::update_status_json(status));
}

}  // namespace

void register_agent_commands(bridge::Dispatcher& dispatcher, const AgentCommandContext& c) {
    Conflicts& conflicts = *c.conflicts;
    const ConflictSeams& seams = *c.conflict_seams;
    dispatcher.set_body("get_conflicts",
                        [&conflicts](const Args&) -> Reply { return get_conflicts(conflicts); });
    dispatcher.set_body("fix_conflict", [&conflicts, &seams](const Args& args) -> Reply {
        auto id = args.text("id");
        if (!id) return fail(std::move(id).error());
        return fix_conflict(conflicts, seams, *id);
    });
    register_settings_commands(dispatcher, *c.settings);

    register_ai_commands(dispatcher,
                         {.overrides = c.overrides,
                          .pages = c.pages,
                          .transport = c.transport,
                          .credentials = c.credentials,
                          .account = c.account},
                         *c.popup);
    dispatcher.set_body("ai_pieces", ai_body(ai_pieces));
    dispatcher.set_body("ai_feedback", ai_body(ai_feedback));
    dispatcher.set_body("ai_feedback_apply", ai_body(ai_feedback_apply));
    dispatcher.set_body("ai_warning", ai_body(ai_warning));
    dispatcher.set_body("ai_compare_box", ai_body(ai_compare_box));

    online::AccountServices& account = *c.account;
    dispatcher.set_body("account_view", [&account](const Args&) {
        return to_reply(online::account_view(account));
    });
    dispatcher.set_body("account_start", [&account](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        return to_reply(online::account_start(account, *email));
    });
    dispatcher.set_body("account_verify", [&account](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        auto code = args.text("code");
        if (!code) return fail(std::move(code).error());
        return to_reply(online::account_verify(account, *email, *code));
    });
    dispatcher.set_body("account_logout", [&account](const Args&) {
        return to_reply(online::account_logout(account));
    });
    dispatcher.set_body("feedback_info", [&account](const Args&) {
        return to_reply(online::feedback_info(account));
    });
    dispatcher.set_body("send_feedback", [&account](const Args& args) -> Reply {
        auto text = args.text("text");
        if (!text) return fail(std::move(text).error());
        auto contact = args.text("contact");
        if (!contact) return fail(std::move(contact).error());
        return to_reply(online::send_feedback(account, *text, *contact));
    });

    update::Updates& updates = *c.updates;
    update::UpdateHost& host = *c.update_host;
    dispatcher.set_body("get_update", [&updates, &host](const Args&) -> Reply {
        return status_json(update::current_status(updates, host));
    });
    dispatcher.set_body("check_update", [&updates, &host](const Args&) -> Reply {
        try {
            return status_json(update::check_for_update(updates, host));
        } catch (...) {
            return status_json(update::UpdateStatus::idle());
        }
    });
    dispatcher.set_body("install_update", [&updates, &host](const Args&) -> Reply {
        auto done = update::download_and_install(updates, host);
        if (!done) return fail(std::move(done).error());
        return Json(nullptr);
    });
}

}  // namespace mirtel
