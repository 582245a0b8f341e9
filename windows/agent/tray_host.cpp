// A small agent for the desktop tests of the tray and the conflict watcher: the
// real tray window, menu and icon, the real hook thread, the configuration in
// force and the conflict watcher, wired as the agent's setup wires them, with the
// window shell's parts (settings window, events to the pages) replaced by lines on
// standard output:
//   "sự kiện: <event>"   an event to the settings page
//   "mở cài đặt"         the settings window would open
//   "mở thẻ: <tab>"      the settings window would open on a tab
//   "soạn với AI", "kiểm tra cập nhật"
//
//   mirtel-tray-host [--no-hook]
// --no-hook starts no hook thread, so that quitting must end the shell directly.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "agent/compat/hook.h"
#include "agent/conflicts.h"
#include "agent/tray.h"
#include "config/diag.h"
#include "config/loaded.h"
#include "config/watcher.h"

namespace {

using namespace mirtel;

constexpr UINT WM_HOST_RUN = WM_APP + 60;  // lParam: a heap std::function<void()>

DWORD main_thread = 0;

void say(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void post_to_ui(std::function<void()> closure) {
    auto* heap = new std::function<void()>(std::move(closure));
    if (!PostThreadMessageW(main_thread, WM_HOST_RUN, 0, reinterpret_cast<LPARAM>(heap)))
        delete heap;
}

}  // namespace

int main(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    main_thread = GetCurrentThreadId();
    bool hook = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-hook") == 0) hook = false;
    // The thread's queue exists before anything posts to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    const Overrides overrides;
    LoadedConfig loaded = LoadedConfig::load(overrides);
    ConfigChannel channel = make_config_channel();
    int exit_code = 0;
    ShellActions shell{
        .emit_to_settings = [](std::string_view e) { say("sự kiện: " + std::string(e)); },
        .open_settings_window = [] { say("mở cài đặt"); },
        .open_settings_tab = [](std::string tab) { say("mở thẻ: " + tab); },
        .open_compose = [] { say("soạn với AI"); },
        .start_update_check = [] { say("kiểm tra cập nhật"); },
        .exit_app =
            [&exit_code](int code) {
                exit_code = code;
                PostQuitMessage(code);
            },
        .set_log_enabled = {},
        .report = {},
        .small_icon_width = {},
    };
    auto built = build_tray(post_to_ui, loaded, channel.sender, overrides, std::move(shell));
    if (!built) {
        std::fprintf(stderr, "Không tạo được biểu tượng khay: %s\n", built.error().text().c_str());
        return 1;
    }
    const std::shared_ptr<TrayState> tray = built->state;

    static Conflicts conflicts;
    static std::atomic<bool> stop_watching{false};
    std::thread(conflict_watcher, std::ref(conflicts),
                system_conflict_seams([](std::string_view e) { say("sự kiện: " + std::string(e)); },
                                      [] { say("mở cài đặt"); }),
                std::cref(stop_watching))
        .detach();

    if (hook) {
        HookThreadArgs args{
            .config_receiver = std::move(channel.receiver),
            .app = [] { PostThreadMessageW(main_thread, WM_QUIT, 0, 0); },
            .loaded = std::move(loaded),
            .on_toggle = [tray](bool on) { tray->refresh_tray_mode(on); },
            .open_settings = [] { say("mở cài đặt"); },
            .stats = false,
            .open_ai_menu = {},
        };
        std::thread(compat_thread, std::move(args)).detach();
    } else {
        say("khay sẵn sàng");
    }

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_HOST_RUN) {
            std::unique_ptr<std::function<void()>> closure(
                reinterpret_cast<std::function<void()>*>(msg.lParam));
            (*closure)();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    built->view->hide();  // the icon leaves with the agent
    return exit_code;
}
