/*
 * Fills the dispatcher's table with bodies that turn a page's named arguments into calls on the AI
 * settings functions and on the popup. A body with arguments reads them in turn and replies with
 * the first reading error, so the function behind it runs only when all of them could be read.
 * Results then pass through one converter, except for the settings view, which is returned as it
 * is. The settings bodies share one copy of their services, while the popup bodies hold a plain
 * pointer.
 */
#include "aipopup/register.h"

#include <memory>

namespace mirtel {
namespace {

using bridge::Args;
using bridge::Json;
using bridge::Reply;

// The error text becomes the failed reply unchanged, so what the popup or a settings function says
// is what the page gets.
Reply to_reply(Result<nlohmann::ordered_json, std::string> result) {
    if (!result) return fail(std::move(result).error());
    return std::move(result).value();
}

}  // namespace

void register_ai_settings_commands(bridge::Dispatcher& dispatcher, AiSettingsServices services) {
    // The bodies run long after this function has returned, so each one holds a share of this
    // copy. It is const because they all use the same one.
    auto s = std::make_shared<const AiSettingsServices>(std::move(services));
    dispatcher.set_body("ai_view", [s](const Args&) -> Reply { return ai_view(*s); });
    dispatcher.set_body("ai_allow", [s](const Args& args) -> Reply {
        auto on = args.flag("on");
        // Tests whether the reading worked, not the value: for {"on": false} this check passes and
        // ai_allow gets false.
        if (!on) return fail(std::move(on).error());
        return to_reply(ai_allow(*s, *on));
    });
    dispatcher.set_body("ai_set_key", [s](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        auto key = args.text("key");
        if (!key) return fail(std::move(key).error());
        return to_reply(ai_set_key(*s, *provider, *key));
    });
    dispatcher.set_body("ai_test", [s](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        return to_reply(ai_test(*s, *provider));
    });
    dispatcher.set_body("ai_open_page", [s](const Args& args) -> Reply {
        auto provider = args.text("provider");
        if (!provider) return fail(std::move(provider).error());
        return to_reply(ai_open_page(*s, *provider));
    });
}

void register_ai_popup_commands(bridge::Dispatcher& dispatcher, AiPopup& popup) {
    // The popup is not owned here, so it must live for as long as the dispatcher can still run
    // these bodies.
    AiPopup* p = &popup;
    dispatcher.set_body("ai_run", [p](const Args& args) -> Reply {
        auto task = args.optional_text("task");
        // There are two layers here: the outer result says whether the reading worked, the inner
        // optional whether a text was given. A null or missing argument is a success without a
        // value, and the popup decides whether task and request may both be absent.
        if (!task) return fail(std::move(task).error());
        auto request = args.optional_text("request");
        if (!request) return fail(std::move(request).error());
        return to_reply(p->ai_run(std::move(*task), std::move(*request)));
    });
    dispatcher.set_body("ai_compose", [p](const Args& args) -> Reply {
        auto request = args.text("request");
        if (!request) return fail(std::move(request).error());
        return to_reply(p->ai_compose(std::move(*request)));
    });
    dispatcher.set_body("ai_replace", [p](const Args& args) -> Reply {
        auto text = args.text("text");
        if (!text) return fail(std::move(text).error());
        auto task = args.optional_text("task");
        if (!task) return fail(std::move(task).error());
        return to_reply(p->ai_replace(std::move(*text), std::move(*task)));
    });
    dispatcher.set_body("ai_dismiss", [p](const Args&) { return to_reply(p->ai_dismiss()); });
    dispatcher.set_body("ai_close", [p](const Args&) { return to_reply(p->ai_close()); });
    dispatcher.set_body("ai_cancel", [p](const Args&) { return to_reply(p->ai_cancel()); });
    dispatcher.set_body("ai_open_settings",
                        [p](const Args&) { return to_reply(p->ai_open_settings()); });
    dispatcher.set_body("ai_size", [p](const Args& args) -> Reply {
        // Read as double because the page may measure fractions of a pixel; the popup does the
        // rounding. A number sent as text is a reading error.
        auto width = args.number<double>("width");
        if (!width) return fail(std::move(width).error());
        auto height = args.number<double>("height");
        if (!height) return fail(std::move(height).error());
        return to_reply(p->ai_size(*width, *height));
    });
    dispatcher.set_body("ai_copy", [p](const Args& args) -> Reply {
        auto text = args.text("text");
        if (!text) return fail(std::move(text).error());
        return to_reply(p->ai_copy(*text));
    });
    dispatcher.set_body("ai_count", [p](const Args& args) -> Reply {
        auto task = args.text("task");
        if (!task) return fail(std::move(task).error());
        auto action = args.text("action");
        if (!action) return fail(std::move(action).error());
        // Read as an unsigned 32-bit number, so what reaches the count cannot be negative.
        auto n = args.number<std::uint32_t>("n");
        if (!n) return fail(std::move(n).error());
        return to_reply(p->ai_count(*task, *action, *n));
    });
    dispatcher.set_body("ai_nothing", [p](const Args& args) -> Reply {
        auto task = args.text("task");
        if (!task) return fail(std::move(task).error());
        return to_reply(p->ai_nothing(*task));
    });
}

}  // namespace mirtel
