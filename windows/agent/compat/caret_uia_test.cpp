// UI Automation's step of the caret search against fake automation objects: the
// calls made in their order and with their arguments, what each failure leaves (the
// search goes on to the next source), and every reference given back.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <oleauto.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/compat/caret.h"

namespace mirtel {
namespace {

#define FAKE_SLOT(n) \
    HRESULT STDMETHODCALLTYPE unused_##n() override { return E_NOTIMPL; }
// The placeholders 0 to 4, 0 to 6 and 0 to 10 that the interfaces begin with.
#define FAKE_SLOTS_0_4 FAKE_SLOT(0) FAKE_SLOT(1) FAKE_SLOT(2) FAKE_SLOT(3) FAKE_SLOT(4)
#define FAKE_SLOTS_0_6 FAKE_SLOTS_0_4 FAKE_SLOT(5) FAKE_SLOT(6)
#define FAKE_SLOTS_0_10 FAKE_SLOTS_0_6 FAKE_SLOT(7) FAKE_SLOT(8) FAKE_SLOT(9) FAKE_SLOT(10)

// The reference counting of a fake on the test's stack: nothing is freed, the test
// checks that every reference handed out came back.
template <class Interface>
class Counted : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Hands the object out as a COM out parameter does: with a reference.
    template <class Out>
    HRESULT give(Out** out) {
        AddRef();
        *out = this;
        return S_OK;
    }
    ULONG references = 1;
};

class FakeRange final : public Counted<uia::IUIAutomationCaretRange> {
  public:
    // None: GetBoundingRectangles fails.
    std::optional<std::vector<double>> rectangles;
    FakeRange* clone = nullptr;  // none: Clone fails
    bool move_fails = false;
    struct Move {
        int endpoint, unit, count;
    };
    std::vector<Move> moves;
    int bounds_asked = 0;

    HRESULT STDMETHODCALLTYPE Clone(uia::IUIAutomationCaretRange** out) override {
        if (clone == nullptr) return E_FAIL;
        return clone->give(out);
    }
    FAKE_SLOT(1)
    FAKE_SLOT(2)
    FAKE_SLOT(3)
    FAKE_SLOT(4)
    FAKE_SLOT(5)
    FAKE_SLOT(6)
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override {
        ++bounds_asked;
        if (!rectangles) return E_FAIL;
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(rectangles->size()));
        for (LONG i = 0; i < static_cast<LONG>(rectangles->size()); ++i)
            SafeArrayPutElement(array, &i, &(*rectangles)[static_cast<std::size_t>(i)]);
        *out = array;
        return S_OK;
    }
    FAKE_SLOT(8)
    FAKE_SLOT(9)
    FAKE_SLOT(10)
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(uia::TextPatternRangeEndpoint endpoint, int unit,
                                                 int count, int* moved) override {
        moves.push_back({endpoint, unit, count});
        if (move_fails) return E_FAIL;
        *moved = count;
        return S_OK;
    }
};

class FakePattern final : public Counted<uia::IUIAutomationTextPattern2> {
  public:
    FakeRange* caret = nullptr;  // none: GetCaretRange fails
    FAKE_SLOTS_0_6
    HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL* active,
                                            uia::IUIAutomationCaretRange** out) override {
        if (caret == nullptr) return E_FAIL;
        *active = TRUE;
        return caret->give(out);
    }
};

class FakeElement final : public Counted<uia::IUIAutomationElementPatterns> {
  public:
    FakePattern* pattern = nullptr;  // none: the element has no TextPattern2
    std::vector<int> asked;
    FAKE_SLOTS_0_10
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int id, REFIID iid, void** out) override {
        asked.push_back(id);
        *out = nullptr;
        // An element answers a pattern it lacks with success and no object.
        if (pattern == nullptr || id != uia::UIA_TEXT_PATTERN2_ID ||
            !IsEqualIID(iid, uia::IID_IUIAutomationTextPattern2))
            return S_OK;
        return pattern->give(reinterpret_cast<uia::IUIAutomationTextPattern2**>(out));
    }
};

class FakeAutomation final : public Counted<uia::IUIAutomationFocus> {
  public:
    FakeElement* focused = nullptr;  // none: GetFocusedElement fails
    FAKE_SLOTS_0_4
    HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::IUIAutomationElementPatterns** out) override {
        if (focused == nullptr) return E_FAIL;
        return focused->give(out);
    }
};

#undef FAKE_SLOTS_0_10
#undef FAKE_SLOTS_0_6
#undef FAKE_SLOTS_0_4
#undef FAKE_SLOT

// A window of this thread without a caret: the GUI thread's caret and MSAA give
// nothing, so what UI Automation says decides between a caret and the pointer.
struct CaretlessWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ~CaretlessWindow() { DestroyWindow(hwnd); }
};

struct Row {
    const char* name;
    bool focused, pattern, caret;
    std::optional<std::vector<double>> caret_rectangles;
    bool clone;
    bool move_fails;
    std::optional<std::vector<double>> previous_rectangles;
    // None: the search fell through to the pointer.
    std::optional<CaretPos> expected;
    bool moved_back;  // the clone's start was moved back one character
};

const std::vector<double> none_found{};

TEST(CaretUiAutomation, AsksTheFocusedElementsCaretRangeThenThePreviousCharacter) {
    const Row rows[] = {
        {"the caret range's rectangle", true, true, true,
         std::vector<double>{100.4, 200.5, 0, 18, 300, 300, 5, 5}, true, false, std::nullopt,
         CaretPos{.x = 100, .top = 201, .bottom = 219, .from_caret = 1}, false},
        {"an empty range: the right edge of the character before", true, true, true, none_found,
         true, false, std::vector<double>{90, 200, 8.6, 18},
         CaretPos{.x = 99, .top = 200, .bottom = 218, .from_caret = 1}, true},
        {"the range's rectangles unreadable: the character before", true, true, true, std::nullopt,
         true, false, std::vector<double>{90, 200, 8, 18},
         CaretPos{.x = 98, .top = 200, .bottom = 218, .from_caret = 1}, true},
        {"a flat rectangle is none", true, true, true, std::vector<double>{10, 20, 0, 0}, true,
         false, std::vector<double>{5, 6, 7, 0}, std::nullopt, true},
        {"no character before either", true, true, true, none_found, true, false, none_found,
         std::nullopt, true},
        {"the clone fails", true, true, true, none_found, false, false, std::nullopt, std::nullopt,
         false},
        {"the move fails", true, true, true, none_found, true, true,
         std::vector<double>{90, 200, 8, 18}, std::nullopt, true},
        {"no caret range", true, true, false, std::nullopt, true, false, std::nullopt, std::nullopt,
         false},
        {"no TextPattern2", true, false, false, std::nullopt, true, false, std::nullopt,
         std::nullopt, false},
        {"no focused element", false, false, false, std::nullopt, true, false, std::nullopt,
         std::nullopt, false},
    };
    const CaretlessWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeRange previous;
        previous.rectangles = row.previous_rectangles;
        FakeRange caret;
        caret.rectangles = row.caret_rectangles;
        caret.clone = row.clone ? &previous : nullptr;
        caret.move_fails = row.move_fails;
        previous.move_fails = row.move_fails;
        FakePattern pattern;
        pattern.caret = row.caret ? &caret : nullptr;
        FakeElement element;
        element.pattern = row.pattern ? &pattern : nullptr;
        FakeAutomation automation;
        automation.focused = row.focused ? &element : nullptr;

        const CaretPos pos = caret_rect(window.hwnd, &automation);
        if (row.expected) {
            EXPECT_EQ(pos, *row.expected);
        } else {
            EXPECT_EQ(pos.from_caret, 0) << "the pointer, after MSAA";
        }
        if (row.focused) {
            EXPECT_EQ(element.asked, std::vector<int>{uia::UIA_TEXT_PATTERN2_ID});
        }
        EXPECT_TRUE(caret.moves.empty()) << "the caret range itself never moves";
        if (row.moved_back) {
            ASSERT_EQ(previous.moves.size(), 1u);
            EXPECT_EQ(previous.moves[0].endpoint, uia::TextPatternRangeEndpoint_Start);
            EXPECT_EQ(previous.moves[0].unit, uia::TEXT_UNIT_CHARACTER);
            EXPECT_EQ(previous.moves[0].count, -1);
        } else {
            EXPECT_TRUE(previous.moves.empty());
        }
        for (const auto* references :
             {&automation.references, &element.references, &pattern.references, &caret.references,
              &previous.references})
            EXPECT_EQ(*references, 1u) << "every reference released";
    }
}

TEST(CaretUiAutomation, WithoutAnAutomationObjectTheStepIsSkipped) {
    const CaretlessWindow window;
    EXPECT_EQ(caret_rect(window.hwnd, nullptr).from_caret, 0);
}

TEST(CaretUiAutomation, ReadsTheFirstRectangleOfTheBoundsArray) {
    FakeRange range;
    range.rectangles = std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(range_bounds(&range), (std::vector<double>{1, 2, 3, 4}));
    range.rectangles = std::vector<double>{1, 2, 3};
    EXPECT_EQ(range_bounds(&range), (std::vector<double>{1, 2, 3}))
        << "a short array is read as it is; the search finds no rectangle in it";
    range.rectangles.reset();
    EXPECT_TRUE(range_bounds(&range).empty());
    EXPECT_EQ(range.references, 1u);
}

}  // namespace
}  // namespace mirtel
