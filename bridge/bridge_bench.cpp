// Round trip of one command call: a page's POST /invoke over a kept connection,
// through the bridge's thread, the dispatcher and a UI thread, and back; then the
// same call on a fresh connection beside a crowd that fills every place (connections
// that never finish a header, renewed before each call) and an event stream per
// place. Prints the median, the 99th percentile and the worst call of each; fails
// only when a call is answered wrongly. Usage: bridge_bench [--calls=N]
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/dispatcher.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace mirtel::bridge;

namespace {

// Median, 99th percentile and worst, and whether the 99th stays under `target_us`.
void print_figures(const char* what, std::vector<double> micros, double target_us) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    std::printf("%s over %zu calls: median %.1f us, p99 %.1f us, worst %.1f us\n", what,
                micros.size(), at(0.5), at(0.99), micros.back());
    std::printf("p99 %s %.0f ms\n", at(0.99) < target_us ? "under" : "OVER", target_us / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t calls = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--calls=")) calls = std::strtoul(argv[i] + 8, nullptr, 10);
    }

    asio::io_context ui;
    auto work = asio::make_work_guard(ui);
    std::thread ui_thread([&ui] { ui.run(); });
    int status = 0;
    {
        Dispatcher dispatcher(
            {.post_ui = [&ui](std::function<void()> job) { asio::post(ui, std::move(job)); }});
        dispatcher.set_body("preview_typing", [](const Args& args) -> Reply {
            auto keys = args.text("keys");
            if (!keys) return mirtel::fail(std::move(keys).error());
            return Json(*keys);
        });
        auto started = Bridge::start(
            {.invoke = [&](InvokeRequest&& r) { return dispatcher.handle_invoke(std::move(r)); },
             .start_ai_drag = nullptr,
             .quiet_timeout = QUIET_TIMEOUT});
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            return 1;
        }
        Bridge& bridge = **started;
        const auto token = bridge.issue_token("settings");
        const auto host = "127.0.0.1:" + std::to_string(bridge.port());

        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address_v4("127.0.0.1"), bridge.port()});
        socket.set_option(asio::ip::tcp::no_delay(true));
        beast::flat_buffer buffer;
        http::request<http::string_body> req{http::verb::post, "/invoke/preview_typing", 11};
        req.set(http::field::host, host);
        req.set(http::field::origin, "http://" + host);
        req.set("X-Mirtel-Token", token);
        req.set(http::field::content_type, "application/json");
        req.body() = R"({"keys":"vieejt"})";
        req.prepare_payload();

        // One call on the socket; false when answered wrongly.
        const auto answered = [&](asio::ip::tcp::socket& on, beast::flat_buffer& with,
                                  std::size_t i) {
            http::write(on, req);
            http::response<http::string_body> res;
            http::read(on, with, res);
            if (res.body() == R"({"ok":"vieejt"})") return true;
            std::fprintf(stderr, "call %zu answered %s\n", i, res.body().c_str());
            status = 1;
            return false;
        };

        std::vector<double> micros;
        micros.reserve(calls);
        const std::size_t warm_up = std::min<std::size_t>(100, calls / 10);
        for (std::size_t i = 0; i < calls + warm_up; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!answered(socket, buffer, i)) break;
            const auto took = std::chrono::steady_clock::now() - start;
            if (i >= warm_up) {
                micros.push_back(std::chrono::duration<double, std::micro>(took).count());
            }
        }
        print_figures("bridge round trip", micros, 2000.0);

        // The crowd: a place's worth of new connections stopped in a header before
        // every call, and streams that are counted apart.
        std::vector<std::unique_ptr<asio::ip::tcp::socket>> crowd, streams;
        const asio::ip::tcp::endpoint bridge_at(asio::ip::make_address_v4("127.0.0.1"),
                                                bridge.port());
        for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
            streams.push_back(std::make_unique<asio::ip::tcp::socket>(io));
            streams.back()->connect(bridge_at);
            const std::string head = "GET /events?t=" + bridge.issue_token("settings") +
                                     " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
            asio::write(*streams.back(), asio::buffer(head));
        }
        const std::size_t crowded_calls = std::max<std::size_t>(1, calls / 20);
        std::vector<double> crowded;
        crowded.reserve(crowded_calls);
        for (std::size_t i = 0; i < crowded_calls && status == 0; ++i) {
            if (crowd.size() > 10 * MAX_CONNECTIONS)
                crowd.erase(crowd.begin(), crowd.begin() + MAX_CONNECTIONS);
            for (std::size_t j = 0; j < MAX_CONNECTIONS; ++j) {
                crowd.push_back(std::make_unique<asio::ip::tcp::socket>(io));
                crowd.back()->connect(bridge_at);
                asio::write(*crowd.back(), asio::buffer(std::string_view("GET / HTTP/1.1\r\n")));
            }
            const auto start = std::chrono::steady_clock::now();
            asio::ip::tcp::socket fresh(io);
            fresh.connect(bridge_at);
            beast::flat_buffer fresh_buffer;
            if (!answered(fresh, fresh_buffer, i)) break;
            const auto took = std::chrono::steady_clock::now() - start;
            crowded.push_back(std::chrono::duration<double, std::micro>(took).count());
        }
        print_figures("a fresh connection's call beside a crowd", crowded, 1'000'000.0);
    }
    work.reset();
    ui_thread.join();
    return status;
}
