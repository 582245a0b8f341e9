#include "agent/compat/caret.h"

// After windows.h.
#include <oleacc.h>

#include <mutex>
#include <thread>

#include "hookcore/messages.h"
#include "hookcore/state.h"

namespace mirtel {

namespace {

HWND hwnd_of(WindowId w) { return reinterpret_cast<HWND>(w); }

class WinCaretSources final : public CaretSources {
  public:
    explicit WinCaretSources(uia::IUIAutomationFocus* automation) : automation_(automation) {}

    std::optional<GuiCaret> gui_caret(WindowId window) override {
        const DWORD thread = GetWindowThreadProcessId(hwnd_of(window), nullptr);
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(thread, &info)) return std::nullopt;
        GuiCaret caret{.caret_window = info.hwndCaret != nullptr,
                       .top = info.rcCaret.top,
                       .bottom = info.rcCaret.bottom,
                       .screen = std::nullopt};
        if (info.hwndCaret != nullptr) {
            POINT p{info.rcCaret.left, info.rcCaret.top};
            if (ClientToScreen(info.hwndCaret, &p)) caret.screen = ScreenPoint{.x = p.x, .y = p.y};
        }
        return caret;
    }
    // The search asks for the previous character only right after the caret range.
    std::optional<std::vector<double>> uia_caret_bounds() override {
        range_.emplace(automation_);
        return range_->bounds();
    }
    std::optional<std::vector<double>> uia_previous_char_bounds() override {
        if (!range_) return std::nullopt;
        return range_->previous_char_bounds();
    }
    std::optional<CaretBox> msaa_caret(WindowId window) override {
        IAccessible* accessible = nullptr;
        if (FAILED(AccessibleObjectFromWindow(hwnd_of(window), static_cast<DWORD>(OBJID_CARET),
                                              IID_IAccessible,
                                              reinterpret_cast<void**>(&accessible))) ||
            accessible == nullptr)
            return std::nullopt;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        long left = 0, top = 0, width = 0, height = 0;
        const HRESULT hr = accessible->accLocation(&left, &top, &width, &height, self);
        VariantClear(&self);
        accessible->Release();
        if (FAILED(hr)) return std::nullopt;
        return CaretBox{.left = static_cast<double>(left),
                        .top = static_cast<double>(top),
                        .width = static_cast<double>(width),
                        .height = static_cast<double>(height)};
    }
    std::optional<ScreenPoint> cursor_pos() override {
        POINT p{};
        if (!GetCursorPos(&p)) return std::nullopt;
        return ScreenPoint{.x = p.x, .y = p.y};
    }

  private:
    uia::IUIAutomationFocus* automation_;
    std::optional<UiaCaretRange> range_;
};

void caret_worker(Channel<CaretRequest>* requests) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Released when the channel closes (never, as the agent runs it).
    const Microsoft::WRL::ComPtr<uia::IUIAutomationFocus> automation = create_automation();
    caret_worker_loop(
        *requests,
        [&automation](WindowId window) { return caret_rect(hwnd_of(window), automation.Get()); },
        [](const CaretRequest& request, CaretPos pos) {
            CARET_REPLY.store(request.id, pos);
            PostThreadMessageW(request.thread, WM_HOOK_CARET, 0, 0);
        });
}

struct CaretRequests {
    std::mutex mutex;
    Channel<CaretRequest> channel;
};

// Never destroyed: the worker receives from it until the process ends.
CaretRequests& caret_requests() {
    // Initialisation of a local static runs once even when threads race here, so there is a single
    // channel and a single worker.
    static CaretRequests* const requests = [] {
        auto* r = new CaretRequests();
        std::thread(caret_worker, &r->channel).detach();
        return r;
    }();
    return *requests;
}

}  // namespace

CaretPos caret_rect(HWND window, uia::IUIAutomationFocus* automation) {
    WinCaretSources sources(automation);
    return caret_rect(reinterpret_cast<WindowId>(window), sources, automation != nullptr);
}

CaretPos foreground_caret_rect(HWND window) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // the result does not matter
    const Microsoft::WRL::ComPtr<uia::IUIAutomationFocus> automation = create_automation();
    return caret_rect(window, automation.Get());
}

void start_caret_worker() { caret_requests(); }

void request_caret(HWND window, std::uint32_t id) {
    CaretRequests& requests = caret_requests();
    // The channel has one sending end shared by all callers, so sends take turns.
    std::lock_guard lock(requests.mutex);
    requests.channel.send(
        {.window = reinterpret_cast<WindowId>(window), .id = id, .thread = HOOK_THREAD_ID.load()});
}

}  // namespace mirtel
