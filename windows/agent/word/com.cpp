/*
 * Calls Word's objects by name through IDispatch. The Word functions turn 64-bit positions and
 * text into Variants, dispatch_call resolves the name and invokes it, and the typed helpers take
 * an object, a number or a text out of the result. A failure at any step comes back as a ComError
 * and ends the operation there. Ownership follows the values: ComPtr, Variant and Bstr release
 * what they hold on each way out.
 */
#include "agent/word/com.h"

#include <limits>

#include "core/unicode.h"
#include "platform/process.h"

namespace mirtel {

namespace {

std::wstring wide_units(std::u16string_view units) { return {units.begin(), units.end()}; }

}  // namespace

// Adds in 64 bits and checks before narrowing: base 2147483640 with offset 7 gives the largest
// position that fits, with offset 8 the overflow error. A plain cast would wrap to a negative
// position.
ComResult<std::int32_t> word_position(std::int64_t base, std::int64_t offset) {
    const std::int64_t p = base + offset;
    if (p < std::numeric_limits<std::int32_t>::min() ||
        p > std::numeric_limits<std::int32_t>::max()) {
        return fail(com_error(DISP_E_OVERFLOW));
    }
    return static_cast<std::int32_t>(p);
}

Variant Variant::int32(std::int32_t value) {
    Variant v;
    V_VT(&v.v_) = VT_I4;
    V_I4(&v.v_) = value;
    return v;
}

// The BSTR leaves its Bstr only once the VARIANT takes it, so it has one owner at a time. Callers
// must look for VT_BSTR, as a failed allocation shows only in the type.
Variant Variant::text(std::u16string_view units) {
    Variant v;
    Bstr s(units);
    if (s.get() != nullptr) {
        V_VT(&v.v_) = VT_BSTR;
        V_BSTR(&v.v_) = s.release();
    }
    return v;
}

ComPtr<IDispatch> Variant::take_dispatch() {
    ComPtr<IDispatch> object;
    if (V_VT(&v_) == VT_DISPATCH) {
        // Attach adds no reference, so the VARIANT's own one moves over. VariantInit then forgets
        // the pointer; VariantClear would release the object just handed out.
        object.Attach(V_DISPATCH(&v_));
        VariantInit(&v_);
    }
    return object;
}

// The length is passed along, so the units need no terminating null and may contain nulls.
Bstr::Bstr(std::u16string_view units)
    : s_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()),
                           static_cast<UINT>(units.size()))) {}

std::u16string Bstr::units_of(BSTR s) {
    // A null BSTR stands for the empty string by COM convention.
    if (s == nullptr) return {};
    return {reinterpret_cast<const char16_t*>(s), SysStringLen(s)};
}

ComError com_error(HRESULT hr) {
    return ComError{.code = static_cast<std::int32_t>(hr),
                    .text = system_message(static_cast<std::uint32_t>(hr))};
}

namespace {

// The failure of a call to the object: the description the server left on this
// thread, when it left one, in place of the system's text.
ComError call_error(HRESULT hr) {
    ComError error = com_error(hr);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE, a success code, when there is nothing to fetch, hence the
    // comparison with S_OK. Fetching also clears the thread's error object.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        Bstr description;
        if (SUCCEEDED(info->GetDescription(description.out())) && !description.units().empty())
            error.text = utf16_to_utf8_lossy(description.units());
    }
    return error;
}

}  // namespace

ComResult<Variant> dispatch_call(IDispatch* object, std::u16string_view name, WORD kind,
                                 std::vector<Variant> args) {
    if (object == nullptr) return fail(com_error(E_POINTER));
    // Error info left by an earlier call must not be taken for this one's.
    SetErrorInfo(0, nullptr);
    // GetIDsOfNames takes a pointer to non-const, null-terminated text, which a string_view cannot
    // give; this copy must outlive the call.
    std::wstring member = wide_units(name);
    LPOLESTR names[] = {member.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return fail(call_error(hr));

    // Shallow copies: the Variants keep ownership and clear them on return.
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    // Range(start, end) goes out as {end, start}. The copies share their BSTRs and objects with
    // args, so they must not be cleared themselves.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
    DISPID put_id = DISPID_PROPERTYPUT;
    const bool put = (kind & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    params.rgdispidNamedArgs = put ? &put_id : nullptr;
    params.cNamedArgs = put ? 1 : 0;
    Variant result;
    // A put returns no value, so it gets no place for a result. No EXCEPINFO is asked for either:
    // the description of a failure comes from the thread's error info in call_error.
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                        put ? nullptr : result.out(), nullptr, nullptr);
    if (FAILED(hr)) return fail(call_error(hr));
    return result;
}

ComResult<ComPtr<IDispatch>> dispatch_get_object(IDispatch* object, std::u16string_view name) {
    ComResult<Variant> value = dispatch_call(object, name, DISPATCH_PROPERTYGET);
    if (!value) return fail(std::move(value).error());
    // Anything but VT_DISPATCH gives a null pointer here, so the one test covers a wrong type and
    // a null object.
    ComPtr<IDispatch> got = value->take_dispatch();
    if (!got) return fail(com_error(TYPE_E_TYPEMISMATCH));
    return got;
}

ComResult<std::int32_t> dispatch_get_int(IDispatch* object, std::u16string_view name) {
    ComResult<Variant> value = dispatch_call(object, name, DISPATCH_PROPERTYGET);
    if (!value) return fail(std::move(value).error());
    // VariantChangeType rather than propsys's VariantToInt32, which Wine lacks (a
    // call aborts the process there); for Word's VT_I4 both give the value itself.
    // It only reads its source, whatever its declaration says.
    Variant number;
    if (const HRESULT hr =
            VariantChangeType(number.out(), const_cast<VARIANT*>(&value->get()), 0, VT_I4);
        FAILED(hr))
        return fail(com_error(hr));
    return static_cast<std::int32_t>(V_I4(&number.get()));
}

ComResult<std::u16string> variant_text(const Variant& value) {
    // The common case copies the units straight out; the conversion below is for numbers and other
    // types.
    if (V_VT(&value.get()) == VT_BSTR) return Bstr::units_of(V_BSTR(&value.get()));
    Variant text;
    if (const HRESULT hr =
            VariantChangeType(text.out(), const_cast<VARIANT*>(&value.get()), 0, VT_BSTR);
        FAILED(hr)) {
        return fail(com_error(hr));
    }
    return Bstr::units_of(V_BSTR(&text.get()));
}

ComResult<ComPtr<IDispatch>> word_get_range(IDispatch* document, std::int64_t base, std::int64_t a,
                                            std::int64_t b) {
    // Both ends are checked before the call, so an end out of range costs no round trip.
    ComResult<std::int32_t> start = word_position(base, a);
    if (!start) return fail(std::move(start).error());
    ComResult<std::int32_t> end = word_position(base, b);
    if (!end) return fail(std::move(end).error());
    std::vector<Variant> args;
    args.push_back(Variant::int32(*start));
    args.push_back(Variant::int32(*end));
    // Both flags together let the server treat Range as a method or as a property with arguments.
    ComResult<Variant> value =
        dispatch_call(document, u"Range", DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
    if (!value) return fail(std::move(value).error());
    ComPtr<IDispatch> range = value->take_dispatch();
    if (!range) return fail(com_error(TYPE_E_TYPEMISMATCH));
    return range;
}

ComResult<ComPtr<IDispatch>> word_get_undo_record(ComPtr<IDispatch> application) {
    return dispatch_get_object(application.Get(), u"UndoRecord");
}

Status<ComError> word_set_text(ComPtr<IDispatch> range, std::u16string_view text) {
    Variant value = Variant::text(text);
    // Without this test a failed allocation would send an empty VARIANT to Range.Text in place of
    // the text.
    if (V_VT(&value.get()) != VT_BSTR) return fail(com_error(E_OUTOFMEMORY));
    std::vector<Variant> args;
    args.push_back(std::move(value));
    ComResult<Variant> done =
        dispatch_call(range.Get(), u"Text", DISPATCH_PROPERTYPUT, std::move(args));
    if (!done) return fail(std::move(done).error());
    return Done{};
}

ComResult<std::u16string> word_range_raw_text(IDispatch* document, std::int64_t base,
                                              std::int64_t a, std::int64_t b) {
    ComResult<ComPtr<IDispatch>> range = word_get_range(document, base, a, b);
    if (!range) return fail(std::move(range).error());
    ComResult<Variant> value = dispatch_call(range.value().Get(), u"Text", DISPATCH_PROPERTYGET);
    if (!value) return fail(std::move(value).error());
    return variant_text(*value);
}

ComResult<std::u16string> word_range_text(IDispatch* document, std::int64_t base, std::int64_t a,
                                          std::int64_t b) {
    ComResult<std::u16string> raw = word_range_raw_text(document, base, a, b);
    if (!raw) return raw;
    // The way through UTF-8 replaces unpaired surrogates. The result can differ in length from b -
    // a, so its indexes are not Word positions.
    return word_units(utf16_to_utf8_lossy(*raw));
}

// An empty result tells the caller that no record was opened, so there is none to end. Each early
// return drops the reference held by the parameter.
ComPtr<IDispatch> word_start_undo_record(ComPtr<IDispatch> undo_record) {
    if (!undo_record) return {};
    std::vector<Variant> args;
    args.push_back(Variant::text(UNDO_RECORD_NAME));
    if (V_VT(&args.back().get()) != VT_BSTR) return {};
    if (!dispatch_call(undo_record.Get(), u"StartCustomRecord", DISPATCH_METHOD, std::move(args)))
        return {};
    return undo_record;
}

}  // namespace mirtel
