#include "bridge/dispatcher.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <stdexcept>

namespace mirtel::bridge {

struct Dispatcher::Workers {
    boost::asio::thread_pool pool{2};
};

namespace {

// Runs one body on the current thread and answers. A throw becomes the failure
// line, reported and sent unless the body had answered already.
void run_body(const std::variant<std::monostate, Body, LateBody>& slot, InvokeRequest& request,
              const Reporter& report) {
    const Args args(request.command, request.args);
    try {
        if (const auto* body = std::get_if<Body>(&slot)) {
            Reply reply = (*body)(args);
            if (reply) {
                request.reply.resolve(std::move(reply).value());
            } else {
                request.reply.reject(std::move(reply).error());
            }
        } else if (const auto* late = std::get_if<LateBody>(&slot)) {
            (*late)(args, std::move(request.reply));
        }
    } catch (...) {
        const auto text = failure_text(request.command);
        if (report) report(text);
        request.reply.reject(text);  // nothing when the body had answered already
    }
}

}  // namespace

Dispatcher::Dispatcher(DispatcherSeams seams)
    : seams_(std::move(seams)), workers_(std::make_unique<Workers>()) {}

Dispatcher::~Dispatcher() {
    workers_->pool.stop();
    workers_->pool.join();
}

std::size_t Dispatcher::index_of(std::string_view name) const {
    const auto index = command_index(name);
    if (!index) throw std::logic_error("no such command: " + std::string(name));
    return *index;
}

void Dispatcher::set_body(std::string_view name, Body body) {
    bodies_[index_of(name)] = std::move(body);
}

void Dispatcher::set_late_body(std::string_view name, LateBody body) {
    bodies_[index_of(name)] = std::move(body);
}

bool Dispatcher::handle_invoke(InvokeRequest&& request) {
    const auto index = command_index(request.command);
    if (!index || !may_call(COMMANDS[*index].page, request.label)) return false;

    request.reply.set_reporter(seams_.report);
    const Slot& slot = bodies_[*index];
    if (std::holds_alternative<std::monostate>(slot)) {
        request.reply.reject(unbuilt_text(request.command));
        return true;
    }

    // The poster takes a copyable closure; the request is shared so that a closure
    // dropped unrun still answers through the reply's own rejection.
    auto shared = std::make_shared<InvokeRequest>(std::move(request));
    // The body is copied in, so a closure run late never reaches into the dispatcher.
    auto job = [slot, shared, report = seams_.report] { run_body(slot, *shared, report); };
    if (COMMANDS[*index].runs == Runs::Task) {
        boost::asio::post(workers_->pool, std::move(job));
    } else if (seams_.post_ui) {
        seams_.post_ui(std::move(job));
    }
    return true;
}

}  // namespace mirtel::bridge
