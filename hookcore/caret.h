// Where the text caret is: the order in which the sources are asked and what
// each answer must look like to count, over a seam the Windows side fills (the
// GUI thread's caret, UI Automation, MSAA, the mouse pointer); the caret
// worker's loop, which answers only the newest waiting request; and the reply
// slot the hook thread reads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "hookcore/channel.h"

namespace mirtel {

// A window handle as a number (as in hookcore/desk.h); 0 is no window.
using WindowId = std::uintptr_t;

// A caret position in screen pixels. from_caret: 1 a caret source answered, 0 the
// mouse pointer was used, 2 no position (never an answer of the search).
struct CaretPos {
    std::int32_t x = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::uint8_t from_caret = 2;
    friend bool operator==(const CaretPos&, const CaretPos&) = default;
};
inline constexpr std::uint8_t CARET_NONE = 2;

struct CaretRequest {
    WindowId window = 0;
    std::uint32_t id = 0;
    std::uint32_t thread = 0;  // the thread to notify
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What GetGUIThreadInfo said of the window's thread: the caret's client rectangle
// and, when ClientToScreen succeeded, its top-left corner on the screen.
struct GuiCaret {
    bool caret_window = false;  // hwndCaret was set
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::optional<ScreenPoint> screen;
};

// A text-range or MSAA rectangle as its source gives it.
struct CaretBox {
    double left = 0, top = 0, width = 0, height = 0;
};

// The questions of the search. Each answers nothing when its calls failed.
class CaretSources {
  public:
    virtual ~CaretSources() = default;
    virtual std::optional<GuiCaret> gui_caret(WindowId window) = 0;
    // UI Automation: the bounding rectangles (four doubles each) of the focused
    // element's caret range, and of that range with its start moved back one character.
    virtual std::optional<std::vector<double>> uia_caret_bounds() = 0;
    virtual std::optional<std::vector<double>> uia_previous_char_bounds() = 0;
    // MSAA's caret object: accLocation in screen pixels.
    virtual std::optional<CaretBox> msaa_caret(WindowId window) = 0;
    virtual std::optional<ScreenPoint> cursor_pos() = 0;
};

// Nearest integer with halves away from zero, clamped into 32 bits; NaN is 0.
std::int32_t round_clamped(double value);
// The first rectangle of a bounds array; counts only with a height above 0.
std::optional<CaretBox> first_bounds(std::span<const double> bounds);
// The search; `automation` false skips UI Automation. Never fails.
CaretPos caret_rect(WindowId window, CaretSources& sources, bool automation);

// The worker's loop: waits for a request, takes every further one already
// waiting keeping the newest, finds its caret and answers it; ends when the
// channel closes.
void caret_worker_loop(Channel<CaretRequest>& requests,
                       const std::function<CaretPos(WindowId)>& find,
                       const std::function<void(const CaretRequest&, CaretPos)>& answer);

// The newest answer, for the hook thread to take.
class CaretReply {
  public:
    void store(std::uint32_t id, CaretPos pos);
    // The answer for `id`; a stored answer to another request is dropped too.
    std::optional<CaretPos> take(std::uint32_t id);

  private:
    std::mutex mutex_;
    std::uint32_t id_ = 0;  // guarded by mutex_
    CaretPos pos_;          // guarded by mutex_; from_caret 2 while empty
};
extern CaretReply CARET_REPLY;

}  // namespace mirtel
