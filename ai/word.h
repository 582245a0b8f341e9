// Writing an answer into Word through its object model: only the stretches the
// answer changes are rewritten, inside one undo record, and the new text is
// selected afterwards. The decisions are pure and live here; the COM calls sit
// behind `WordDocument`, whose Win32 side is in the agent and whose fakes can fail
// any call.
//
// Positions: a Word position is one character position of the document; text
// positions are UTF-16 code units of the selection's cell-normalised text. They
// differ where the document holds something that shows no text (a hidden
// position, found by `word_probe_steps`). Every position is 64-bit and relative
// to the selection's start unless a comment says "document position".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace mirtel {

// A failed COM call: its HRESULT and the platform's description of it.
struct ComError {
    std::int32_t code = 0;
    std::string text;
    friend bool operator==(const ComError&, const ComError&) = default;
};
template <class T>
using ComResult = Result<T, ComError>;

// "text (0x80020009)", or the code alone when there is no text: what the log
// lines show of an error.
std::string com_error_text(const ComError& error);

// One change to make: the replacement (line feeds already turned into carriage
// returns, so they become paragraph marks) over [start, end) in text positions.
struct WordEdit {
    std::string text;
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const WordEdit&, const WordEdit&) = default;
};

// Word reports an end-of-cell mark, one position, as "\r\a": the cell-normalised
// text has the BEL alone, so that one position is one code unit.
std::string cell_normalise(std::string_view word_text);
// For comparing with the copied text: cell-normalised, then every paragraph mark
// (CR) and manual line break (VT) as a line feed; positions do not move.
std::string compare_normalise(std::string_view word_text);
// The original and the answer: CR LF and then lone CR as a line feed.
std::string normalise_line_breaks(std::string_view text);
// UTF-16 code units of cell_normalise(word_text): the unit positions count.
std::u16string word_units(std::string_view word_text);

// The edits that turn the selection's text into the answer, in text order, or
// nothing when Word's text (raw Range.Text) and the original agree on less than
// half of the trimmed original (Word's selection is not what the AI saw). A
// change where Word's text differs from the original gives no edit.
std::optional<std::vector<WordEdit>> word_edits(std::string_view word_text,
                                                std::string_view original,
                                                std::string_view new_text);

// Hidden positions, sorted ascending, relative to the selection's start.
using HiddenPositions = std::vector<std::int64_t>;

// The edit moved from text positions to Word positions, or nothing when its
// range covers a hidden position.
std::optional<WordEdit> word_edits_overlap(const WordEdit& edit,
                                           std::span<const std::int64_t> hidden);

// The document as the Word way uses it. Each call is one or a few COM calls on the
// thread that opened it; the object owns the COM apartment of that thread and
// every Word object it holds, so it is destroyed on the same thread.
class WordDocument {
  public:
    virtual ~WordDocument() = default;

    // Window.Selection's Start, End and raw Text (document positions).
    struct Selection {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::string text;
    };
    virtual ComResult<Selection> selection() = 0;
    // Window.Document, kept for the calls below.
    virtual ComResult<Done> open_document() = 0;
    // The raw Text of Document.Range(start, end), document positions.
    virtual ComResult<std::string> range_text(std::int64_t start, std::int64_t end) = 0;
    // Document.Range(start, end).Text := text (UTF-8, carriage returns as they are).
    virtual ComResult<Done> set_range_text(std::int64_t start, std::int64_t end,
                                           std::string_view text) = 0;
    // Application.UndoRecord.StartCustomRecord("Mirtel AI"): whether a record is
    // now open (false on any failure: the edits are then made without one).
    virtual bool start_undo_record() = 0;
    // EndCustomRecord of the record start_undo_record opened.
    virtual ComResult<Done> end_undo_record() = 0;
    // Selection.SetRange(start, end), document positions.
    virtual ComResult<Done> set_selection(std::int64_t start, std::int64_t end) = 0;
};

// Most hidden positions a selection may hold before the probe is not tried.
inline constexpr std::int64_t MAX_HIDDEN_POSITIONS = 64;

// The hidden positions of a selection of `span` Word positions whose text is
// `text_length` units long, starting at document position `base`, found by
// bisecting prefix lengths. Nothing (take the paste way) when more than
// MAX_HIDDEN_POSITIONS would have to be found, or when the document's answers
// cannot be true: a prefix length outside its interval's ends, more positions
// recorded than span - text_length, or more reads than
// (span - text_length + 1) * ceil(log2 span) + 1.
ComResult<std::optional<HiddenPositions>> word_probe_steps(std::int64_t span,
                                                           std::int64_t text_length,
                                                           WordDocument& document,
                                                           std::int64_t base);

// What the Word way ended with.
struct WordDone {
    bool selected = false;    // the new text is selected in Word
    std::uint32_t steps = 0;  // undo steps the change took
    friend bool operator==(const WordDone&, const WordDone&) = default;
};
// Paste instead, without a message.
struct SilentFallback {
    friend bool operator==(const SilentFallback&, const SilentFallback&) = default;
};
// Paste instead, after the line "Word: không sửa từng chữ được, dán cả đoạn ({})"
// with com_error_text of the error, which the caller writes.
struct LoggedFallback {
    ComError error;
    friend bool operator==(const LoggedFallback&, const LoggedFallback&) = default;
};
using WordWayResult = std::variant<WordDone, SilentFallback, LoggedFallback>;

// A line for standard error and the diagnostics log.
using ReportLine = std::function<void(std::string_view line)>;

// Writes the answer over the selection of an open Word window: reads the
// selection, finds the edits and the hidden positions, and applies the edits
// last to first inside one undo record, skipping (and reporting) those whose
// place no longer holds the expected text; then selects the new text. Once an
// edit is made it never falls back: a later failure is reported as
// "Word: dừng giữa chừng ({})". Nothing is written when the answer changes
// nothing: WordDone{true, 0}.
WordWayResult word_way(WordDocument& document, std::string_view original, std::string_view new_text,
                       const ReportLine& report);

}  // namespace mirtel
