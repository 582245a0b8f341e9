#include "agent/compat/hook.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "agent/compat/caret.h"
#include "agent/compat/command.h"
#include "agent/compat/os.h"
#include "agent/relay.h"
#include "agent/selection.h"
#include "hookcore/hotkey.h"
#include "platform/unique_win.h"

namespace mirtel {

namespace {

// The hook thread's state: a slot that holds nothing or one HookState, with a
// borrow flag. A second borrow while one is active is a programming error; it
// throws, and the catch at the callback boundary passes the key on.
struct Slot {
    std::optional<HookState> state;
    bool borrowed = false;
};
thread_local Slot SLOT;

class Borrow {
  public:
    Borrow() {
        if (SLOT.borrowed) throw std::logic_error("HookState đang được dùng");
        SLOT.borrowed = true;
    }
    ~Borrow() { SLOT.borrowed = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    HookState* get() { return SLOT.state ? &*SLOT.state : nullptr; }
};

// The hooks of the hook thread; only that thread touches them.
thread_local UniqueHook KEYBOARD_HOOK;
thread_local UniqueHook MOUSE_HOOK;

HWND hwnd_of(WindowId w) { return reinterpret_cast<HWND>(w); }

void write_out(FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void print_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    write_out(stdout, line);
}

// The desktop as Win32 shows it.
class WinDesk final : public Desk {
  public:
    bool key_down_now(std::uint16_t v) override { return GetAsyncKeyState(v) < 0; }
    bool caps_lock_on() override { return (GetKeyState(VK_CAPITAL) & 1) != 0; }
    WindowId foreground_window() override {
        return reinterpret_cast<WindowId>(GetForegroundWindow());
    }
    std::uint32_t window_process(WindowId w) override {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd_of(w), &pid);
        return pid;
    }
    bool is_fullscreen_window(WindowId w) override {
        return mirtel::is_fullscreen_window(hwnd_of(w));
    }
    bool focused_password_edit(WindowId w) override {
        return mirtel::focused_password_edit(hwnd_of(w));
    }
    std::string process_image_name(WindowId w) override {
        return mirtel::process_image_name(hwnd_of(w));
    }
    std::size_t send_input(std::span<const KeyEvent> events) override {
        return send_events(events);
    }
    void post_to_bar(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
        const std::uint32_t bar = BAR_THREAD_ID.load();
        if (bar != 0) PostThreadMessageW(bar, message, wparam, lparam);
    }
    void unregister_hotkey(int id) override { UnregisterHotKey(nullptr, id); }
    bool register_hotkey(int id, Hotkey hotkey) override {
        return RegisterHotKey(nullptr, id, hotkey.modifiers, hotkey.vk) != 0;
    }
    void report(std::string_view text) override { mirtel::report_warning(text); }
    void show_command_popup(std::span<const CommandRow> rows, std::size_t selected,
                            CaretPos pos) override {
        mirtel::show_command_popup(rows, selected, pos);
    }
    void hide_command_popup() override { mirtel::hide_command_popup(); }
    bool command_popup_visible() override { return mirtel::command_popup_visible(); }
    void request_caret(WindowId w, std::uint32_t id) override {
        mirtel::request_caret(hwnd_of(w), id);
    }
    void start_caret_worker() override { mirtel::start_caret_worker(); }
};

WinDesk& desk() {
    static WinDesk instance;
    return instance;
}

Status<WinError> install_hooks() {
    const HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(WinError::last());
    UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, module, 0));
    if (!keyboard) return fail(WinError::last());
    UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, module, 0));
    if (!mouse) return fail(WinError::last());
    KEYBOARD_HOOK = std::move(keyboard);
    MOUSE_HOOK = std::move(mouse);
    return Done{};
}

void remove_hooks() {
    KEYBOARD_HOOK.reset();
    MOUSE_HOOK.reset();
}

// Make before break: install_hooks puts the new hooks in place before the
// assignment removes the old ones, so a key pressed meanwhile meets a hook.
Status<WinError> renew_hooks() { return install_hooks(); }

bool own_window_in_front() {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid != 0 && pid == GetCurrentProcessId();
}

// Releases the hook never saw (it timed out, or the secure desktop took the
// keys) would keep modifiers held for ever: drop what the system reports up.
// Not during a clipboard sequence: its own key-ups make keys the user still
// holds look up, and the sequence presses those again at its end.
void forget_released_modifiers() {
    std::unique_lock sequence(CLIPBOARD_LOCK, std::try_to_lock);
    if (!sequence.owns_lock()) return;
    const auto down = [](std::uint16_t v) { return GetAsyncKeyState(v) < 0; };
    std::uint8_t mask = HELD_MODIFIERS.load();
    while (!HELD_MODIFIERS.compare_exchange_weak(mask, held_modifiers_still_down(mask, down))) {
    }
    Borrow borrow;
    if (HookState* s = borrow.get()) {
        s->ctrl_down = s->ctrl_down && down(VK_CONTROL);
        s->shift_down = s->shift_down && down(VK_SHIFT);
        s->alt_down = s->alt_down && down(VK_MENU);
        s->win_down = s->win_down && (down(VK_LWIN) || down(VK_RWIN));
    }
}

template <class Handler>
void labelled(std::string_view label, Handler&& handler) {
    try {
        handler();
    } catch (...) {
        report_warning("Lỗi trong " + std::string(label) + "; tiếp tục.");
    }
}

}  // namespace

std::size_t send_events(std::span<const KeyEvent> events) {
    if (events.empty()) return 0;
    thread_local std::vector<INPUT> inputs;
    inputs.assign(events.size(), INPUT{});
    for (std::size_t i = 0; i < events.size(); ++i) {
        INPUT& in = inputs[i];
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = events[i].vk;
        in.ki.wScan = events[i].scan;
        in.ki.dwFlags = events[i].flags;
        in.ki.time = 0;
        in.ki.dwExtraInfo = MIRT;
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

SendCount inject_text(std::uint64_t backspaces, std::u32string_view text, KeyWord key,
                      bool fix_autocomplete) {
    std::vector<KeyEvent> events;
    build_text_events(backspaces, text, key, fix_autocomplete, events);
    return {send_events(events), events.size()};
}

SendCount send_keys(std::span<const KeyStroke> keys) {
    std::vector<KeyEvent> events;
    build_key_events(
        keys, [](std::uint16_t v) { return MapVirtualKeyW(v, MAPVK_VK_TO_VSC); }, events);
    return {send_events(events), events.size()};
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        try {
            const auto* raw = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
            const KeyInput key{
                .vk = static_cast<std::uint16_t>(raw->vkCode & 0xFFFF),
                .scan = static_cast<std::uint16_t>(raw->scanCode),
                .flags = static_cast<std::uint32_t>(raw->flags),
                .extra = static_cast<std::uint64_t>(raw->dwExtraInfo),
                .down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN,
                .time = static_cast<std::uint32_t>(raw->time),
            };
            // Own and injected input passes before anything else, the state included.
            if (key.extra != MIRT && (key.flags & HOOK_FLAG_INJECTED) == 0) {
                Borrow borrow;
                if (HookState* state = borrow.get()) {
                    state->published = read_published();
                    if (handle_key(*state, key, desk()).verdict == Verdict::Swallow) return 1;
                }
            }
        } catch (...) {
            // Pass the key: a failure here must never cost the user a key.
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

namespace {

// A press on the visible popup is the popup's own: it picks the row itself.
bool inside_command_popup(POINT pt) {
    const std::optional<RECT> r = command_popup_rect();
    return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

}  // namespace

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        try {
            const auto* raw = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
            MouseEvent event = MouseEvent::Other;
            switch (wparam) {
                case WM_LBUTTONDOWN:
                    event = MouseEvent::LeftDown;
                    break;
                case WM_LBUTTONUP:
                    event = MouseEvent::LeftUp;
                    break;
                case WM_RBUTTONDOWN:
                    event = MouseEvent::RightDown;
                    break;
                case WM_MBUTTONDOWN:
                    event = MouseEvent::MiddleDown;
                    break;
                case WM_MOUSEWHEEL:
                    event = MouseEvent::Wheel;
                    break;
                case WM_MOUSEHWHEEL:
                    event = MouseEvent::HorizontalWheel;
                    break;
                default:
                    break;
            }
            if (event != MouseEvent::Other) {
                const bool inside = inside_command_popup(raw->pt);
                Borrow borrow;
                if (HookState* state = borrow.get()) {
                    state->published = read_published();
                    mouse_road(*state, event, raw->pt.x, raw->pt.y, raw->time, inside, desk());
                }
            }
        } catch (...) {
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK hook_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

BOOL WINAPI console_ctrl_handler(DWORD) {
    const std::uint32_t thread = HOOK_THREAD_ID.load();
    if (thread != 0) PostThreadMessageW(thread, WM_QUIT, 0, 0);
    return TRUE;
}

void CALLBACK foreground_event_proc(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    // Only the relay follows foreground changes this way; the per-application
    // values follow the window a key finds in front.
    send_relay_state();
}

void post_toggle() {
    const std::uint32_t thread = HOOK_THREAD_ID.load();
    if (thread != 0) PostThreadMessageW(thread, WM_HOOK_TOGGLE, 0, 0);
}

void toggle_notice_thread(std::shared_ptr<Channel<bool>> receiver,
                          std::function<void(bool)> on_toggle) {
    while (const std::optional<bool> value = receiver->receive()) {
        labelled("báo đổi Việt/Anh", [&] {
            print_line(std::string("Tiếng Việt: ") + (*value ? "BẬT" : "TẮT"));
            if (on_toggle) on_toggle(*value);
        });
    }
}

namespace {

// What the message handlers of the running loop share.
struct Loop {
    ConfigReceiver config_receiver;
    std::function<void()> open_settings;
    std::function<void()> open_ai_menu;
    HookRenewal renewal;
    std::optional<WinError> failure;  // set by a handler that ends the loop
};

// False when the message is not the handler's after all and goes to DispatchMessageW.
using Handler = bool (*)(Loop&, const MSG&);

bool on_timer(Loop& loop, const MSG& msg) {
    if (msg.hwnd != nullptr) return false;  // a window's timer, not the thread's
    send_relay_state();
    if (own_window_in_front()) return true;
    if (auto renewed = renew_hooks(); !renewed) {
        loop.failure = renewed.error();
        return true;
    }
    forget_released_modifiers();
    {
        Borrow borrow;
        if (HookState* s = borrow.get())
            s->hooks_renewed(static_cast<std::uint32_t>(GetTickCount()));
    }
    if (loop.renewal.renewed) loop.renewal.renewed();
    return true;
}

bool on_config(Loop& loop, const MSG&) {
    while (std::optional<LoadedConfig> next = loop.config_receiver.try_next()) {
        labelled("áp cấu hình mới", [&] {
            Borrow borrow;
            if (HookState* s = borrow.get()) s->apply_config(*next, desk());
        });
        CONFIGS_APPLIED.fetch_add(1);
    }
    return true;
}

bool on_toggle(Loop&, const MSG&) {
    labelled("đổi Việt/Anh", [&] {
        Borrow borrow;
        if (HookState* s = borrow.get()) {
            s->engine.reset();
            s->close_command_list(desk());
            s->toggle_vietnamese();
        }
    });
    return true;
}

bool on_reset(Loop&, const MSG&) {
    try {
        Borrow borrow;
        if (HookState* s = borrow.get()) {
            s->engine.reset();
            s->close_command_list(desk());
        }
    } catch (...) {
        // Nothing to report: the next key starts from the engine's own word.
    }
    return true;
}

bool on_settings(Loop& loop, const MSG&) {
    labelled("mở cài đặt", [&] {
        if (loop.open_settings) loop.open_settings();
    });
    return true;
}

// The caret worker answered: the popup goes to the caret, when the answer is
// for the latest request and the list still has rows to show.
bool on_caret(Loop&, const MSG&) {
    labelled("hiện danh sách lệnh", [&] {
        Borrow borrow;
        if (HookState* s = borrow.get()) {
            if (const std::optional<CaretPos> pos = CARET_REPLY.take(s->caret_request))
                s->show_command_popup_at(*pos, desk());
        }
    });
    return true;
}

// A click on a row of the popup, from its window procedure on this thread.
void pick_command(std::size_t row) {
    labelled("chọn lệnh", [&] {
        Borrow borrow;
        if (HookState* s = borrow.get()) s->pick_command(row, desk());
    });
}

// Each press runs on a thread of its own: the clipboard work blocks for up to
// seconds, and the hook thread must stay free for the keys it sends.
bool on_hotkey(Loop& loop, const MSG& msg) {
    start_hotkey_action(static_cast<std::uint32_t>(msg.wParam), loop.open_ai_menu);
    return true;
}

struct MessageRow {
    UINT message;
    Handler handler;
};

constexpr MessageRow MESSAGE_HANDLERS[] = {
    {.message = WM_TIMER, .handler = on_timer},
    {.message = WM_HOOK_CONFIG, .handler = on_config},
    {.message = WM_HOOK_TOGGLE, .handler = on_toggle},
    {.message = WM_HOOK_RESET, .handler = on_reset},
    {.message = WM_HOOK_SETTINGS, .handler = on_settings},
    {.message = WM_HOOK_CARET, .handler = on_caret},
    {.message = WM_HOTKEY, .handler = on_hotkey},
};

Handler handler_of(UINT message) {
    for (const MessageRow& row : MESSAGE_HANDLERS) {
        if (row.message == message) return row.handler;
    }
    return nullptr;
}

// Runs until WM_QUIT or a handler's failure.
void run_loop(Loop& loop) {
    MSG msg;
    while (!loop.failure && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        const Handler handler = handler_of(msg.message);
        if (handler == nullptr || !handler(loop, msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The message-only window `Mirtel.Agent`.
Result<UniqueWindow, WinError> create_agent_window() {
    const HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(WinError::last());
    const std::u16string class_name = to_wide(AGENT_WINDOW_CLASS);
    const auto* cls = reinterpret_cast<const wchar_t*>(class_name.c_str());
    WNDCLASSW wc{};
    wc.lpfnWndProc = hook_window_proc;
    wc.hInstance = module;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    UniqueWindow window(
        CreateWindowExW(0, cls, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr));
    if (!window) return fail(WinError::last());
    ChangeWindowMessageFilterEx(window.get(), WM_HOOK_SETTINGS, MSGFLT_ALLOW, nullptr);
    return window;
}

// The HookState in the thread's slot, with the first configuration applied.
void create_state(const LoadedConfig& loaded, std::shared_ptr<Channel<bool>> notices, bool stats) {
    SLOT.state.reset();
    SLOT.state.emplace();
    HookState& s = *SLOT.state;
    s.notice_sender = std::move(notices);
    s.stats = stats;
    s.parse_hotkey = [](std::string_view text) { return parse_hotkey(text); };
    Borrow borrow;
    s.apply_config(loaded, desk());
}

}  // namespace

std::atomic<std::uint64_t> CONFIGS_APPLIED{0};

Status<WinError> run_hook_thread(ConfigReceiver config_receiver, LoadedConfig loaded,
                                 std::function<void(bool)> on_toggle,
                                 std::function<void()> open_settings, bool stats,
                                 HookRenewal renewal, std::function<void()> open_ai_menu) {
    auto notices = std::make_shared<Channel<bool>>();
    // The notice thread ends when the channel closes, which the guard below does
    // on every way out; it is joined there.
    std::thread notice_thread(toggle_notice_thread, notices, std::move(on_toggle));
    struct NoticeGuard {
        std::shared_ptr<Channel<bool>> channel;
        std::thread& thread;
        ~NoticeGuard() {
            channel->close();
            thread.join();
        }
    } notice_guard{notices, notice_thread};

    // The queue first: from here on others post to this thread, and the hotkeys
    // that applying the configuration registers belong to the queue of the thread
    // that registers them. Under Wine a hotkey registered before the queue exists
    // belongs to none: it never arrives, cannot be unregistered, and pressing it
    // brings the wineserver down.
    MSG peeked;
    PeekMessageW(&peeked, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HOOK_THREAD_ID.store(GetCurrentThreadId());
    create_state(loaded, notices, stats);
    struct SlotGuard {
        ~SlotGuard() { SLOT.state.reset(); }
    } slot_guard;

    auto window = create_agent_window();
    if (!window) return fail(window.error());
    print_line("Tiếng Việt: BẬT");
    set_command_pick(pick_command);

    if (auto installed = install_hooks(); !installed) return fail(installed.error());
    UniqueWinEventHook foreground(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                                  nullptr, foreground_event_proc, 0, 0,
                                                  WINEVENT_OUTOFCONTEXT));
    if (!foreground) report_warning("Không theo dõi được cửa sổ đang mở.");
    send_relay_state();
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
    const UINT_PTR timer =
        SetTimer(nullptr, 0, static_cast<UINT>(renewal.interval.count()), nullptr);

    Loop loop{.config_receiver = std::move(config_receiver),
              .open_settings = std::move(open_settings),
              .open_ai_menu = std::move(open_ai_menu),
              .renewal = std::move(renewal),
              .failure = std::nullopt};
    run_loop(loop);
    // The thread may be started again in this process (the tests do): free the ids.
    for (const int id :
         {HOTKEY_REMOVE_DIACRITICS, HOTKEY_CHANGE_CASE, HOTKEY_CONVERT_CHARSET, HOTKEY_AI})
        UnregisterHotKey(nullptr, id);
    if (timer != 0) KillTimer(nullptr, timer);
    remove_hooks();
    if (loop.failure) return fail(*loop.failure);

    if (SLOT.state && SLOT.state->stats)
        write_out(stdout, stats_report(SLOT.state->samples, SLOT.state->edits));
    return Done{};
}

void compat_thread(HookThreadArgs args) {
    try {
        auto result = run_hook_thread(std::move(args.config_receiver), std::move(args.loaded),
                                      std::move(args.on_toggle), std::move(args.open_settings),
                                      args.stats, {}, std::move(args.open_ai_menu));
        if (!result) report_warning("Lỗi chế độ tương thích: " + result.error().with_code());
    } catch (const std::exception& e) {
        report_warning(std::string("Lỗi chế độ tương thích: ") + e.what());
    } catch (...) {
        report_warning("Lỗi chế độ tương thích: lỗi không rõ");
    }
    if (args.app) args.app();
}

}  // namespace mirtel
