// The one handler of every page call. handle_invoke finds the command in the table
// (commands.h), checks that the calling window's page may call it, and runs its
// body where the table says: inline bodies on the UI thread through the poster,
// task bodies on the dispatcher's two worker threads. Each accepted call is
// answered exactly once.
//
// Bodies are registered once at start, before the first call, one function per
// command name. A command without a body rejects with "Lệnh <name> chưa có trong
// bản này."; a body that throws rejects with "Lỗi trong <name>; tiếp tục." and that
// line is reported.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "bridge/args.h"
#include "bridge/commands.h"
#include "bridge/invoke.h"
#include "bridge/page_server.h"

namespace mirtel::bridge {

// A body's answer: the JSON result (null for none) or the rejection sentence.
using Reply = Result<Json, std::string>;

// A body that answers when it returns.
using Body = std::function<Reply(const Args&)>;
// A body that answers on the reply itself, now or later from another thread.
// It takes the reply over only when it moves from it.
using LateBody = std::function<void(const Args&, InvokeReply&&)>;

struct DispatcherSeams {
    UiPoster post_ui;                 // runs inline bodies on the UI thread
    Reporter report = report_to_log;  // failures no page asked for
};

class Dispatcher {
  public:
    explicit Dispatcher(DispatcherSeams seams);
    // Joins the worker threads; task calls still queued are answered by their
    // replies' own rejection.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registration: at start only. A name outside the table is a programming
    // error and throws std::logic_error.
    void set_body(std::string_view name, Body body);
    void set_late_body(std::string_view name, LateBody body);

    // True when the command is in the table and in the calling window's page
    // column: the request was taken over and will be answered. False otherwise:
    // the request is left untouched and the caller answers not_found_text.
    // Runs on the bridge's thread; never blocks on a body.
    bool handle_invoke(InvokeRequest&& request);

  private:
    using Slot = std::variant<std::monostate, Body, LateBody>;
    struct Workers;

    std::size_t index_of(std::string_view name) const;

    DispatcherSeams seams_;
    std::array<Slot, COMMANDS.size()> bodies_;
    std::unique_ptr<Workers> workers_;
};

}  // namespace mirtel::bridge
