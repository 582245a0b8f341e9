// The little of UI Automation the agent uses, declared here because mingw-w64's
// uiautomationclient.h carries the ids only. Each interface lists its methods in
// the published order (the IDL of the UI Automation client API); the slots the
// agent never calls are placeholders, kept only so that the ones it calls sit at
// their right place in the interface table. A wrong count there calls the wrong
// method on Windows, so an interface is declared only up to its last method used.
//
// The text-pattern interfaces for the caret are not declared: no published
// definition at hand gives their method order.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace mirtel::uia {

// {ff48dba4-60ef-4201-aa87-54103eef594e}
inline constexpr CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
inline constexpr IID IID_IUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {d22108aa-8ac5-49a5-837b-37bbb3d7591e}
inline constexpr IID IID_IUIAutomationElement = {
    0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
// {c270f6b5-5c69-4290-9745-7a7f97169468}
inline constexpr IID IID_IUIAutomationFocusChangedEventHandler = {
    0xc270f6b5, 0x5c69, 0x4290, {0x97, 0x45, 0x7a, 0x7f, 0x97, 0x16, 0x94, 0x68}};
// {94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90}: the object may be called from any apartment.
inline constexpr IID IID_IAgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

// A slot of the interface table the agent never calls.
#define MIRTEL_UIA_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

// Only passed as null.
struct IUIAutomationCacheRequest : IUnknown {};

struct IUIAutomationElement : IUnknown {
    // SetFocus, GetRuntimeId, FindFirst, FindAll, FindFirstBuildCache,
    // FindAllBuildCache, BuildUpdatedCache, GetCurrentPropertyValue,
    // GetCurrentPropertyValueEx, GetCachedPropertyValue, GetCachedPropertyValueEx,
    // GetCurrentPatternAs, GetCachedPatternAs, GetCurrentPattern, GetCachedPattern,
    // GetCachedParent, GetCachedChildren.
    MIRTEL_UIA_SLOT(0);
    MIRTEL_UIA_SLOT(1);
    MIRTEL_UIA_SLOT(2);
    MIRTEL_UIA_SLOT(3);
    MIRTEL_UIA_SLOT(4);
    MIRTEL_UIA_SLOT(5);
    MIRTEL_UIA_SLOT(6);
    MIRTEL_UIA_SLOT(7);
    MIRTEL_UIA_SLOT(8);
    MIRTEL_UIA_SLOT(9);
    MIRTEL_UIA_SLOT(10);
    MIRTEL_UIA_SLOT(11);
    MIRTEL_UIA_SLOT(12);
    MIRTEL_UIA_SLOT(13);
    MIRTEL_UIA_SLOT(14);
    MIRTEL_UIA_SLOT(15);
    MIRTEL_UIA_SLOT(16);
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* pid) = 0;
    // CurrentControlType, CurrentLocalizedControlType, CurrentName,
    // CurrentAcceleratorKey, CurrentAccessKey, CurrentHasKeyboardFocus,
    // CurrentIsKeyboardFocusable, CurrentIsEnabled, CurrentAutomationId,
    // CurrentClassName, CurrentHelpText, CurrentCulture, CurrentIsControlElement,
    // CurrentIsContentElement.
    MIRTEL_UIA_SLOT(18);
    MIRTEL_UIA_SLOT(19);
    MIRTEL_UIA_SLOT(20);
    MIRTEL_UIA_SLOT(21);
    MIRTEL_UIA_SLOT(22);
    MIRTEL_UIA_SLOT(23);
    MIRTEL_UIA_SLOT(24);
    MIRTEL_UIA_SLOT(25);
    MIRTEL_UIA_SLOT(26);
    MIRTEL_UIA_SLOT(27);
    MIRTEL_UIA_SLOT(28);
    MIRTEL_UIA_SLOT(29);
    MIRTEL_UIA_SLOT(30);
    MIRTEL_UIA_SLOT(31);
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* password) = 0;
    // Later methods are not declared.
};

struct IUIAutomationFocusChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* sender) = 0;
};

struct IUIAutomation : IUnknown {
    // CompareElements, CompareRuntimeIds, GetRootElement, ElementFromHandle,
    // ElementFromPoint, GetFocusedElement, GetRootElementBuildCache,
    // ElementFromHandleBuildCache, ElementFromPointBuildCache,
    // GetFocusedElementBuildCache, CreateTreeWalker, ControlViewWalker,
    // ContentViewWalker, RawViewWalker, RawViewCondition, ControlViewCondition,
    // ContentViewCondition, CreateCacheRequest, CreateTrueCondition,
    // CreateFalseCondition, CreatePropertyCondition, CreatePropertyConditionEx,
    // CreateAndCondition, CreateAndConditionFromArray,
    // CreateAndConditionFromNativeArray, CreateOrCondition, CreateOrConditionFromArray,
    // CreateOrConditionFromNativeArray, CreateNotCondition, AddAutomationEventHandler,
    // RemoveAutomationEventHandler, AddPropertyChangedEventHandlerNativeArray,
    // AddPropertyChangedEventHandler, RemovePropertyChangedEventHandler,
    // AddStructureChangedEventHandler, RemoveStructureChangedEventHandler.
    MIRTEL_UIA_SLOT(0);
    MIRTEL_UIA_SLOT(1);
    MIRTEL_UIA_SLOT(2);
    MIRTEL_UIA_SLOT(3);
    MIRTEL_UIA_SLOT(4);
    MIRTEL_UIA_SLOT(5);
    MIRTEL_UIA_SLOT(6);
    MIRTEL_UIA_SLOT(7);
    MIRTEL_UIA_SLOT(8);
    MIRTEL_UIA_SLOT(9);
    MIRTEL_UIA_SLOT(10);
    MIRTEL_UIA_SLOT(11);
    MIRTEL_UIA_SLOT(12);
    MIRTEL_UIA_SLOT(13);
    MIRTEL_UIA_SLOT(14);
    MIRTEL_UIA_SLOT(15);
    MIRTEL_UIA_SLOT(16);
    MIRTEL_UIA_SLOT(17);
    MIRTEL_UIA_SLOT(18);
    MIRTEL_UIA_SLOT(19);
    MIRTEL_UIA_SLOT(20);
    MIRTEL_UIA_SLOT(21);
    MIRTEL_UIA_SLOT(22);
    MIRTEL_UIA_SLOT(23);
    MIRTEL_UIA_SLOT(24);
    MIRTEL_UIA_SLOT(25);
    MIRTEL_UIA_SLOT(26);
    MIRTEL_UIA_SLOT(27);
    MIRTEL_UIA_SLOT(28);
    MIRTEL_UIA_SLOT(29);
    MIRTEL_UIA_SLOT(30);
    MIRTEL_UIA_SLOT(31);
    MIRTEL_UIA_SLOT(32);
    MIRTEL_UIA_SLOT(33);
    MIRTEL_UIA_SLOT(34);
    MIRTEL_UIA_SLOT(35);
    virtual HRESULT STDMETHODCALLTYPE
    AddFocusChangedEventHandler(IUIAutomationCacheRequest* cache_request,
                                IUIAutomationFocusChangedEventHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RemoveFocusChangedEventHandler(IUIAutomationFocusChangedEventHandler* handler) = 0;
    // Later methods are not declared.
};

#undef MIRTEL_UIA_SLOT

}  // namespace mirtel::uia
