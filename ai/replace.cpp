/*
 * Tries the Word document first when the target belongs to Word, and otherwise, or when that edit
 * falls back, pastes through the clipboard. A fallback error is carried out of the document's
 * scope in `logged` and reported once the document is closed. The paste runs from the foreground
 * check to the reselection under one clipboard lock.
 */
#include "ai/replace.h"

#include <utility>
#include <variant>

namespace mirtel {

namespace {

// Holds the lock for a scope, so that both returns of paste_way release it.
class ClipboardHold {
  public:
    explicit ClipboardHold(ReplaceDesk& desk) : desk_(desk) { desk_.clipboard().lock(); }
    ~ClipboardHold() { desk_.clipboard().unlock(); }
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;

  private:
    ReplaceDesk& desk_;
};

ReplaceOutcome paste_way(WindowId target, std::string_view new_text, ReplaceDesk& desk) {
    const ClipboardHold hold(desk);
    // Whatever is in front now would get the paste: when it is not the window
    // the answer was made for, the answer is only left on the clipboard.
    if (!desk.target_in_front(target)) {
        desk.clipboard().set_text(new_text);
        return {.selected = false, .steps = 0, .window_changed = true};
    }
    desk.release_modifiers();
    // Taken before set_text overwrites the contents it has to bring back.
    const std::optional<ClipboardSnapshot> snapshot = desk.clipboard().snapshot();
    desk.clipboard().set_text(new_text);
    desk.send_keys(paste_way_keys());
    desk.post_hook_reset();
    // The application reads the clipboard in its own time; restoring at once could make it paste
    // the old contents.
    desk.sleep(PASTE_HOLD);
    if (snapshot) desk.clipboard().restore(*snapshot);
    const std::vector<KeyStroke> reselect = paste_way_reselect_keys(new_text);
    if (!reselect.empty()) desk.send_keys(reselect);
    return {.selected = !reselect.empty(), .steps = 1, .window_changed = false};
}

}  // namespace

std::span<const KeyStroke> paste_way_keys() { return PASTE_KEYS; }

std::vector<KeyStroke> paste_way_reselect_keys(std::string_view text) {
    return reselect_keys(text);
}

ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                 std::string_view new_text, ReplaceDesk& desk) {
    if (desk.process_image_name(target) == WORD_IMAGE) {
        std::optional<ComError> logged;
        {
            // The document, and with it the thread's COM apartment, is gone
            // before the paste starts.
            auto opened = desk.open_word_document(target);
            if (!opened) {
                logged = opened.error();
            } else if (*opened) {
                const ReportLine report = [&desk](std::string_view line) { desk.report(line); };
                const WordWayResult result = word_way(**opened, original, new_text, report);
                // Also covers an edit that stopped midway: it returns here with selected false, so
                // nothing is pasted over a partly changed text.
                if (const auto* done = std::get_if<WordDone>(&result)) {
                    return {.selected = done->selected, .steps = done->steps};
                }
                // A result of neither kind leaves `logged` empty and goes to the paste without a
                // message.
                if (const auto* fallback = std::get_if<LoggedFallback>(&result)) {
                    logged = fallback->error;
                }
            }
        }
        if (logged) {
            desk.report("Word: không sửa từng chữ được, dán cả đoạn (" + com_error_text(*logged) +
                        ")");
        }
    }
    return paste_way(target, new_text, desk);
}

}  // namespace mirtel
