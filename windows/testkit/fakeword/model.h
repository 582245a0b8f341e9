#pragma once
// The fake Word's object model: a small hand-written IDispatch tree over one
// document, enough for the agent's Word automation and strict about how it is
// called, so that a wrong call shows as a failure rather than passing by luck.
//
//   Window      .Selection .Document .Application          (property gets)
//   Selection   .Start .End .Text (gets)  .SetRange(a, b)  (method, two VT_I4)
//   Document    .Range(a, b)   (method or get, exactly two VT_I4) -> Range
//   Range       .Text (get, put with one VT_BSTR) .Start .End (gets)
//   Application .UndoRecord    (get)
//   UndoRecord  .StartCustomRecord(name) (method, one VT_BSTR) .EndCustomRecord()
//
// The document is a list of positions, each holding what Range.Text reports for
// it: one UTF-16 unit, "\r\a" for an end-of-cell mark, or nothing for a hidden
// position. Every call is appended to the record as one UTF-8 line, for example
//   Document.Range 3 7
//   Range.Text.put 3 7 "xin"
//   UndoRecord.StartCustomRecord "Mirtel AI"
// with " -> failed" added when a failure switch made it fail.
//
// In the markup the tests and the program exchange, U+0007 stands for an
// end-of-cell mark and U+E000 for a hidden position; every other unit is itself.
//
// Single-threaded: the objects belong to the thread that made them (an STA).
#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mirtel::fakeword {

inline constexpr wchar_t CELL_MARK_MARKUP = 0x0007;
inline constexpr wchar_t HIDDEN_MARKUP = 0xE000;
// What a call made to fail returns; it also leaves the error description
// "Fake Word: <name> failed" for GetErrorInfo.
inline constexpr HRESULT FAKE_FAILURE = static_cast<HRESULT>(0x800A1066);

struct Document {
    std::vector<std::wstring> positions;
    long sel_start = 0;
    long sel_end = 0;

    // Call name ("Range.Text.put") -> which call of that name fails: n > 0 the n-th
    // only, 0 every one.
    std::map<std::string, int> fail;
    std::map<std::string, int> calls;
    std::vector<std::string> record;
    // Told of each record line and of each change of text or selection.
    std::function<void(const std::string&)> on_record;
    std::function<void()> on_change;
    // Objects of the tree alive now (for the tests' release checks).
    int live_objects = 0;

    static Document from_markup(std::wstring_view markup, long sel_start, long sel_end);
    std::wstring markup() const;
    long size() const { return static_cast<long>(positions.size()); }
    // What Range(a, b).Text reports (a and b clamped to the document).
    std::wstring text(long a, long b) const;
    // Range(a, b).Text := text: the positions become one per unit of the text; the
    // selection's ends behind the range move with the length change.
    void put(long a, long b, std::wstring_view text);

    // Counts the call, records it and says whether it is to fail.
    bool call(std::string_view name, const std::string& details);
};

// Parses "Name" (every call fails) or "Name#n" (the n-th call fails).
bool add_failure(Document& doc, std::string_view spec);

// The root of the tree: Word's Window object, add-referenced once for the caller.
IDispatch* make_window(Document& doc);

// The text as it appears in the record: quoted, with \r, \a, \v, \n, \" and \\ escaped.
std::string quoted(std::wstring_view text);
std::string utf8(std::wstring_view text);
std::wstring utf16(std::string_view text);

}  // namespace mirtel::fakeword
