#include "agent/compat/caret_uia.h"

// After windows.h.
#include <oleauto.h>

namespace mirtel {

using Microsoft::WRL::ComPtr;

namespace {

// Destroys the array when it goes.
struct SafeArrayOwner {
    SAFEARRAY* array = nullptr;
    ~SafeArrayOwner() {
        if (array != nullptr) SafeArrayDestroy(array);
    }
};

}  // namespace

std::vector<double> range_bounds(uia::IUIAutomationCaretRange* range) {
    if (range == nullptr) return {};
    SafeArrayOwner owner;
    if (FAILED(range->GetBoundingRectangles(&owner.array)) || owner.array == nullptr) return {};
    if (SafeArrayGetDim(owner.array) != 1 || SafeArrayGetElemsize(owner.array) != sizeof(double))
        return {};
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(owner.array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(owner.array, 1, &upper)))
        return {};
    std::vector<double> values;
    for (LONG i = lower; i <= upper && values.size() < 4; ++i) {
        double value = 0;
        if (FAILED(SafeArrayGetElement(owner.array, &i, &value))) return {};
        values.push_back(value);
    }
    return values;
}

UiaCaretRange::UiaCaretRange(uia::IUIAutomationFocus* automation) {
    if (automation == nullptr) return;
    ComPtr<uia::IUIAutomationElementPatterns> element;
    if (FAILED(automation->GetFocusedElement(element.GetAddressOf())) || !element) return;
    ComPtr<uia::IUIAutomationTextPattern2> pattern;
    if (FAILED(element->GetCurrentPatternAs(uia::UIA_TEXT_PATTERN2_ID,
                                            uia::IID_IUIAutomationTextPattern2,
                                            reinterpret_cast<void**>(pattern.GetAddressOf()))) ||
        !pattern)
        return;
    BOOL active = FALSE;
    ComPtr<uia::IUIAutomationCaretRange> range;
    if (FAILED(pattern->GetCaretRange(&active, range.GetAddressOf()))) return;
    range_ = std::move(range);
}

std::optional<std::vector<double>> UiaCaretRange::bounds() const {
    if (!range_) return std::nullopt;
    return range_bounds(range_.Get());
}

std::optional<std::vector<double>> UiaCaretRange::previous_char_bounds() const {
    if (!range_) return std::nullopt;
    ComPtr<uia::IUIAutomationCaretRange> clone;
    if (FAILED(range_->Clone(clone.GetAddressOf())) || !clone) return std::nullopt;
    int moved = 0;
    if (FAILED(clone->MoveEndpointByUnit(uia::TextPatternRangeEndpoint_Start,
                                         uia::TEXT_UNIT_CHARACTER, -1, &moved)))
        return std::nullopt;
    return range_bounds(clone.Get());
}

ComPtr<uia::IUIAutomationFocus> create_automation() {
    ComPtr<uia::IUIAutomationFocus> automation;
    if (FAILED(CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                uia::IID_IUIAutomation,
                                reinterpret_cast<void**>(automation.GetAddressOf()))))
        automation.Reset();
    return automation;
}

}  // namespace mirtel
