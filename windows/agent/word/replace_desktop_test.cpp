// replace_selection on the desktop under Wine: Word through the fake Word's
// object model in its own process (minimal edits in one undo record, a stop
// after one edit), the paste way into an edit control, and an answer that finds
// another window in front.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/word/replace.h"
#include "agent/word/word.h"
#include "config/diag.h"
#include "testkit/clipboard_kit.h"
#include "testkit/editwin.h"
#include "testkit/fakeword/fake_word.h"

namespace mirtel {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Word's copy of a paragraph ends with CR LF; Word's own text with the paragraph
// mark.
constexpr wchar_t kParagraph[] = L"Hôm nay trời đẹp.\rNgày mai";
// The position just behind the paragraph mark: 17 characters and the mark. The last word before
// the full stop covers 13 to 16.
constexpr long kParagraphEnd = 18;
constexpr char kCopied[] = "Hôm nay trời đẹp.\r\n";

// The diagnostics log, read into the test.
class ReplaceDesktop : public testing::Test {
  protected:
    // The receiver is stored before logging is switched on, so the first line already has
    // somewhere to go.
    void SetUp() override {
        auto channel = diag::make_log_channel();
        diag::install_sender(std::move(channel.sender));
        log_.emplace(std::move(channel.receiver));
        diag::set_enabled(true);
    }
    // Logging stops before the sender is replaced; the receiver goes with the fixture, and a later
    // test must not log into its channel.
    void TearDown() override {
        diag::set_enabled(false);
        diag::install_sender(diag::LogSender{});
    }
    // Reading takes the lines off the channel, so they are gathered in lines_. A second call still
    // returns the earlier ones, which tests that look for two texts depend on.
    std::vector<std::string> log_lines() {
        while (auto line = log_->try_next()) lines_.push_back(*line);
        return lines_;
    }
    bool logged(std::string_view part) {
        const auto lines = log_lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // Keys reach the window after SendInput returns: a marker key typed after
    // them arrives last, so what came before it is all there is.
    static testing::AssertionResult keys_settled(const testkit::FakeWord& word) {
        // F9 is virtual key 120, the number awaited below.
        if (auto pressed = testkit::press_keys({"F9"}); !pressed) return pressed;
        return word.wait_for_call("WM_KEYDOWN 120");
    }
    // 45 is VK_INSERT, the key of the paste shortcut. A false result proves something only after
    // keys_settled, since the key could still be on its way.
    static bool pasted(const testkit::FakeWord& word) {
        const auto calls = word.calls();
        return std::find(calls.begin(), calls.end(), "WM_KEYDOWN 45") != calls.end();
    }

    std::optional<diag::LogReceiver> log_;
    std::vector<std::string> lines_;
};

// Drives the WordDocument methods one by one over a text with a cell mark and a hidden position,
// then compares the exact list of calls that reached the fake.
TEST_F(ReplaceDesktop, WordsDocumentAcrossProcesses) {
    testkit::FakeWord word;
    // Positions: a 0, b 1, the paragraph mark 2, c 3, d 4, the cell mark 5, the hidden one 6, é 7.
    ASSERT_TRUE(word.open(L"ab\rcd\a\xE000é", 1, 6));
    {
        auto opened = open_word_document(word.frame());
        ASSERT_TRUE(opened) << com_error_text(opened.error());
        ASSERT_NE(*opened, nullptr);
        WordDocument& doc = **opened;
        auto sel = doc.selection();
        ASSERT_TRUE(sel) << com_error_text(sel.error());
        EXPECT_EQ(sel->start, 1);
        EXPECT_EQ(sel->end, 6);
        // Five positions give six units, because the cell mark reads as CR and BEL.
        EXPECT_EQ(sel->text, "b\rcd\r\a");
        ASSERT_TRUE(doc.open_document());
        auto text = doc.range_text(3, 8);
        ASSERT_TRUE(text) << com_error_text(text.error());
        // Here the two differences cancel out: the cell mark adds a unit and the hidden position
        // gives none, so positions 3 to 8 read as five units.
        EXPECT_EQ(*text, "cd\r\aé");
        EXPECT_TRUE(doc.start_undo_record());
        // Four characters over two move all that follows by two. The cell mark goes from 5 to 7,
        // so the selection of 1 to 8 below ends just behind it.
        ASSERT_TRUE(doc.set_range_text(3, 5, "chào"));
        EXPECT_TRUE(doc.end_undo_record());
        ASSERT_TRUE(doc.set_selection(1, 8));
        // 0x80000000 is one more than the largest 32-bit position. The call fails before it
        // reaches Word, so the list below holds a single SetRange.
        auto beyond = doc.set_selection(0, 0x80000000LL);
        ASSERT_FALSE(beyond);
        EXPECT_EQ(beyond.error().code, DISP_E_OVERFLOW);
    }
    EXPECT_EQ(word.document(), L"ab\rchào\a\xE000é");
    EXPECT_EQ(word.selection(), (std::pair<long, long>{1, 8}));
    // Window.Selection and Application.UndoRecord appear once each: SetRange and EndCustomRecord
    // use the objects fetched earlier.
    EXPECT_THAT(word.object_calls(),
                ElementsAre("WM_GETOBJECT OBJID_NATIVEOM", "Window.Selection", "Selection.Start",
                            "Selection.End", "Selection.Text", "Window.Document",
                            "Document.Range 3 8", "Range.Text.get 3 8", "Window.Application",
                            "Application.UndoRecord", "UndoRecord.StartCustomRecord \"Mirtel AI\"",
                            "Document.Range 3 5", "Range.Text.put 3 5 \"chào\"",
                            "UndoRecord.EndCustomRecord", "Selection.SetRange 1 8"));
}

// Only the changed word is written. Its range is read first and then replaced, 13 to 16 by four
// letters, so the selection that began as 0 to 18 ends as 0 to 19.
TEST_F(ReplaceDesktop, OneChangedWordIsOneRangeWriteInOneUndoRecordThenSelected) {
    testkit::FakeWord word;
    ASSERT_TRUE(word.open(kParagraph, 0, kParagraphEnd));
    const ReplaceOutcome outcome =
        replace_selection(word.frame(), kCopied, "Hôm nay trời xanh.\r\n");
    EXPECT_EQ(outcome, (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}));
    EXPECT_THAT(
        word.object_calls(),
        ElementsAre("WM_GETOBJECT OBJID_NATIVEOM", "Window.Selection", "Selection.Start",
                    "Selection.End", "Selection.Text", "Window.Document", "Window.Application",
                    "Application.UndoRecord", "UndoRecord.StartCustomRecord \"Mirtel AI\"",
                    "Document.Range 13 16", "Range.Text.get 13 16", "Document.Range 13 16",
                    "Range.Text.put 13 16 \"xanh\"", "UndoRecord.EndCustomRecord",
                    "Selection.SetRange 0 19"));
    EXPECT_EQ(word.document(), L"Hôm nay trời xanh.\rNgày mai");
    EXPECT_EQ(word.selection(), (std::pair<long, long>{0, 19}));
    // The wait comes before the check, or a paste still under way would go unnoticed.
    ASSERT_TRUE(keys_settled(word));
    EXPECT_FALSE(pasted(word));
}

TEST_F(ReplaceDesktop, HiddenPositionAndCellMarkAreProbedAndStepped) {
    // "ab" hidden "cd" end of cell: five Word positions, four units of text.
    testkit::FakeWord word;
    // The selection starts at a (3) and ends behind the cell mark (9). The hidden position is 5,
    // which puts c at 7.
    ASSERT_TRUE(word.open(L"xy ab\xE000 cd\a", 3, 10));
    const ReplaceOutcome outcome = replace_selection(word.frame(), "ab cd\n", "ab ef\n");
    EXPECT_TRUE(outcome.selected);
    EXPECT_EQ(word.document(), L"xy ab\xE000 ef\a");
    const auto calls = word.object_calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("Range.Text.put"); }),
              1);
    // In the copied text "cd" starts at offset 3. Adding the selection's start gives 6, and the
    // hidden position before it makes that 7; an edit placed by plain addition would overwrite the
    // space.
    EXPECT_THAT(calls, testing::Contains("Range.Text.put 7 9 \"ef\""));
    // The new word is as long as the old one, so the end stays at 10.
    EXPECT_EQ(word.selection(), (std::pair<long, long>{3, 10}));
}

TEST_F(ReplaceDesktop, AFailureAfterOneEditStopsAndPastesNothing) {
    testkit::FakeWord word;
    // Two words differ, so two writes are needed, and the fake refuses the second.
    ASSERT_TRUE(word.open(kParagraph, 0, kParagraphEnd, {.fail = {"Range.Text.put#2"}}));
    const ReplaceOutcome outcome =
        replace_selection(word.frame(), kCopied, "Hôm qua trời xanh.\r\n");
    // One step counts the edit that went through. Writing from the back keeps the positions of the
    // words before it valid: "nay" is still at 4 to 7 after "xanh" is in.
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_FALSE(outcome.window_changed);
    // The later word first, then the failed one; the record is still closed.
    EXPECT_EQ(word.document(), L"Hôm nay trời xanh.\rNgày mai");
    const auto calls = word.object_calls();
    EXPECT_THAT(calls, testing::Contains("UndoRecord.EndCustomRecord"));
    EXPECT_THAT(calls, testing::Not(testing::Contains(HasSubstr("Selection.SetRange"))));
    EXPECT_TRUE(logged("Word: dừng giữa chừng (")) << testing::PrintToString(log_lines());
    // Pasting the whole answer over a half-edited paragraph would follow a stop with a second
    // change, so no paste key may arrive.
    ASSERT_TRUE(keys_settled(word));
    EXPECT_FALSE(pasted(word));
}

// The refusal comes before any edit, so the text is still whole and the paste way can take over.
// The log must give both the fallback and the error code.
TEST_F(ReplaceDesktop, AnObjectModelThatRefusesIsLoggedAndPasted) {
    testkit::FakeWord word;
    ASSERT_TRUE(word.open(kParagraph, 0, kParagraphEnd, {.fail = {"Window.Selection"}}));
    replace_selection(word.frame(), kCopied, "Hôm nay trời xanh.\r\n");
    EXPECT_TRUE(logged("Word: không sửa từng chữ được, dán cả đoạn ("))
        << testing::PrintToString(log_lines());
    EXPECT_TRUE(logged("0x800A1066")) << testing::PrintToString(log_lines());
    EXPECT_TRUE(word.wait_for_call("WM_KEYDOWN 45"));
    // The fake records the paste key without changing its document, so equal text shows that no
    // edit went through the object model.
    EXPECT_EQ(word.document(), kParagraph);
}

// A Word frame with no document window is no failure: the answer is pasted and nothing about Word
// is logged.
TEST_F(ReplaceDesktop, WordWithoutADocumentWindowIsPastedIntoSilently) {
    testkit::FakeWord word;
    ASSERT_TRUE(word.open(L"", 0, 0, {.fail = {}, .document_window = false}));
    const HWND edit = word.edit();
    ASSERT_NE(edit, nullptr);
    const ReplaceOutcome outcome = replace_selection(word.frame(), "x", "xin chào");
    EXPECT_EQ(outcome, (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}));
    // WM_GETTEXT: GetWindowText of another process's control gives its caption.
    EXPECT_TRUE(testkit::wait_until([&] {
        // The buffer is new on each try, so a message that times out leaves an empty text, which
        // does not match, and the wait goes on.
        wchar_t text[64] = {};
        DWORD_PTR got = 0;
        SendMessageTimeoutW(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                            5000, &got);
        return std::wstring_view(text) == L"xin chào";
    }));
    // Even the request for the object model is absent from the list.
    EXPECT_TRUE(word.object_calls().empty());
    EXPECT_FALSE(logged("Word:")) << testing::PrintToString(log_lines());
}

// The answer replaces 4 to 8 and is six units long, so its selection runs from 4 to 10. The line
// break is two units but one step of the caret, which makes five key presses enough.
TEST_F(ReplaceDesktop, PasteWaySelectsTheTextAndRestoresTheClipboard) {
    testkit::EditWindow edit;
    ASSERT_TRUE(edit.open());
    edit.set_text(L"xin chao");
    edit.select(4, 8);
    ASSERT_TRUE(testkit::put_clipboard({{CF_UNICODETEXT, testkit::unicode_text_bytes(L"giữ")}}));
    const ReplaceOutcome outcome =
        replace_selection(GetAncestor(edit.edit(), GA_ROOT), "chao", "ab\r\ncd");
    EXPECT_EQ(outcome, (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}));
    // Five Shift+Left: d, c, the line break, b, a.
    EXPECT_TRUE(edit.wait_for(L"xin ab\r\ncd", 4, 10));
    // The user's text is back once the call returns, so the answer was on the clipboard only in
    // between.
    EXPECT_EQ(
        testkit::read_clipboard({CF_UNICODETEXT}),
        (std::vector<testkit::ClipFormat>{{CF_UNICODETEXT, testkit::unicode_text_bytes(L"giữ")}}));
}

// The second window is opened last and so is the one in front when the answer arrives.
TEST_F(ReplaceDesktop, AnotherWindowInFrontGetsNothingAndTheAnswerWaitsOnTheClipboard) {
    testkit::EditWindow target;
    ASSERT_TRUE(target.open());
    target.set_text(L"xin chao");
    target.select(4, 8);
    testkit::EditWindow other;
    ASSERT_TRUE(other.open());
    other.set_text(L"khác");
    const ReplaceOutcome outcome =
        replace_selection(GetAncestor(target.edit(), GA_ROOT), "chao", "chào");
    EXPECT_EQ(outcome, (ReplaceOutcome{.selected = false, .steps = 0, .window_changed = true}));
    // Unlike after a paste, the clipboard is not put back: it is the only place where the user can
    // still get the answer.
    EXPECT_EQ(
        testkit::read_clipboard({CF_UNICODETEXT}),
        (std::vector<testkit::ClipFormat>{{CF_UNICODETEXT, testkit::unicode_text_bytes(L"chào")}}));
    // Both windows are checked, as keys sent by mistake would land in the one in front.
    EXPECT_EQ(target.text(), L"xin chao");
    EXPECT_EQ(other.text(), L"khác");
}

}  // namespace
}  // namespace mirtel
