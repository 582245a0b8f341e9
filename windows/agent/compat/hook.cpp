#include "agent/compat/hook.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "agent/compat/os.h"
#include "agent/compat/unique.h"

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
};

WinDesk& desk() {
    static WinDesk instance;
    return instance;
}

Status<WindowsError> install_hooks() {
    const HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(last_windows_error());
    UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, module, 0));
    if (!keyboard) return fail(last_windows_error());
    UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, module, 0));
    if (!mouse) return fail(last_windows_error());
    KEYBOARD_HOOK = std::move(keyboard);
    MOUSE_HOOK = std::move(mouse);
    return Done{};
}

void remove_hooks() {
    KEYBOARD_HOOK.reset();
    MOUSE_HOOK.reset();
}

bool own_window_in_front() {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid != 0 && pid == GetCurrentProcessId();
}

// Releases the hook never saw (it timed out, or the secure desktop took the
// keys) would keep modifiers held for ever: drop what the system reports up.
void forget_released_modifiers() {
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

WindowsError last_windows_error() { return {HRESULT_FROM_WIN32(GetLastError())}; }

std::string WindowsError::text() const {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = n > 0 ? from_wide(buffer, n) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return message.empty() ? std::string(code) : message + " (" + code + ")";
}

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
            };
            // Own and injected input passes before anything else, the state included.
            if (key.extra != MIRT && (key.flags & HOOK_FLAG_INJECTED) == 0) {
                Borrow borrow;
                HookState* state = borrow.get();
                if (state != nullptr && keyboard_road(*state, key, desk()) == Verdict::Swallow)
                    return 1;
            }
        } catch (...) {
            // Pass the key: a failure here must never cost the user a key.
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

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
                Borrow borrow;
                if (HookState* state = borrow.get()) {
                    mouse_road(*state, event, raw->pt.x, raw->pt.y, raw->time, false, desk());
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
    // Only the relay process follows foreground changes this way; the keyboard
    // hook reads the foreground window itself on every key.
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

Status<WindowsError> run_hook_thread(ConfigReceiver config_receiver, LoadedConfig loaded,
                                     std::function<void(bool)> on_toggle,
                                     std::function<void()> open_settings, bool stats) {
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

    HOOK_THREAD_ID.store(GetCurrentThreadId());

    SLOT.state.reset();
    SLOT.state.emplace();
    {
        HookState& s = *SLOT.state;
        s.notice_sender = notices;
        s.config = loaded.config;
        s.stats = stats;
        Borrow borrow;
        s.apply_config(loaded, desk());
    }
    struct SlotGuard {
        ~SlotGuard() { SLOT.state.reset(); }
    } slot_guard;

    const HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) return fail(last_windows_error());
    const std::u16string class_name = to_wide(AGENT_WINDOW_CLASS);
    const auto* cls = reinterpret_cast<const wchar_t*>(class_name.c_str());
    WNDCLASSW wc{};
    wc.lpfnWndProc = hook_window_proc;
    wc.hInstance = module;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    UniqueWindow window(
        CreateWindowExW(0, cls, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr));
    if (!window) return fail(last_windows_error());
    ChangeWindowMessageFilterEx(window.get(), WM_HOOK_SETTINGS, MSGFLT_ALLOW, nullptr);

    print_line("Tiếng Việt: BẬT");

    if (auto installed = install_hooks(); !installed) return fail(installed.error());
    UniqueWinEventHook foreground(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                                  nullptr, foreground_event_proc, 0, 0,
                                                  WINEVENT_OUTOFCONTEXT));
    if (!foreground) report_warning("Không theo dõi được cửa sổ đang mở.");
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
    const UINT_PTR timer = SetTimer(nullptr, 0, 5000, nullptr);

    std::optional<WindowsError> failure;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            if (own_window_in_front()) continue;
            remove_hooks();
            forget_released_modifiers();
            if (auto installed = install_hooks(); !installed) {
                failure = installed.error();
                break;
            }
        } else if (msg.message == WM_HOOK_CONFIG) {
            while (std::optional<LoadedConfig> next = config_receiver.try_next()) {
                labelled("áp cấu hình mới", [&] {
                    Borrow borrow;
                    if (HookState* s = borrow.get()) s->apply_config(*next, desk());
                });
            }
        } else if (msg.message == WM_HOOK_TOGGLE) {
            labelled("đổi Việt/Anh", [&] {
                Borrow borrow;
                if (HookState* s = borrow.get()) {
                    s->engine.reset();
                    s->close_command_list();
                    s->toggle_vietnamese();
                }
            });
        } else if (msg.message == WM_HOOK_RESET) {
            try {
                Borrow borrow;
                if (HookState* s = borrow.get()) {
                    s->engine.reset();
                    s->close_command_list();
                }
            } catch (...) {
                // Nothing to report: the next key starts from the engine's own word.
            }
        } else if (msg.message == WM_HOOK_SETTINGS) {
            labelled("mở cài đặt", [&] {
                if (open_settings) open_settings();
            });
        } else if (msg.message == WM_HOOK_CARET) {
            // The suggestion list is not shown yet, so no caret reply is awaited.
        } else if (msg.message == WM_HOTKEY) {
            // No selection hotkey is registered yet.
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (timer != 0) KillTimer(nullptr, timer);
    remove_hooks();
    if (failure) return fail(*failure);

    if (SLOT.state && SLOT.state->stats)
        write_out(stdout, stats_report(SLOT.state->samples, SLOT.state->edits));
    return Done{};
}

void compat_thread(HookThreadArgs args) {
    try {
        auto result =
            run_hook_thread(std::move(args.config_receiver), std::move(args.loaded),
                            std::move(args.on_toggle), std::move(args.open_settings), args.stats);
        if (!result) report_warning("Lỗi chế độ tương thích: " + result.error().text());
    } catch (const std::exception& e) {
        report_warning(std::string("Lỗi chế độ tương thích: ") + e.what());
    } catch (...) {
        report_warning("Lỗi chế độ tương thích: lỗi không rõ");
    }
    if (args.app) args.app();
}

}  // namespace mirtel
