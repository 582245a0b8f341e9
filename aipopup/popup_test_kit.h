// Fakes of the popup's seams: a window shell and a desktop that record what was
// asked of them, a selection that can come back empty, and a transport that holds a
// stream open until the test lets it go on.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "aipopup/popup.h"

namespace mirtel::testing {

struct Emitted {
    std::string label;
    std::string event;
    nlohmann::ordered_json payload;
};

// Stream threads emit while the test thread goes on, so the methods that record something take the
// mutex. The public fields are read without it, so a test joins the popup's threads before it
// looks at them.
class FakeShell : public WindowShell {
  public:
    bool is_ready = true;
    WindowId handle = 0xA1;
    bool handle_readable = true;
    bool visible = false;
    std::optional<double> scale = 1.0;
    std::vector<PopupRect> rects;
    std::vector<std::string> calls;

    bool ready() const override { return is_ready; }
    std::optional<WindowId> ai_handle() const override {
        if (!handle_readable) return std::nullopt;
        return handle;
    }
    std::optional<bool> ai_visible() const override { return visible; }
    std::optional<double> ai_scale() const override { return scale; }
    void set_ai_rect(const PopupRect& rect) override {
        std::lock_guard lock(mutex_);
        rects.push_back(rect);
        calls.push_back("rect");
    }
    void show_ai() override {
        std::lock_guard lock(mutex_);
        visible = true;
        calls.push_back("show");
    }
    void hide_ai() override {
        std::lock_guard lock(mutex_);
        visible = false;
        calls.push_back("hide");
    }
    void focus_ai() override {
        std::lock_guard lock(mutex_);
        calls.push_back("focus");
    }
    void emit(std::string_view label, std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        // Parsing throws on malformed JSON, so a bad payload cannot be recorded unnoticed. The
        // ordered type keeps the keys as they were written, which lets a test compare the dumped
        // text.
        emitted_.push_back(
            {std::string(label), std::string(event), nlohmann::ordered_json::parse(payload)});
        // The event's name joins the same list as the window calls, so a test can check that the
        // payload went out before the window was shown.
        calls.push_back(std::string(event));
    }
    // Returns a copy made under the lock, which stays valid while a stream goes on emitting.
    std::vector<Emitted> emitted() const {
        std::lock_guard lock(mutex_);
        return emitted_;
    }
    // The texts of the "ai-event"s, "kind:text" each.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const Emitted& e : emitted()) {
            if (e.event == "ai-event")
                out.push_back(e.payload["kind"].get<std::string>() + ":" +
                              e.payload["text"].get<std::string>());
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Emitted> emitted_;
};

// Plain fields without a lock: a test sets them before the popup starts a thread and reads them
// after the join.
class FakeDesktop : public Desktop {
  public:
    WindowId fg = 0x10;
    std::map<WindowId, WindowId> focus_of;  // window -> focused control in its thread
    // The windows that exist. Taking an id out of the list makes is_window false for it, as if
    // that control had been destroyed.
    std::vector<WindowId> windows{0x10, 0x11, 0x20, 0x21};
    std::vector<WindowId> foregrounded;
    std::vector<std::pair<WindowId, WindowId>> focus_set;
    WorkArea area{0, 0, 1920, 1040};
    std::function<void()> on_sleep;  // what happens during the 150 ms

    WindowId foreground() const override { return fg; }
    std::optional<WindowId> focused_control(WindowId window) const override {
        auto it = focus_of.find(window);
        // A window without an entry has no known focus, which is not the same as a control with
        // the id 0.
        if (it == focus_of.end()) return std::nullopt;
        return it->second;
    }
    bool is_window(WindowId w) const override {
        return std::find(windows.begin(), windows.end(), w) != windows.end();
    }
    void set_foreground(WindowId w) override {
        foregrounded.push_back(w);
        // The change takes effect as well as being recorded, so later questions about the front
        // window see it.
        fg = w;
    }
    void set_focus_in(WindowId target, WindowId control) override {
        focus_set.emplace_back(target, control);
        focus_of[target] = control;
    }
    WorkArea work_area_near(std::int32_t, std::int32_t) const override { return area; }
    // Does not wait at all. The hook runs on the calling thread, in the middle of the popup's own
    // steps.
    void sleep_ms(std::uint32_t) override {
        if (on_sleep) on_sleep();
    }
};

class FakeSelection : public SelectionService, public Clipboard {
  public:
    std::optional<std::string> selection;
    std::optional<std::string> copied;  // what the clipboard holds
    bool clipboard_busy = false;        // every write fails, the clipboard keeps what it held
    // Windows are placed upward from 500, and the bar's anchor takes 520.
    CaretPos caret{300, 500, 520};

    std::optional<std::string> copy_selection() override { return selection; }
    Clipboard& clipboard() override { return *this; }
    bool set_text(std::string_view text) override {
        if (clipboard_busy) return false;
        copied = std::string(text);
        return true;
    }
    // The popup only copies its answers.
    std::optional<ClipboardSnapshot> snapshot() override { return std::nullopt; }
    void restore(const ClipboardSnapshot&) override {}
    std::optional<std::string> read_text() override { return copied; }
    std::uint32_t sequence() override { return 0; }
    void lock() override {}
    void unlock() override {}
    CaretPos caret_rect(WindowId) override { return caret; }
};

// Hands over the first piece, then waits for `release()` before the rest.
class GateTransport : public HttpTransport {
  public:
    std::vector<std::string> pieces;
    std::vector<HttpRequest> sent;

    // The flag stays set, so a release that comes before the wait is not lost, and later sends are
    // not held.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Returns once on_body has finished with the first piece, because the flag is set after that
    // call. With an empty list of pieces the flag is never set and this would block for good.
    void wait_first_piece() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return first_sent_; });
    }

    Result<std::uint32_t, HttpError> send(std::string_view, const HttpRequest& request,
                                          const CancelToken& cancel,
                                          const BodyCallback& on_body) override {
        {
            std::lock_guard lock(mutex_);
            sent.push_back(request);
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Checked before every piece, so a cancel made while the stream is held stops the
            // second one.
            if (cancel.cancelled()) return fail(HttpError::cancelled());
            // Called without the mutex, so whatever the callback does cannot deadlock with
            // release() or wait_first_piece().
            on_body(200, pieces[i]);
            if (i == 0) {
                std::unique_lock lock(mutex_);
                first_sent_ = true;
                changed_.notify_all();
                // The wait gives the mutex up while it blocks; otherwise release() could never set
                // the flag.
                changed_.wait(lock, [this] { return released_; });
            }
        }
        return 200u;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool first_sent_ = false;
    bool released_ = false;
};

// One server-sent event in the shape of a chat completion chunk. The text "Xin " gives data:
// {"choices":[{"delta":{"content":"Xin "}}]} and the blank line that ends the event.
inline std::string openai_piece(std::string_view text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump() +
           "\n\n";
}

// Keys by credential name; an empty store has none.
class MemoryCredentials : public CredentialReader {
  public:
    // The transparent comparison lets find() take the string_view without building a string first.
    std::map<std::string, std::string, std::less<>> keys;
    std::optional<std::string> read(std::string_view name) const override {
        auto it = keys.find(name);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }
};

// Nobody signed in to the cloud account.
class NoAccount : public CloudAccount {
  public:
    // Makes a run from the cloud source fail at the account step, after consent has been checked.
    Result<CloudTarget, std::string> cloud_account() const override {
        return fail(std::string(BAD_ACCOUNT_TOKEN));
    }
};

}  // namespace mirtel::testing
