// Word's document of a window, reached the way assistive tools reach it: the
// document window (class "_WwG") hands out Word's Window object for
// OBJID_NATIVEOM, and the `WordDocument` the Word way needs is that object's
// Selection, Document and Application, called late-bound (com.h).
//
// Blocking, cross-process: never on the hook thread. A document belongs to the
// thread that opened it and is destroyed there.
#pragma once

#include <windows.h>

#include <memory>

#include "agent/word/com.h"
#include "ai/word.h"

namespace mirtel {

// EnumChildWindows callback: stops at the first descendant whose class name is
// exactly "_WwG" and stores it in the HWND that `found` points to.
BOOL CALLBACK find_word_document(HWND window, LPARAM found);

// WordDocument over Word's Window object. It owns the thread's COM apartment and
// releases every object it obtained before the apartment ends.
class ComWordDocument final : public WordDocument {
  public:
    ComWordDocument(std::unique_ptr<ComApartment> apartment, ComPtr<IDispatch> window);
    ~ComWordDocument() override;
    ComWordDocument(const ComWordDocument&) = delete;
    ComWordDocument& operator=(const ComWordDocument&) = delete;

    ComResult<Selection> selection() override;
    ComResult<Done> open_document() override;
    ComResult<std::string> range_text(std::int64_t start, std::int64_t end) override;
    ComResult<Done> set_range_text(std::int64_t start, std::int64_t end,
                                   std::string_view text) override;
    bool start_undo_record() override;
    ComResult<Done> end_undo_record() override;
    ComResult<Done> set_selection(std::int64_t start, std::int64_t end) override;

  private:
    // Declared first: ends last, after every object below is released.
    std::unique_ptr<ComApartment> apartment_;
    ComPtr<IDispatch> window_;
    ComPtr<IDispatch> selection_;
    ComPtr<IDispatch> document_;
    ComPtr<IDispatch> undo_record_;
};

// The Word document of the target window on this thread: nothing when the window
// has no document window or it gives a null object; the error when the object
// could not be had.
ComResult<std::unique_ptr<WordDocument>> open_word_document(HWND target);

}  // namespace mirtel
