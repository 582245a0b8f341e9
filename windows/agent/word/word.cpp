/*
 * Finds the Word document window below a target window and drives the automation object it hands
 * out through late-bound IDispatch calls. open_word_document wraps that object in a
 * ComWordDocument, whose methods fetch further objects from it and keep them for later calls.
 * range_text and set_range_text work on the object open_document stored, and end_undo_record ends
 * the record start_undo_record began. COM errors are passed to the caller, except in
 * start_undo_record, which reduces them to false.
 */
#include "agent/word/word.h"

#include <oleacc.h>

#include <utility>

#include "core/unicode.h"

namespace mirtel {

namespace {

// Keeps only whether the call worked: the returned value is dropped, the error passed on
// unchanged.
ComResult<Done> done_or(ComResult<Variant> call) {
    if (!call) return fail(std::move(call).error());
    return Done{};
}

}  // namespace

BOOL CALLBACK find_word_document(HWND window, LPARAM found) {
    // Longer names do not fit and so never equal "_WwG".
    wchar_t name[16] = {};
    if (GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"_WwG") {
        *reinterpret_cast<HWND*>(found) = window;
        // FALSE ends the enumeration, so a later match cannot overwrite the first one.
        return FALSE;
    }
    return TRUE;
}

ComWordDocument::ComWordDocument(std::unique_ptr<ComApartment> apartment, ComPtr<IDispatch> window)
    : apartment_(std::move(apartment)), window_(std::move(window)) {}

// The objects obtained from the Window go before the Window itself; the apartment ends only after
// this body, when the members are destroyed.
ComWordDocument::~ComWordDocument() {
    undo_record_.Reset();
    document_.Reset();
    selection_.Reset();
    window_.Reset();
}

ComResult<WordDocument::Selection> ComWordDocument::selection() {
    ComResult<ComPtr<IDispatch>> sel = dispatch_get_object(window_.Get(), u"Selection");
    if (!sel) return fail(std::move(sel).error());
    // Stored before the properties are read, so set_selection can reuse the object even if a read
    // below fails.
    selection_ = *sel;
    ComResult<std::int32_t> start = dispatch_get_int(selection_.Get(), u"Start");
    if (!start) return fail(std::move(start).error());
    ComResult<std::int32_t> end = dispatch_get_int(selection_.Get(), u"End");
    if (!end) return fail(std::move(end).error());
    ComResult<Variant> text = dispatch_call(selection_.Get(), u"Text", DISPATCH_PROPERTYGET);
    if (!text) return fail(std::move(text).error());
    ComResult<std::u16string> units = variant_text(*text);
    if (!units) return fail(std::move(units).error());
    // start and end are Word's positions, while text is UTF-8: "é" takes two bytes there, so byte
    // offsets in text are not positions.
    return Selection{.start = *start, .end = *end, .text = utf16_to_utf8_lossy(*units)};
}

ComResult<Done> ComWordDocument::open_document() {
    ComResult<ComPtr<IDispatch>> document = dispatch_get_object(window_.Get(), u"Document");
    if (!document) return fail(std::move(document).error());
    document_ = *document;
    return Done{};
}

ComResult<std::string> ComWordDocument::range_text(std::int64_t start, std::int64_t end) {
    // With base 0, start and end are absolute document positions.
    ComResult<std::u16string> units = word_range_raw_text(document_.Get(), 0, start, end);
    if (!units) return fail(std::move(units).error());
    return utf16_to_utf8_lossy(*units);
}

ComResult<Done> ComWordDocument::set_range_text(std::int64_t start, std::int64_t end,
                                                std::string_view text) {
    ComResult<ComPtr<IDispatch>> range = word_get_range(document_.Get(), 0, start, end);
    if (!range) return fail(std::move(range).error());
    // The range is moved in, so no reference to it stays here, whether the put works or fails.
    Status<ComError> set = word_set_text(std::move(range).value(), utf8_to_utf16(text));
    if (!set) return fail(std::move(set).error());
    return Done{};
}

// Goes from the Window to the Application to its undo record and keeps only the started record.
// The member is emptied first, so a false return leaves no earlier record behind.
bool ComWordDocument::start_undo_record() {
    undo_record_.Reset();
    ComResult<ComPtr<IDispatch>> application = dispatch_get_object(window_.Get(), u"Application");
    if (!application) return false;
    ComResult<ComPtr<IDispatch>> record = word_get_undo_record(std::move(application).value());
    if (!record) return false;
    undo_record_ = word_start_undo_record(std::move(record).value());
    return static_cast<bool>(undo_record_);
}

ComResult<Done> ComWordDocument::end_undo_record() {
    // Released whatever the call gave: the record is not ended twice.
    const ComPtr<IDispatch> record = std::exchange(undo_record_, nullptr);
    return done_or(dispatch_call(record.Get(), u"EndCustomRecord", DISPATCH_METHOD));
}

ComResult<Done> ComWordDocument::set_selection(std::int64_t start, std::int64_t end) {
    if (!selection_) {
        ComResult<ComPtr<IDispatch>> sel = dispatch_get_object(window_.Get(), u"Selection");
        if (!sel) return fail(std::move(sel).error());
        selection_ = *sel;
    }
    // Both positions are narrowed before the call, so one that does not fit 32 bits fails here and
    // leaves the selection alone.
    ComResult<std::int32_t> a = word_position(0, start);
    if (!a) return fail(std::move(a).error());
    ComResult<std::int32_t> b = word_position(0, end);
    if (!b) return fail(std::move(b).error());
    std::vector<Variant> args;
    args.push_back(Variant::int32(*a));
    args.push_back(Variant::int32(*b));
    return done_or(dispatch_call(selection_.Get(), u"SetRange", DISPATCH_METHOD, std::move(args)));
}

ComResult<std::unique_ptr<WordDocument>> open_word_document(HWND target) {
    // The apartment comes first: the accessibility call already unmarshals a proxy.
    auto apartment = std::make_unique<ComApartment>();
    // Null doubles as "not found": the callback writes only on a match.
    HWND document_window = nullptr;
    EnumChildWindows(target, find_word_document, reinterpret_cast<LPARAM>(&document_window));
    if (document_window == nullptr) return std::unique_ptr<WordDocument>{};
    // Declared after the apartment, so on the early returns below it is released before the
    // apartment ends.
    ComPtr<IDispatch> window;
    const HRESULT hr = AccessibleObjectFromWindow(
        document_window, static_cast<DWORD>(OBJID_NATIVEOM), IID_IDispatch,
        reinterpret_cast<void**>(window.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return fail(com_error(hr));
    if (!window) return std::unique_ptr<WordDocument>{};
    return std::unique_ptr<WordDocument>(
        std::make_unique<ComWordDocument>(std::move(apartment), std::move(window)));
}

}  // namespace mirtel
