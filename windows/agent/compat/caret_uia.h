// UI Automation's answer to "where is the caret": the focused element's caret
// range (TextPattern2) and its bounding rectangles, and the rectangle of the
// character before an empty range. The interfaces are declared as in uia.h and
// uia_text.h: methods in their published order up to the last one called, the
// slots never called kept as placeholders. The focused element is reached through
// uia_text.h's declarations (GetFocusedElement, GetCurrentPatternAs).
#pragma once

#include <unknwn.h>
#include <windows.h>
#include <wrl/client.h>

#include <optional>
#include <vector>

#include "agent/compat/uia_text.h"

namespace mirtel::uia {

inline constexpr int UIA_TEXT_PATTERN2_ID = 10024;
inline constexpr int TEXT_UNIT_CHARACTER = 0;

// {506a921a-fcc9-409f-b23b-37eb74106872}
inline constexpr IID IID_IUIAutomationTextPattern2 = {
    0x506a921a, 0xfcc9, 0x409f, {0xb2, 0x3b, 0x37, 0xeb, 0x74, 0x10, 0x68, 0x72}};

#define MIRTEL_UIA_CARET_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

// IUIAutomationTextRange once more (the interface of uia_text.h's declaration),
// declared up to MoveEndpointByUnit, the twelfth method.
struct IUIAutomationCaretRange : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCaretRange** clone) = 0;
    // Compare, CompareEndpoints, ExpandToEnclosingUnit, FindAttribute, FindText,
    // GetAttributeValue.
    MIRTEL_UIA_CARET_SLOT(1);
    MIRTEL_UIA_CARET_SLOT(2);
    MIRTEL_UIA_CARET_SLOT(3);
    MIRTEL_UIA_CARET_SLOT(4);
    MIRTEL_UIA_CARET_SLOT(5);
    MIRTEL_UIA_CARET_SLOT(6);
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
    // GetEnclosingElement, GetText, Move.
    MIRTEL_UIA_CARET_SLOT(8);
    MIRTEL_UIA_CARET_SLOT(9);
    MIRTEL_UIA_CARET_SLOT(10);
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint,
                                                         int unit, int count, int* moved) = 0;
    // Later methods are not declared.
};

// IUIAutomationTextPattern2: the six methods of IUIAutomationTextPattern, then
// RangeFromAnnotation and GetCaretRange.
struct IUIAutomationTextPattern2 : IUnknown {
    // RangeFromPoint, RangeFromChild, GetSelection, GetVisibleRanges,
    // get_DocumentRange, get_SupportedTextSelection, RangeFromAnnotation.
    MIRTEL_UIA_CARET_SLOT(0);
    MIRTEL_UIA_CARET_SLOT(1);
    MIRTEL_UIA_CARET_SLOT(2);
    MIRTEL_UIA_CARET_SLOT(3);
    MIRTEL_UIA_CARET_SLOT(4);
    MIRTEL_UIA_CARET_SLOT(5);
    MIRTEL_UIA_CARET_SLOT(6);
    virtual HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL* active,
                                                    IUIAutomationCaretRange** range) = 0;
};

#undef MIRTEL_UIA_CARET_SLOT

}  // namespace mirtel::uia

namespace mirtel {

// The caret range of the focused element, asked once per search; any failed call
// or missing interface leaves it without a range. Every interface it obtains is
// released with it.
class UiaCaretRange {
  public:
    explicit UiaCaretRange(uia::IUIAutomationFocus* automation);

    // The range's bounding rectangles as range_bounds reads them; nothing only
    // without a range.
    std::optional<std::vector<double>> bounds() const;
    // The same of a clone whose start moved back one character; nothing without a
    // range or when the clone or the move fails.
    std::optional<std::vector<double>> previous_char_bounds() const;

  private:
    Microsoft::WRL::ComPtr<uia::IUIAutomationCaretRange> range_;
};

// The first four doubles of a range's rectangles (one rectangle: left, top, width,
// height); empty when the call fails or the array is not one of doubles. The array
// is destroyed in every case.
std::vector<double> range_bounds(uia::IUIAutomationCaretRange* range);

// The automation object of the calling thread's apartment (COM initialised);
// none when UI Automation is not there.
Microsoft::WRL::ComPtr<uia::IUIAutomationFocus> create_automation();

}  // namespace mirtel
