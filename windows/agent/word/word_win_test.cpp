// The COM wrappers against the fake Word's object model in this process: what
// goes over IDispatch (names, argument order and types, puts), what comes back,
// the failures, and that every object is released on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "agent/word/com.h"
#include "agent/word/word.h"
#include "testkit/fakeword/model.h"

namespace mirtel {
namespace {

using fakeword::Document;
using testing::ElementsAre;

// Gives each test a fresh fake document with its Window and Document objects. Tests check the
// calls the fake recorded and, through held(), that nothing beyond those two objects is still
// alive.
class ComWrappers : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment_.result()));
        // "ab" paragraph mark, "cd" end-of-cell mark, hidden, "é"
        doc_ = Document::from_markup(L"ab\rcd\a\xE000\x00E9", 1, 7);
        // Attach takes over the reference make_window hands out; adding a second one would keep
        // the window alive past TearDown.
        window_.Attach(fakeword::make_window(doc_));
        auto document = dispatch_get_object(window_.Get(), u"Document");
        ASSERT_TRUE(document);
        document_ = *document;
        // Fetching the Document was recorded too; clearing lets a test list its own calls from the
        // first one on.
        doc_.record.clear();
    }
    void TearDown() override {
        // Released by hand because the members would otherwise live until the fixture is
        // destroyed, after the count is checked.
        document_.Reset();
        window_.Reset();
        EXPECT_EQ(doc_.live_objects, 0) << "an object of the tree was never released";
    }
    // Window and Document held by the fixture.
    int held() const { return doc_.live_objects - 2; }

    // Declared before the pointers, so COM stays initialised until they are gone.
    ComApartment apartment_;
    Document doc_;
    ComPtr<IDispatch> window_;
    ComPtr<IDispatch> document_;
};

TEST_F(ComWrappers, RangeGoesOutInNaturalOrderWithBaseAdded) {
    // Base 2 with offsets 1 and 3 gives positions 3 and 5. IDispatch takes its arguments last to
    // first, so "3 5" in the record also shows that the wrapper reversed them.
    auto range = word_get_range(document_.Get(), 2, 1, 3);
    ASSERT_TRUE(range) << range.error().text;
    auto start = dispatch_get_int(range.value().Get(), u"Start");
    auto end = dispatch_get_int(range.value().Get(), u"End");
    ASSERT_TRUE(start) << start.error().code << " " << start.error().text;
    ASSERT_TRUE(end);
    EXPECT_EQ(*start, 3);
    EXPECT_EQ(*end, 5);
    EXPECT_THAT(doc_.record, ElementsAre("Document.Range 3 5", "Range.Start", "Range.End"));
    range.value().Reset();
    EXPECT_EQ(held(), 0);
}

TEST_F(ComWrappers, RangeTextRawAndCellNormalised) {
    // The end-of-cell mark takes one position but reads as two characters, "\r\a"; the hidden
    // character takes a position but gives no text. Positions 0 to 8 therefore still give eight
    // characters.
    auto raw = word_range_raw_text(document_.Get(), 0, 0, 8);
    ASSERT_TRUE(raw) << raw.error().text;
    EXPECT_EQ(*raw, u"ab\rcd\r\a\u00E9");
    // Base 1 turns 2 and 7 into 3 and 8. Normalising shortens the cell mark to "\a", so it is one
    // character for its one position.
    auto normalised = word_range_text(document_.Get(), 1, 2, 7);
    ASSERT_TRUE(normalised) << normalised.error().text;
    EXPECT_EQ(*normalised, u"cd\a\u00E9");
    EXPECT_THAT(doc_.record, ElementsAre("Document.Range 0 8", "Range.Text.get 0 8",
                                         "Document.Range 3 8", "Range.Text.get 3 8"));
    EXPECT_EQ(held(), 0);
}

TEST_F(ComWrappers, SetTextPutsOneBstrAndReleasesTheRange) {
    auto range = word_get_range(document_.Get(), 0, 3, 5);
    ASSERT_TRUE(range);
    // The two characters at 3 to 5 become eight, so what follows moves by six and the selection's
    // end goes from 7 to 13.
    const auto done = word_set_text(std::move(range).value(), u"xin ch\u00E0o");
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(doc_.markup(), L"ab\rxin ch\u00E0o\a\xE000\x00E9");
    EXPECT_EQ(doc_.record.back(), "Range.Text.put 3 5 \"xin chào\"");
    EXPECT_EQ(held(), 0);
    // Word moves the selection's end with the text behind it.
    EXPECT_EQ(doc_.sel_end, 13);
}

TEST_F(ComWrappers, SelectionStartEndTextAndSetRange) {
    auto sel = dispatch_get_object(window_.Get(), u"Selection");
    ASSERT_TRUE(sel);
    auto start = dispatch_get_int(sel.value().Get(), u"Start");
    auto end = dispatch_get_int(sel.value().Get(), u"End");
    ASSERT_TRUE(start && end);
    EXPECT_EQ(*start, 1);
    EXPECT_EQ(*end, 7);
    auto text = dispatch_call(sel.value().Get(), u"Text", DISPATCH_PROPERTYGET);
    ASSERT_TRUE(text);
    auto units = variant_text(*text);
    ASSERT_TRUE(units);
    // Positions 1 to 7 cover the hidden character at 6, which is missing from the text.
    EXPECT_EQ(*units, u"b\rcd\r\a");
    std::vector<Variant> args;
    args.push_back(Variant::int32(2));
    args.push_back(Variant::int32(6));
    ASSERT_TRUE(dispatch_call(sel.value().Get(), u"SetRange", DISPATCH_METHOD, std::move(args)));
    EXPECT_EQ(doc_.sel_start, 2);
    EXPECT_EQ(doc_.sel_end, 6);
    // Released before the count, since the local would otherwise live to the end of the test.
    sel.value().Reset();
    EXPECT_EQ(held(), 0);
}

TEST_F(ComWrappers, VariantTextConvertsNumbersAsWordMightReturnThem) {
    // A result that holds an integer is turned into text rather than refused for its type.
    const Variant number = Variant::int32(42);
    auto text = variant_text(number);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, u"42");
}

TEST_F(ComWrappers, FailuresCarryTheCodeAndTheServersDescription) {
    struct Row {
        const char* fail;
        HRESULT code;
        std::string text;
    };
    // The first row fails before a range exists, the second while one is held and has to be
    // released on the way out.
    const Row rows[] = {
        {"Document.Range", fakeword::FAKE_FAILURE, "Fake Word: Document.Range failed"},
        {"Range.Text.get", fakeword::FAKE_FAILURE, "Fake Word: Range.Text.get failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fail);
        // Without this the first row's failure would still be set, and the second row would stop
        // at Document.Range before any text is read.
        doc_.fail.clear();
        ASSERT_TRUE(fakeword::add_failure(doc_, row.fail));
        auto text = word_range_text(document_.Get(), 0, 0, 2);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().code, row.code);
        EXPECT_EQ(text.error().text, row.text);
        EXPECT_EQ(held(), 0);
    }
}

TEST_F(ComWrappers, AFailedPutReleasesTheRange) {
    ASSERT_TRUE(fakeword::add_failure(doc_, "Range.Text.put"));
    // The range is moved into word_set_text, so after the refused put only that function can have
    // released it.
    auto range = word_get_range(document_.Get(), 0, 0, 1);
    ASSERT_TRUE(range);
    const auto done = word_set_text(std::move(range).value(), u"x");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, fakeword::FAKE_FAILURE);
    EXPECT_EQ(doc_.markup(), L"ab\rcd\a\xE000\x00E9");
    EXPECT_EQ(held(), 0);
}

TEST_F(ComWrappers, StaleErrorInfoIsNotTakenForTheNextFailure) {
    // Leaves an unrelated description in the thread's error slot, as an earlier failed call could.
    // The next failure must not pick it up.
    ICreateErrorInfo* create = nullptr;
    ASSERT_TRUE(SUCCEEDED(CreateErrorInfo(&create)));
    create->SetDescription(const_cast<LPOLESTR>(L"stale"));
    IErrorInfo* info = nullptr;
    ASSERT_TRUE(SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))));
    // The slot holds its own reference, so both local ones can be released while the description
    // stays set.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    auto missing = dispatch_call(document_.Get(), u"NoSuchMember", DISPATCH_PROPERTYGET);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, DISP_E_UNKNOWNNAME);
    EXPECT_NE(missing.error().text, "stale");
}

TEST_F(ComWrappers, GetObjectRefusesWhatIsNoObject) {
    auto sel = dispatch_get_object(window_.Get(), u"Selection");
    ASSERT_TRUE(sel);
    // Start exists and can be read, but it is an integer, so the error comes from checking the
    // result's type.
    auto start = dispatch_get_object(sel.value().Get(), u"Start");
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().code, TYPE_E_TYPEMISMATCH);
    sel.value().Reset();
    EXPECT_EQ(held(), 0);
}

TEST_F(ComWrappers, PositionsBeyondWordsIntegersFailBeforeWordIsAsked) {
    // 0x7FFFFFFF is the largest signed 32-bit value: the start still fits with offset 0, but the
    // end, one higher, does not.
    auto beyond = word_get_range(document_.Get(), 0x7FFFFFFFLL, 0, 1);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().code, DISP_E_OVERFLOW);
    // The lowest 32-bit value minus 1 is out of range at the other end.
    auto below = word_range_text(document_.Get(), -0x80000000LL, -1, 0);
    ASSERT_FALSE(below);
    // An empty record shows that neither request reached the document.
    EXPECT_TRUE(doc_.record.empty());
}

TEST_F(ComWrappers, UndoRecordStartsOnceNamedAndIsReleasedOnFailure) {
    {
        // The block ends the life of the started record before the count after it.
        auto app = dispatch_get_object(window_.Get(), u"Application");
        ASSERT_TRUE(app);
        auto record = word_get_undo_record(std::move(app).value());
        ASSERT_TRUE(record);
        // The one extra object is the undo record; the application was moved in and must be gone
        // by now.
        EXPECT_EQ(held(), 1) << "the application outlived word_get_undo_record";
        ComPtr<IDispatch> started = word_start_undo_record(std::move(record).value());
        ASSERT_TRUE(started);
        EXPECT_TRUE(dispatch_call(started.Get(), u"EndCustomRecord", DISPATCH_METHOD));
    }
    EXPECT_THAT(doc_.record, ElementsAre("Window.Application", "Application.UndoRecord",
                                         "UndoRecord.StartCustomRecord \"Mirtel AI\"",
                                         "UndoRecord.EndCustomRecord"));
    EXPECT_EQ(held(), 0);

    // Set only after the good run, so the same steps now fail at the last one.
    ASSERT_TRUE(fakeword::add_failure(doc_, "UndoRecord.StartCustomRecord"));
    auto app = dispatch_get_object(window_.Get(), u"Application");
    ASSERT_TRUE(app);
    auto record = word_get_undo_record(std::move(app).value());
    ASSERT_TRUE(record);
    EXPECT_FALSE(word_start_undo_record(std::move(record).value()));
    EXPECT_EQ(held(), 0);
    // A null record gives null back, so a failed lookup can be passed straight on.
    EXPECT_FALSE(word_start_undo_record({}));
}

// Word's document over the tree in this process, where the tree counts its
// objects: every call, each made to fail once, and nothing is left when it goes.
TEST(ComWordDocumentTest, ReleasesEveryObjectOnEveryPath) {
    // Each name is the one call refused in that run; an entry without a name injects no failure.
    const char* const failing[] = {
        "",
        "Window.Selection",
        "Selection.Text",
        "Window.Document",
        "Document.Range",
        "Range.Text.get",
        "Range.Text.put",
        "Window.Application",
        "Application.UndoRecord",
        "UndoRecord.StartCustomRecord",
        "UndoRecord.EndCustomRecord",
        "Selection.SetRange",
    };
    for (const char* f : failing) {
        SCOPED_TRACE(f);
        // Lives outside the inner block, so its object count can be read after the ComWordDocument
        // is destroyed.
        Document doc = Document::from_markup(L"ab\rcd", 0, 5);
        if (*f != '\0') {
            ASSERT_TRUE(fakeword::add_failure(doc, f));
        }
        {
            ComPtr<IDispatch> window;
            window.Attach(fakeword::make_window(doc));
            ComWordDocument word(std::make_unique<ComApartment>(), std::move(window));
            const bool selected = static_cast<bool>(word.selection());
            EXPECT_EQ(selected, std::string_view(f) != "Window.Selection" &&
                                    std::string_view(f) != "Selection.Text");
            const bool opened = static_cast<bool>(word.open_document());
            EXPECT_EQ(opened, std::string_view(f) != "Window.Document");
            // The results are dropped because these calls fail in some runs. They are made even
            // after an earlier failure: with Window.Document refused, both range calls run without
            // a document.
            static_cast<void>(word.range_text(0, 2));
            static_cast<void>(word.set_range_text(3, 5, "xy"));
            const bool recording = word.start_undo_record();
            // Called even if no record was started, so ending without one is covered as well.
            static_cast<void>(word.end_undo_record());
            static_cast<void>(word.set_selection(0, 5));
            EXPECT_EQ(recording, std::string_view(f) != "Window.Application" &&
                                     std::string_view(f) != "Application.UndoRecord" &&
                                     std::string_view(f) != "UndoRecord.StartCustomRecord");
            if (std::string_view(f).empty()) {
                // "cd" at 3 to 5 is replaced by two characters, so the length stays 5.
                EXPECT_EQ(doc.markup(), L"ab\rxy");
                EXPECT_EQ(doc.sel_end, 5);
            }
        }
        EXPECT_EQ(doc.live_objects, 0);
    }
}

// Hidden windows of classes of our own: none is shown, so no focus moves.
TEST(FindWordDocument, TheFirstDescendantOfExactlyThatClass) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The near misses are longer at the end or at the start, which rules out a match on a prefix
    // or suffix alone.
    for (const wchar_t* name : {L"_WwG", L"_WwGx", L"x_WwG"}) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    const auto make = [&](const wchar_t* cls, HWND parent) {
        return CreateWindowExW(0, cls, L"", parent == nullptr ? WS_POPUP : WS_CHILD, 0, 0, 10, 10,
                               parent, nullptr, instance, nullptr);
    };
    const HWND frame = make(L"STATIC", nullptr);
    ASSERT_NE(frame, nullptr);
    // These two exist before the first search, which must pass over both and leave the result
    // null.
    make(L"_WwGx", frame);
    make(L"x_WwG", frame);
    const HWND pane = make(L"STATIC", frame);
    const auto find = [](HWND top) {
        HWND found = nullptr;
        EnumChildWindows(top, find_word_document, reinterpret_cast<LPARAM>(&found));
        return found;
    };
    EXPECT_EQ(find(frame), nullptr);
    // Placed inside the pane, so it is a grandchild of the frame: the search has to reach below
    // direct children.
    const HWND document = make(L"_WwG", pane);
    ASSERT_NE(document, nullptr);
    // A second match, directly under the frame, must not replace the nested one.
    make(L"_WwG", frame);
    EXPECT_EQ(find(frame), document);
    // Destroys the child windows along with the frame.
    DestroyWindow(frame);
}

TEST(ComApartmentTest, LeavesAThreadOfAnotherApartmentAsItWas) {
    // COM is initialised per thread, so each case runs on a new thread whose state is known.
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const ComApartment apartment;
            // The thread is already multithreaded, so the request for another mode is refused. A
            // refused request adds no initialisation, and the destructor must not undo one.
            EXPECT_EQ(apartment.result(), RPC_E_CHANGED_MODE);
        }
        // Still initialised once: a second initialisation only counts up.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        // S_FALSE counts as a success, so two calls are needed: one for it and one for the first
        // initialisation.
        CoUninitialize();
        CoUninitialize();
    }).join();
    // The opposite case: the thread starts uninitialised, so the apartment's own initialisation
    // counts and its destructor has to undo it.
    std::thread([] {
        {
            const ComApartment apartment;
            EXPECT_EQ(apartment.result(), S_OK);
        }
        // Uninitialised again: a new initialisation is the first.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace mirtel
