// The frame of the page-test hosts (test programs only): a UI thread for inline
// bodies, the dispatcher, the bridge on 127.0.0.1, and a line writer that the
// host's own command loop and the bodies share.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/dispatcher.h"

namespace mirtel::bridge {

// One line on standard output, whole, from any thread.
inline void say(const std::string& line) {
    static std::mutex out_mutex;
    const std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
}

// Registers the host's bodies, starts the bridge and hands it to `serve` (which
// runs the host's standard-input loop); 1 when the bridge cannot start.
inline int run_page_host(
    const std::function<void(Dispatcher&)>& register_bodies,
    const std::function<void(Bridge&)>& serve, std::function<void()> start_ai_drag = [] {}) {
    boost::asio::io_context ui;
    auto work = boost::asio::make_work_guard(ui);
    std::thread ui_thread([&ui] { ui.run(); });

    int status = 0;
    {
        Dispatcher dispatcher({.post_ui = [&ui](std::function<void()> job) {
            boost::asio::post(ui, std::move(job));
        }});
        register_bodies(dispatcher);
        auto started = Bridge::start({
            .invoke =
                [&dispatcher](InvokeRequest&& r) { return dispatcher.handle_invoke(std::move(r)); },
            .start_ai_drag = std::move(start_ai_drag),
        });
        if (!started) {
            std::cerr << started.error() << '\n';
            status = 1;
        } else {
            serve(**started);
        }
    }
    work.reset();
    ui.stop();
    ui_thread.join();
    return status;
}

}  // namespace mirtel::bridge
