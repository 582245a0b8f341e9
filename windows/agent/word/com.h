// Late-bound COM for Word's object model: owners for VARIANT, BSTR and the
// apartment, one general IDispatch call, and the few Word calls the agent makes.
//
// Every object these hand out is owned by a ComPtr; a function documented as
// taking an object "and releasing it" takes the ComPtr by value, so the object is
// gone when it returns, whatever happened. Failures are ComError values: the
// HRESULT and a text for the log (the server's error description when it left
// one on this thread for this call, else the system's text for the HRESULT, else
// nothing: com_error_text then shows the code alone).
//
// Word counts positions as 32-bit integers; positions here are 64-bit, and one
// that does not fit fails the call with DISP_E_OVERFLOW before Word is asked.
//
// Blocking (each call is a round trip to Word's process): never on the hook thread.
#pragma once

// clang-format off
#include <windows.h>
#include <oaidl.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/word.h"
#include "platform/result.h"

namespace mirtel {

// One counted reference to a COM object. Our own because mingw-w64's WRL ComPtr
// adds a reference in Attach, which leaks every object handed over with it.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Takes over a reference the caller already holds.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // For an out-parameter: the reference held before is released first.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }

  private:
    T* p_ = nullptr;
};

// A VARIANT cleared when its owner goes.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            VariantClear(&v_);
            v_ = other.v_;
            VariantInit(&other.v_);
        }
        return *this;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    static Variant int32(std::int32_t value);
    // VT_BSTR of the UTF-16 units; VT_EMPTY when no BSTR could be made.
    static Variant text(std::u16string_view units);

    const VARIANT& get() const { return v_; }
    // For a call that fills it in: cleared first.
    VARIANT* out() {
        VariantClear(&v_);
        return &v_;
    }
    // Hands the object over (VT_DISPATCH only), leaving the VARIANT empty.
    ComPtr<IDispatch> take_dispatch();

  private:
    VARIANT v_;
};

// A BSTR freed when its owner goes.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::u16string_view units);
    ~Bstr() { SysFreeString(s_); }
    Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(s_);
            s_ = std::exchange(other.s_, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return s_; }
    BSTR* out() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    BSTR release() { return std::exchange(s_, nullptr); }
    std::u16string units() const { return units_of(s_); }
    static std::u16string units_of(BSTR s);

  private:
    BSTR s_ = nullptr;
};

// COM on the calling thread as a single-threaded apartment for the owner's life;
// uninitialised at the end only when this owner's initialisation succeeded (a
// thread already in another apartment fails it and is left as it was).
class ComApartment {
  public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return hr_; }

  private:
    HRESULT hr_;
};

// A failure of ours (no call to blame): the code and the system's text for it.
ComError com_error(HRESULT hr);

// GetIDsOfNames for the one name, then Invoke (both LOCALE_USER_DEFAULT); the
// arguments come in natural order and go out reversed, as DISPPARAMS wants; a
// DISPATCH_PROPERTYPUT names its one argument DISPID_PROPERTYPUT. The arguments
// are cleared when it returns.
ComResult<Variant> dispatch_call(IDispatch* object, std::u16string_view name, WORD kind,
                                 std::vector<Variant> args = {});
// A property get that must give an object: the object, or TYPE_E_TYPEMISMATCH for
// anything else (a null object included).
ComResult<ComPtr<IDispatch>> dispatch_get_object(IDispatch* object, std::u16string_view name);
// A property get as a 32-bit integer (VariantChangeType to VT_I4).
ComResult<std::int32_t> dispatch_get_int(IDispatch* object, std::u16string_view name);
// The text of a VARIANT as Word gives it (not normalised): a BSTR as it is,
// anything else through VariantChangeType to VT_BSTR. (propsys's
// VariantToPropVariant would do the same; Wine lacks it, a call aborts there.)
ComResult<std::u16string> variant_text(const Variant& value);

// base + offset as Word's integer, or DISP_E_OVERFLOW.
ComResult<std::int32_t> word_position(std::int64_t base, std::int64_t offset);
// Document.Range(base + a, base + b).
ComResult<ComPtr<IDispatch>> word_get_range(IDispatch* document, std::int64_t base, std::int64_t a,
                                            std::int64_t b);
// Application.UndoRecord; releases the application.
ComResult<ComPtr<IDispatch>> word_get_undo_record(ComPtr<IDispatch> application);
// Range.Text := text; releases the range.
Status<ComError> word_set_text(ComPtr<IDispatch> range, std::u16string_view text);
// base + offset as Word's integer, or DISP_E_OVERFLOW.
ComResult<std::int32_t> word_position(std::int64_t base, std::int64_t offset);
// Document.Range(base + a, base + b).Text exactly as Word reports it.
ComResult<std::u16string> word_range_raw_text(IDispatch* document, std::int64_t base,
                                              std::int64_t a, std::int64_t b);
// The same, cell-normalised (word_units of ai/word.h).
ComResult<std::u16string> word_range_text(IDispatch* document, std::int64_t base, std::int64_t a,
                                          std::int64_t b);
// UndoRecord.StartCustomRecord("Mirtel AI"): the same record when that worked;
// nothing (the record released) when it failed or there was no record.
ComPtr<IDispatch> word_start_undo_record(ComPtr<IDispatch> undo_record);

inline constexpr std::u16string_view UNDO_RECORD_NAME = u"Mirtel AI";

}  // namespace mirtel
