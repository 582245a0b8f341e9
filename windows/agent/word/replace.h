// Replacing the selection of a window with an accepted answer on this desktop:
// ai/replace.h's replace_selection over the Win32 ReplaceDesk (Word through COM,
// the clipboard and key services of selection.h and compat/hook.h).
//
// Blocks for a few hundred milliseconds: never on the hook thread. The thread
// must not be in a COM apartment of another kind (Word is then reached from the
// apartment it is in, if at all).
#pragma once

#include <windows.h>

#include <string_view>

#include "ai/replace.h"

namespace mirtel {

class Win32ReplaceDesk final : public ReplaceDesk {
  public:
    std::string process_image_name(WindowId window) override;
    ComResult<std::unique_ptr<WordDocument>> open_word_document(WindowId target) override;
    bool target_in_front(WindowId target) override;
    Clipboard& clipboard() override;
    void release_modifiers() override;
    void send_keys(std::span<const KeyStroke> keys) override;
    void post_hook_reset() override;
    void sleep(Millis duration) override;
    // Standard error and the diagnostics log.
    void report(std::string_view line) override;
};

// Writes `new_text` over the selection of `target` (see ai/replace.h).
ReplaceOutcome replace_selection(HWND target, std::string_view original, std::string_view new_text);

}  // namespace mirtel
