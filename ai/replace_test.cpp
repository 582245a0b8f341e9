/*
 * Runs replace_selection against a fake desktop that writes its calls into one list of strings, so
 * a test can compare the exact order of document, clipboard and key actions. The fake is its own
 * clipboard, and a lent Word document adds its closing to the same list. The tests cover the paste
 * and its reselection, the refusal to paste into another window, the edit in Word and the ways
 * from Word back to the paste.
 */
#include "ai/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/word_test_kit.h"
#include "hookcore/clipboard_test_kit.h"

namespace mirtel {
namespace {

using test::FakeWordDocument;

// Writes a stroke as its key code with v for down and ^ for up: Shift+Insert becomes "160v 45v 45^
// 160^".
std::string show(std::span<const KeyStroke> keys) {
    std::string out;
    for (const KeyStroke& k : keys) {
        if (!out.empty()) out += ' ';
        out += std::to_string(k.vk) + (k.up ? "^" : "v");
    }
    return out;
}

// Hands a test-owned document to the code under test and notes when it is let go.
class LentDocument : public WordDocument {
  public:
    // Keeps references only, so the document and the event list must outlive this object.
    LentDocument(FakeWordDocument& doc, std::vector<std::string>& events)
        : doc_(doc), events_(events) {}
    // The code under test owns this wrapper, so the event marks the moment it drops the document,
    // while the test's own document lives on for its final checks.
    ~LentDocument() override { events_.push_back("word closed"); }
    ComResult<Selection> selection() override { return doc_.selection(); }
    ComResult<Done> open_document() override { return doc_.open_document(); }
    ComResult<std::string> range_text(std::int64_t a, std::int64_t b) override {
        return doc_.range_text(a, b);
    }
    ComResult<Done> set_range_text(std::int64_t a, std::int64_t b, std::string_view t) override {
        return doc_.set_range_text(a, b, t);
    }
    bool start_undo_record() override { return doc_.start_undo_record(); }
    ComResult<Done> end_undo_record() override { return doc_.end_undo_record(); }
    ComResult<Done> set_selection(std::int64_t a, std::int64_t b) override {
        return doc_.set_selection(a, b);
    }

  private:
    FakeWordDocument& doc_;
    std::vector<std::string>& events_;
};

constexpr WindowId TARGET = 0x1234;
// The code is 0x80004005 as a signed 32-bit value, which is how the expected log lines show it: E
// (0x80004005).
const ComError E_FAILED{.code = -2147467259, .text = "E"};

// Clipboard and desktop in one object, so that lock, snapshot and restore fall into the same
// sequence as the keys. Looking up the image name leaves no event; opening Word and asking for the
// front window do.
class FakeReplaceDesk : public ReplaceDesk, public UnexpectedClipboard {
  public:
    std::string image = "notepad.exe";
    bool in_front = true;
    // Filled by default, so a snapshot succeeds and a restore is expected; a test empties it to
    // stand for a clipboard that cannot be read.
    std::optional<ClipboardSnapshot> board =
        ClipboardSnapshot{.entries = {{.format = 13, .bytes = {'o', 0, 'l', 0, 'd', 0}}}};
    // What opening Word gives; by default there is no Word document window.
    std::function<ComResult<std::unique_ptr<WordDocument>>()> open = [] {
        // A successful result that holds a null pointer, which is not an error: the code goes on
        // to paste and logs nothing.
        return ComResult<std::unique_ptr<WordDocument>>(nullptr);
    };
    std::vector<std::string> events;
    // The raw strokes of each send_keys call, one entry per call, for tests that count or index
    // them.
    std::vector<std::vector<KeyStroke>> sent;

    // Makes a new wrapper at each opening. The lambda keeps `this` and a reference to the
    // document, so neither may go away before the last call.
    void lend(FakeWordDocument& doc) {
        open = [this, &doc] {
            return ComResult<std::unique_ptr<WordDocument>>(
                std::make_unique<LentDocument>(doc, events));
        };
    }

    std::string process_image_name(WindowId window) override {
        EXPECT_EQ(window, TARGET);
        return image;
    }
    ComResult<std::unique_ptr<WordDocument>> open_word_document(WindowId window) override {
        EXPECT_EQ(window, TARGET);
        events.push_back("open word");
        return open();
    }
    bool target_in_front(WindowId window) override {
        EXPECT_EQ(window, TARGET);
        events.push_back("front?");
        return in_front;
    }
    Clipboard& clipboard() override { return *this; }
    void lock() override { events.push_back("lock"); }
    void unlock() override { events.push_back("unlock"); }
    void release_modifiers() override { events.push_back("release"); }
    std::optional<ClipboardSnapshot> snapshot() override {
        events.push_back("snapshot");
        return board;
    }
    void restore(const ClipboardSnapshot& snapshot) override {
        // What comes back has to be what the snapshot handed out.
        EXPECT_EQ(snapshot, board);
        events.push_back("restore");
    }
    bool set_text(std::string_view text) override {
        events.push_back("set " + std::string(text));
        return true;
    }
    void send_keys(std::span<const KeyStroke> keys) override {
        sent.emplace_back(keys.begin(), keys.end());
        events.push_back("keys " + show(keys));
    }
    void post_hook_reset() override { events.push_back("reset"); }
    void sleep(Millis duration) override {
        events.push_back("sleep " + std::to_string(duration.count()));
    }
    void report(std::string_view line) override { events.push_back("log " + std::string(line)); }

    bool pasted() const {
        for (const std::string& e : events) {
            if (e.rfind("keys", 0) == 0 || e.rfind("set", 0) == 0) return true;
        }
        return false;
    }
};

TEST(PasteWay, PastesAndSelectsUnderTheClipboardLock) {
    FakeReplaceDesk desk;
    // Five Left presses for "ab\r\ncd": two letters, one step for the CR LF pair, two letters. The
    // restore stands after the sleep and before the reselection, and the unlock comes last.
    EXPECT_EQ(replace_selection(TARGET, "old", "ab\r\ncd", desk),
              (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}));
    EXPECT_EQ(desk.events,
              (std::vector<std::string>{"lock", "front?", "release", "snapshot", "set ab\r\ncd",
                                        "keys 160v 45v 45^ 160^", "reset", "sleep 300", "restore",
                                        "keys 160v 37v 37^ 37v 37^ 37v 37^ 37v 37^ 37v 37^ 160^",
                                        "unlock"}));
}

// The number of Left presses follows what the caret passes over, not bytes or code points: the
// family row has five code points and takes one press. The last two rows stand on both sides of
// the limit, 5000 being selected and 5001 not.
TEST(PasteWay, SelectsOneLeftPerCaretStep) {
    struct Row {
        std::string text;
        std::size_t lefts;
    };
    const Row rows[] = {
        {"", 0},
        {"ab\r\ncd", 5},
        {"e\u0301", 1},                                     // a combining mark
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // a ZWJ family
        {"\U0001F1FB\U0001F1F3", 1},                        // a flag pair
        {"\u2764\uFE0F", 1},                                // a variation selector
        {std::string(5000, 'x'), 5000},
        {std::string(5001, 'x'), 0},
    };
    for (const Row& row : rows) {
        FakeReplaceDesk desk;
        const ReplaceOutcome outcome = replace_selection(TARGET, "old", row.text, desk);
        EXPECT_EQ(outcome.selected, row.lefts > 0) << row.text.size();
        // The paste counts as one undo step whether or not a reselection follows.
        EXPECT_EQ(outcome.steps, 1u);
        // The paste is always the first call; the second exists only when there is something to
        // select. An ASSERT, because the lines below index into the list.
        ASSERT_EQ(desk.sent.size(), row.lefts > 0 ? 2u : 1u) << row.text.size();
        EXPECT_EQ(show(desk.sent[0]), "160v 45v 45^ 160^");
        // Without a reselection there is no sent[1] to look at.
        if (row.lefts == 0) continue;
        const std::vector<KeyStroke>& keys = desk.sent[1];
        // One down and one up per press, plus Shift down and Shift up: 5 presses make 12 strokes,
        // 5000 make 10002.
        ASSERT_EQ(keys.size(), 2 * row.lefts + 2);
        EXPECT_EQ(show({keys.data(), 1}), "160v");
        EXPECT_EQ(show({keys.data() + keys.size() - 1, 1}), "160^");
        for (std::size_t i = 0; i < row.lefts; ++i) {
            // Pair i starts at index 1 + 2 * i, after the Shift that opens the list: for 5 presses
            // at 1, 3, 5, 7 and 9, with the Shift release at 11.
            ASSERT_EQ(show({keys.data() + 1 + 2 * i, 2}), "37v 37^") << i;
        }
    }
}

TEST(PasteWay, AnotherWindowInFrontGetsNothing) {
    FakeReplaceDesk desk;
    desk.in_front = false;
    EXPECT_EQ(replace_selection(TARGET, "old", "mới", desk),
              (ReplaceOutcome{.selected = false, .steps = 0, .window_changed = true}));
    // Setting the text is all that happens under the lock. There is no snapshot and no restore,
    // since the answer is meant to stay on the clipboard.
    EXPECT_EQ(desk.events, (std::vector<std::string>{"lock", "front?", "set mới", "unlock"}));
}

TEST(PasteWay, UnreadableClipboardIsNotRestored) {
    FakeReplaceDesk desk;
    // The snapshot now gives nothing. The paste, the wait and the reselection must go on as
    // before, with only the restore left out.
    desk.board.reset();
    EXPECT_TRUE(replace_selection(TARGET, "old", "mới", desk).selected);
    EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "restore"), 0);
    EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "sleep 300"), 1);
}

TEST(ReplaceSelection, OutsideWordNoDocumentIsOpened) {
    FakeReplaceDesk desk;
    // Begins with Word's image name without being equal to it, so a comparison by prefix would
    // fail here.
    desk.image = "winword.exe.bak";
    replace_selection(TARGET, "old", "mới", desk);
    EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "open word"), 0);
}

TEST(ReplaceSelection, WordIsEditedWithoutPasting) {
    FakeWordDocument doc("Tôi đi học.", 0, 11);
    FakeReplaceDesk desk;
    desk.image = "winword.exe";
    desk.lend(doc);
    EXPECT_EQ(replace_selection(TARGET, "Tôi đi học.", "Tôi đi chơi.", desk),
              (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}));
    // No lock and no keys: the clipboard is not touched when the edit in Word succeeds.
    EXPECT_EQ(desk.events, (std::vector<std::string>{"open word", "word closed"}));
    EXPECT_EQ(doc.text(), "Tôi đi chơi.");
    // Positions count characters, not UTF-8 bytes: the old sentence has 11 and the new one 12, so
    // the selection grows with the text.
    EXPECT_EQ(doc.selected(), (std::pair<std::int64_t, std::int64_t>{0, 12}));
}

TEST(ReplaceSelection, WordStoppedMidwayIsReportedAndNotPasted) {
    FakeWordDocument doc("một hai ba", 0, 10);
    // Two separate words differ, so the edit needs more than one write, and the second is made to
    // fail after the first has changed the document.
    doc.fail("write", 2);
    FakeReplaceDesk desk;
    desk.image = "winword.exe";
    desk.lend(doc);
    EXPECT_EQ(replace_selection(TARGET, "một hai ba", "MỘT hai BA", desk),
              (ReplaceOutcome{.selected = false, .steps = 1, .window_changed = false}));
    // This log line comes before the closing because it is reported while the document is still
    // open. The fallback message of the next test comes after it.
    EXPECT_EQ(desk.events,
              (std::vector<std::string>{"open word", "log Word: dừng giữa chừng (E (0x80004005))",
                                        "word closed"}));
}

TEST(ReplaceSelection, WordFallbacksPasteAfterTheDocumentIsClosed) {
    const std::string logged = "log Word: không sửa từng chữ được, dán cả đoạn (E (0x80004005))";
    struct Row {
        const char* name;
        std::function<void(FakeReplaceDesk&, FakeWordDocument&)> setup;
        // What must be recorded before the clipboard lock. "word closed" appears only in the rows
        // that lend a document, and always ahead of the log line and the paste.
        std::vector<std::string> before_paste;
    };
    const Row rows[] = {
        {"no Word document window", [](FakeReplaceDesk&, FakeWordDocument&) {}, {"open word"}},
        {"the object model refuses",
         [](FakeReplaceDesk& desk, FakeWordDocument&) {
             desk.open = [] { return ComResult<std::unique_ptr<WordDocument>>(fail(E_FAILED)); };
         },
         {"open word", logged}},
        {"the document cannot be had",
         [](FakeReplaceDesk& desk, FakeWordDocument& doc) {
             desk.lend(doc);
             doc.fail("document", 1);
         },
         {"open word", "word closed", logged}},
        {"Word holds another text",
         [](FakeReplaceDesk& desk, FakeWordDocument& doc) {
             desk.lend(doc);
             // The selection no longer matches the original, so Word is left alone and the paste
             // follows without a log line.
             doc.selection_text = "một đoạn khác hẳn";
         },
         {"open word", "word closed"}},
    };
    for (const Row& row : rows) {
        FakeWordDocument doc("ab cd", 0, 5);
        FakeReplaceDesk desk;
        desk.image = "winword.exe";
        row.setup(desk, doc);
        EXPECT_EQ(replace_selection(TARGET, "ab cd", "AB cd", desk),
                  (ReplaceOutcome{.selected = true, .steps = 1, .window_changed = false}))
            << row.name;
        std::vector<std::string> expected = row.before_paste;
        for (const char* e : {"lock", "front?", "release", "snapshot", "set AB cd"}) {
            expected.emplace_back(e);
        }
        // Compares only the beginning of the record, up to the text being set; the rest of the
        // paste has its own test. The min keeps a record that is too short from being padded with
        // empty strings.
        desk.events.resize(std::min(desk.events.size(), expected.size()));
        EXPECT_EQ(desk.events, expected) << row.name;
        // A fallback must have written nothing in Word, or the paste would come on top of a
        // partial edit.
        EXPECT_EQ(doc.text(), "ab cd") << row.name;
    }
}

TEST(ReplaceSelection, WordFallbackIntoAnotherWindowLeavesTheClipboard) {
    FakeReplaceDesk desk;
    desk.image = "winword.exe";
    desk.in_front = false;
    EXPECT_EQ(replace_selection(TARGET, "ab", "AB", desk),
              (ReplaceOutcome{.selected = false, .steps = 0, .window_changed = true}));
    // Falling back from Word does not get round the foreground check: no key is sent, neither for
    // the paste nor for the reselection.
    EXPECT_EQ(desk.sent.size(), 0u);
}

}  // namespace
}  // namespace mirtel
