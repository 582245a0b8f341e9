/*
 * Imitates a small part of Word's object model with IDispatch objects over one shared Document. A
 * caller starts at the Window object, turns member names into IDs and uses Invoke to reach the
 * other objects. Once its arguments are accepted, a call passes through Document::call, which
 * counts it, records it and decides whether it fails, and only then is the document read or
 * changed. Edits and selection changes finish by running on_change. The objects keep a reference
 * to the Document, so it must outlive them.
 */
#include "testkit/fakeword/model.h"

#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "testkit/utf.h"

namespace mirtel::fakeword {

namespace {

// One class plays all these roles; the kind decides which members an object answers to.
enum class Kind { Window, Selection, Document, Range, Application, UndoRecord };

// IDs start at 1 because COM gives 0 and negative IDs meanings of their own. Kinds share them:
// Start is 4 on a Selection and on a Range.
enum class Member : DISPID {
    Selection = 1,
    Document,
    Application,
    Start,
    End,
    Text,
    SetRange,
    Range,
    UndoRecord,
    StartCustomRecord,
    EndCustomRecord,
};

struct MemberName {
    const wchar_t* name;
    Member member;
};
// A new member needs a row here, a place in has() and a case in invoke(). The size has to grow
// with it, as a row left unfilled would have a null name for the lookup to compare.
constexpr std::array<MemberName, 11> MEMBER_NAMES{{
    {L"Selection", Member::Selection},
    {L"Document", Member::Document},
    {L"Application", Member::Application},
    {L"Start", Member::Start},
    {L"End", Member::End},
    {L"Text", Member::Text},
    {L"SetRange", Member::SetRange},
    {L"Range", Member::Range},
    {L"UndoRecord", Member::UndoRecord},
    {L"StartCustomRecord", Member::StartCustomRecord},
    {L"EndCustomRecord", Member::EndCustomRecord},
}};

// These names begin the record lines and the keys that failures are registered under, so changing
// one changes what tests must write.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Window:
            return "Window";
        case Kind::Selection:
            return "Selection";
        case Kind::Document:
            return "Document";
        case Kind::Range:
            return "Range";
        case Kind::Application:
            return "Application";
        case Kind::UndoRecord:
            return "UndoRecord";
    }
    return "?";
}

// What a failing Word call leaves for its caller to read with GetErrorInfo.
void set_error_description(const std::wstring& text) {
    ICreateErrorInfo* create = nullptr;
    // Without a description the call still fails with its error code, so trouble here is not
    // reported.
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // COM keeps a reference of its own for the current thread, so both local references are
        // given up.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// The document's size is itself a valid position, the one after the last unit: with 13 units, -5
// becomes 0 and 20 becomes 13.
long clamp_position(long p, const Document& doc) { return std::clamp(p, 0L, doc.size()); }

class Object final : public IDispatch {
  public:
    // Only a Range uses the two numbers, as its start and end; the other kinds leave them at 0.
    Object(Document& doc, Kind kind, long a = 0, long b = 0)
        : doc_(doc), kind_(kind), a_(a), b_(b) {
        // Goes back down in the destructor, so a count above zero shows that a caller still holds
        // references.
        ++doc_.live_objects;
    }
    ~Object() { --doc_.live_objects; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // Both interfaces get the same pointer, which keeps the object's COM identity: callers
        // compare IUnknown pointers to tell objects apart.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        // A count of zero says there is no type information, so callers have to look names up
        // through GetIDsOfNames.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        // Just one name per lookup is taken; further ones would be argument names, which this
        // model does not have.
        if (names == nullptr || ids == nullptr || count != 1) return E_INVALIDARG;
        for (const MemberName& m : MEMBER_NAMES) {
            // Case is ignored, as is usual for IDispatch names, but the member must belong to this
            // kind: "text" is found on a Range and not on a Window.
            if (_wcsicmp(m.name, names[0]) == 0 && has(m.member)) {
                ids[0] = static_cast<DISPID>(m.member);
                return S_OK;
            }
        }
        // Only failed lookups are recorded, as in "Window.GetIDsOfNames Text". The returned flag
        // is dropped because the lookup fails either way.
        doc_.call(std::string(kind_name(kind_)) + ".GetIDsOfNames", " " + utf8(names[0]));
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (params == nullptr) return E_INVALIDARG;
        const auto member = static_cast<Member>(id);
        // The ID is whatever number the caller sent. This turns away unknown numbers and members
        // of other kinds, such as 7, SetRange, sent to a Range.
        if (!has(member)) return DISP_E_MEMBERNOTFOUND;
        // The caller's variant may hold leftover memory, so it is set to empty without freeing
        // anything. It stays empty for methods with no result and for most failures.
        if (result != nullptr) VariantInit(result);
        return invoke(member, flags, *params, result);
    }

  private:
    bool has(Member m) const {
        switch (kind_) {
            case Kind::Window:
                return m == Member::Selection || m == Member::Document || m == Member::Application;
            case Kind::Selection:
                return m == Member::Start || m == Member::End || m == Member::Text ||
                       m == Member::SetRange;
            case Kind::Document:
                return m == Member::Range;
            case Kind::Range:
                return m == Member::Text || m == Member::Start || m == Member::End;
            case Kind::Application:
                return m == Member::UndoRecord;
            case Kind::UndoRecord:
                return m == Member::StartCustomRecord || m == Member::EndCustomRecord;
        }
        return false;
    }

    // Plain gets and method calls carry no named argument; a put carries exactly
    // DISPID_PROPERTYPUT.
    static bool plain(const DISPPARAMS& p) { return p.cNamedArgs == 0; }
    // A bit test, since late-bound callers often set the get and method flags together. A put, in
    // contrast, must carry its flag alone.
    static bool is_get(WORD flags) { return (flags & DISPATCH_PROPERTYGET) != 0; }
    static bool is_method(WORD flags) { return (flags & DISPATCH_METHOD) != 0; }
    static bool is_put(WORD flags, const DISPPARAMS& p) {
        return flags == DISPATCH_PROPERTYPUT && p.cNamedArgs == 1 &&
               p.rgdispidNamedArgs != nullptr && p.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT &&
               p.cArgs == 1;
    }
    // The i-th argument in natural order (DISPPARAMS holds them last first).
    static const VARIANT& arg(const DISPPARAMS& p, UINT i) { return p.rgvarg[p.cArgs - 1 - i]; }
    // Wants exactly n arguments, each a plain VT_I4. Nothing is converted, so a VT_I2 or a
    // by-reference number is refused.
    static bool ints(const DISPPARAMS& p, UINT n) {
        if (p.cArgs != n || (n > 0 && p.rgvarg == nullptr)) return false;
        for (UINT i = 0; i < n; ++i) {
            if (V_VT(&p.rgvarg[i]) != VT_I4) return false;
        }
        return true;
    }
    static bool one_text(const DISPPARAMS& p) {
        return p.cArgs == 1 && p.rgvarg != nullptr && V_VT(&p.rgvarg[0]) == VT_BSTR;
    }
    static std::wstring bstr_text(const VARIANT& v) {
        // A null BSTR counts as an empty string. Taking the length from SysStringLen keeps NULs
        // inside the text.
        const BSTR s = V_BSTR(&v);
        return s == nullptr ? std::wstring() : std::wstring(s, SysStringLen(s));
    }

    std::string name(const char* member) const {
        return std::string(kind_name(kind_)) + "." + member;
    }
    static std::string numbers(long a, long b) {
        return " " + std::to_string(a) + " " + std::to_string(b);
    }

    // Takes over the caller's reference: the variant's receiver releases it, so no AddRef is
    // needed here.
    static HRESULT put_object(VARIANT* result, IDispatch* object) {
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object;
        return S_OK;
    }
    static HRESULT put_long(VARIANT* result, long value) {
        V_VT(result) = VT_I4;
        V_I4(result) = value;
        return S_OK;
    }
    static HRESULT put_text(VARIANT* result, const std::wstring& text) {
        const BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // The type is set only once there is a string, so running out of memory leaves the result
        // empty.
        if (s == nullptr) return E_OUTOFMEMORY;
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = s;
        return S_OK;
    }

    // A property get of this member: no argument, a place for the result.
    HRESULT get(const char* member, WORD flags, const DISPPARAMS& p, VARIANT* result,
                const std::string& details = {}) {
        // These checks come before doc_.call, so a malformed request is neither recorded nor
        // counted towards a failure set for the n-th call.
        if (!is_get(flags) || !plain(p) || p.cArgs != 0) return DISP_E_MEMBERNOTFOUND;
        if (result == nullptr) return E_INVALIDARG;
        return doc_.call(name(member), details) ? FAKE_FAILURE : S_OK;
    }

    // A property that gives a new object of `kind` over the same document.
    HRESULT get_object(const char* member, Kind kind, WORD flags, const DISPPARAMS& p,
                       VARIANT* result) {
        // The new object is made only after the call has succeeded, so a failing one leaves
        // nothing to release.
        if (const HRESULT hr = get(member, flags, p, result); hr != S_OK) return hr;
        return put_object(result, new Object(doc_, kind));
    }

    // The cases follow one order: check the form of the request, let Document::call record it,
    // then act. A call told to fail therefore appears in the record but leaves the document as it
    // was.
    HRESULT invoke(Member member, WORD flags, const DISPPARAMS& p, VARIANT* result) {
        HRESULT hr = S_OK;
        switch (member) {
            case Member::Selection:
                return get_object("Selection", Kind::Selection, flags, p, result);
            case Member::Document:
                return get_object("Document", Kind::Document, flags, p, result);
            case Member::Application:
                return get_object("Application", Kind::Application, flags, p, result);
            case Member::UndoRecord:
                return get_object("UndoRecord", Kind::UndoRecord, flags, p, result);
            case Member::Start:
                if ((hr = get("Start", flags, p, result)) != S_OK) return hr;
                // A Selection shows the document's current selection, while a Range answers with
                // the positions it holds itself.
                return put_long(result, kind_ == Kind::Selection ? doc_.sel_start : a_);
            case Member::End:
                if ((hr = get("End", flags, p, result)) != S_OK) return hr;
                return put_long(result, kind_ == Kind::Selection ? doc_.sel_end : b_);
            case Member::Text:
                // Only a Range can be written. A put on a Selection goes on to get(), which
                // refuses it because the get flag is missing.
                if (kind_ == Kind::Range && is_put(flags, p)) {
                    if (V_VT(&p.rgvarg[0]) != VT_BSTR) return DISP_E_TYPEMISMATCH;
                    const std::wstring text = bstr_text(p.rgvarg[0]);
                    // Writing and reading a Range have separate names, "Range.Text.put" and
                    // "Range.Text.get", so a test can make one fail and not the other.
                    if (doc_.call("Range.Text.put", numbers(a_, b_) + " " + quoted(text)))
                        return FAKE_FAILURE;
                    doc_.put(a_, b_, text);
                    // The range then spans the new text: 4 to 8 overwritten with "xin" becomes 4
                    // to 7. Other Range objects keep their numbers.
                    b_ = a_ + static_cast<long>(text.size());
                    return S_OK;
                }
                if (kind_ == Kind::Selection) {
                    if ((hr = get("Text", flags, p, result)) != S_OK) return hr;
                    return put_text(result, doc_.text(doc_.sel_start, doc_.sel_end));
                }
                if ((hr = get("Text.get", flags, p, result, numbers(a_, b_))) != S_OK) return hr;
                return put_text(result, doc_.text(a_, b_));
            case Member::SetRange: {
                if (!is_method(flags) || !plain(p)) return DISP_E_MEMBERNOTFOUND;
                if (!ints(p, 2)) return DISP_E_TYPEMISMATCH;
                const long a = V_I4(&arg(p, 0));
                const long b = V_I4(&arg(p, 1));
                // The record keeps the numbers as the caller sent them, before they are clamped.
                if (doc_.call("Selection.SetRange", numbers(a, b))) return FAKE_FAILURE;
                doc_.sel_start = clamp_position(a, doc_);
                // The end never falls below the start: in a document of 13 units, 10 and 99 give
                // 10 to 13, and 5 and 2 give 5 to 5.
                doc_.sel_end = std::max(doc_.sel_start, clamp_position(b, doc_));
                if (doc_.on_change) doc_.on_change();
                return S_OK;
            }
            case Member::Range: {
                if (!is_method(flags) || !plain(p)) return DISP_E_MEMBERNOTFOUND;
                if (!ints(p, 2)) return DISP_E_TYPEMISMATCH;
                if (result == nullptr) return E_INVALIDARG;
                const long a = V_I4(&arg(p, 0));
                const long b = V_I4(&arg(p, 1));
                if (doc_.call("Document.Range", numbers(a, b))) return FAKE_FAILURE;
                // Clamped against the size at this moment. The document may shrink later, so
                // reading and writing through the range clamp again.
                const long ca = clamp_position(a, doc_);
                return put_object(result, new Object(doc_, Kind::Range, ca,
                                                     std::max(ca, clamp_position(b, doc_))));
            }
            case Member::StartCustomRecord:
                if (!is_method(flags) || !plain(p)) return DISP_E_MEMBERNOTFOUND;
                if (!one_text(p)) return DISP_E_TYPEMISMATCH;
                // Undo records are only noted in the call record; nothing is grouped, and starts
                // and ends are not paired up.
                return doc_.call("UndoRecord.StartCustomRecord",
                                 " " + quoted(bstr_text(p.rgvarg[0])))
                           ? FAKE_FAILURE
                           : S_OK;
            case Member::EndCustomRecord:
                if (!is_method(flags) || !plain(p)) return DISP_E_MEMBERNOTFOUND;
                if (p.cArgs != 0) return DISP_E_BADPARAMCOUNT;
                return doc_.call("UndoRecord.EndCustomRecord", {}) ? FAKE_FAILURE : S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    Document& doc_;
    Kind kind_;
    long a_;
    long b_;
    ULONG refs_ = 1;
};

}  // namespace

// Each markup character becomes one position, whatever text it stands for: a cell mark holds two
// characters and a hidden one holds none. So "a", a cell mark and "b" make 3 positions but 4
// characters of text. The selection counts positions and is stored as given.
Document Document::from_markup(std::wstring_view markup, long sel_start, long sel_end) {
    Document doc;
    for (const wchar_t c : markup) {
        if (c == CELL_MARK_MARKUP) {
            doc.positions.emplace_back(L"\r\a");
        } else if (c == HIDDEN_MARKUP) {
            doc.positions.emplace_back();
        } else {
            doc.positions.emplace_back(1, c);
        }
    }
    doc.sel_start = sel_start;
    doc.sel_end = sel_end;
    return doc;
}

std::wstring Document::markup() const {
    std::wstring out;
    for (const std::wstring& p : positions) {
        if (p.empty()) {
            out += HIDDEN_MARKUP;
        } else if (p == L"\r\a") {
            out += CELL_MARK_MARKUP;
        } else {
            out += p;
        }
    }
    return out;
}

// Counts in positions, so the length of the result can differ from b - a: "a", a hidden position
// and "b" read from 0 to 3 give "ab". Reversed bounds give an empty string.
std::wstring Document::text(long a, long b) const {
    a = clamp_position(a, *this);
    b = std::max(a, clamp_position(b, *this));
    std::wstring out;
    for (long i = a; i < b; ++i) out += positions[static_cast<std::size_t>(i)];
    return out;
}

void Document::put(long a, long b, std::wstring_view text) {
    a = clamp_position(a, *this);
    b = std::max(a, clamp_position(b, *this));
    const auto first = positions.begin() + a;
    positions.erase(first, positions.begin() + b);
    std::vector<std::wstring> units;
    for (const wchar_t c : text) units.emplace_back(1, c);
    // The place is worked out afresh because erase has made the iterator above invalid.
    positions.insert(positions.begin() + a, units.begin(), units.end());
    // Selection ends at or beyond the replaced part move with the text; those before or inside it
    // stay. With the selection at 0 to 13, putting "xin" over 4 to 8 gives a delta of -1 and a
    // selection of 0 to 12.
    const long delta = static_cast<long>(text.size()) - (b - a);
    if (sel_start >= b) sel_start += delta;
    if (sel_end >= b) sel_end += delta;
    // Comes last because the program's handler writes out both markup and selection, which have to
    // agree by then.
    if (on_change) on_change();
}

// Returns true when the call is to fail; the caller must then stop and return the failure code.
bool Document::call(std::string_view name, const std::string& details) {
    const std::string key(name);
    const int n = ++calls[key];
    const auto f = fail.find(key);
    // Counting starts at 1 for each name, and a stored 0 means every call. With "Range.Text.put#2"
    // the first put works, the second fails and the third works again.
    const bool failed = f != fail.end() && (f->second == 0 || f->second == n);
    std::string line = key + details + (failed ? " -> failed" : "");
    if (failed) set_error_description(utf16("Fake Word: " + key + " failed"));
    // The handler has to see the line before it is moved into the record below.
    if (on_record) on_record(line);
    record.push_back(std::move(line));
    return failed;
}

bool add_failure(Document& doc, std::string_view spec) {
    const std::size_t hash = spec.find('#');
    if (hash == std::string_view::npos) {
        // No number means that every call of this name fails. A later entry for the same name
        // replaces an earlier one.
        doc.fail[std::string(spec)] = 0;
        return !spec.empty();
    }
    const std::string count(spec.substr(hash + 1));
    const int n = std::atoi(count.c_str());
    // atoi gives 0 for text that is not a number, so "Name#x" is refused along with "Name#0" and
    // "#2".
    if (n <= 0 || hash == 0) return false;
    doc.fail[std::string(spec.substr(0, hash))] = n;
    return true;
}

// The caller owns the one reference the object starts with and must release it while the document
// still exists.
IDispatch* make_window(Document& doc) { return new Object(doc, Kind::Window); }

// Record lines are split at newlines when read back, so control characters in the text are spelled
// out. A carriage return becomes a backslash and an r, and backslashes and quotes are escaped too,
// which keeps the end of the text clear.
std::string quoted(std::wstring_view text) {
    static constexpr std::pair<wchar_t, std::wstring_view> kEscapes[] = {
        {L'\r', L"\\r"}, {L'\n', L"\\n"}, {L'\a', L"\\a"},
        {L'\v', L"\\v"}, {L'"', L"\\\""}, {L'\\', L"\\\\"},
    };
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                          [c](const auto& e) { return e.first == c; });
        if (escape != std::end(kEscapes)) {
            out += escape->second;
        } else {
            out += c;
        }
    }
    out += L'"';
    // Converted only at the end, as a whole, so that a character made of two UTF-16 units is not
    // split.
    return utf8(out);
}

std::string utf8(std::wstring_view text) { return testkit::utf::to_utf8(text); }

std::wstring utf16(std::string_view text) { return testkit::utf::to_utf16(text); }

}  // namespace mirtel::fakeword
