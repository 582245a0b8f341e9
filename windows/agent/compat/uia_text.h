// The text-pattern interfaces of UI Automation that the AI bar's selection check
// calls, beside the declarations of uia.h (mingw-w64 carries the pattern ids
// only). As there, the methods are listed in their published order up to the last
// one called; the slots never called are placeholders that keep the called ones at
// their place in the interface table.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include "agent/compat/uia.h"

namespace mirtel::uia {

inline constexpr int UIA_TEXT_PATTERN_ID = 10014;

// {32eba289-3583-42c9-9c59-3b6d9a1e9b6a}
inline constexpr IID IID_IUIAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

enum TextPatternRangeEndpoint : int {
    TextPatternRangeEndpoint_Start = 0,
    TextPatternRangeEndpoint_End = 1,
};

#define MIRTEL_UIA_TEXT_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

struct IUIAutomationTextRange : IUnknown {
    // Clone, Compare.
    MIRTEL_UIA_TEXT_SLOT(0);
    MIRTEL_UIA_TEXT_SLOT(1);
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint source_endpoint,
                                                       IUIAutomationTextRange* range,
                                                       TextPatternRangeEndpoint target_endpoint,
                                                       int* result) = 0;
    // Later methods are not declared.
};

struct IUIAutomationTextRangeArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

struct IUIAutomationTextPattern : IUnknown {
    // RangeFromPoint, RangeFromChild.
    MIRTEL_UIA_TEXT_SLOT(0);
    MIRTEL_UIA_TEXT_SLOT(1);
    virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
    // Later methods are not declared.
};

// IUIAutomation and IUIAutomationElement once more (same interface ids as in
// uia.h), declared up to the two calls the check makes instead: GetFocusedElement
// (the sixth method) and GetCurrentPatternAs (the twelfth). The object is created
// through this declaration, so no pointer is cast from one to the other.
struct IUIAutomationElementPatterns;

struct IUIAutomationFocus : IUnknown {
    // CompareElements, CompareRuntimeIds, GetRootElement, ElementFromHandle,
    // ElementFromPoint.
    MIRTEL_UIA_TEXT_SLOT(0);
    MIRTEL_UIA_TEXT_SLOT(1);
    MIRTEL_UIA_TEXT_SLOT(2);
    MIRTEL_UIA_TEXT_SLOT(3);
    MIRTEL_UIA_TEXT_SLOT(4);
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElementPatterns** element) = 0;
};

struct IUIAutomationElementPatterns : IUnknown {
    // SetFocus, GetRuntimeId, FindFirst, FindAll, FindFirstBuildCache,
    // FindAllBuildCache, BuildUpdatedCache, GetCurrentPropertyValue,
    // GetCurrentPropertyValueEx, GetCachedPropertyValue, GetCachedPropertyValueEx.
    MIRTEL_UIA_TEXT_SLOT(0);
    MIRTEL_UIA_TEXT_SLOT(1);
    MIRTEL_UIA_TEXT_SLOT(2);
    MIRTEL_UIA_TEXT_SLOT(3);
    MIRTEL_UIA_TEXT_SLOT(4);
    MIRTEL_UIA_TEXT_SLOT(5);
    MIRTEL_UIA_TEXT_SLOT(6);
    MIRTEL_UIA_TEXT_SLOT(7);
    MIRTEL_UIA_TEXT_SLOT(8);
    MIRTEL_UIA_TEXT_SLOT(9);
    MIRTEL_UIA_TEXT_SLOT(10);
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern_id, REFIID iid,
                                                          void** pattern) = 0;
};

#undef MIRTEL_UIA_TEXT_SLOT

}  // namespace mirtel::uia
