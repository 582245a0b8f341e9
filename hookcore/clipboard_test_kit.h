// For the fakes of the clipboard's users: a Clipboard whose every part fails the
// test when called, and whose lock does nothing. A fake overrides the parts its user
// may call, so that a call to any other one shows.
#pragma once

#include <gtest/gtest.h>

#include "hookcore/clipboard.h"

namespace mirtel {

class UnexpectedClipboard : public Clipboard {
  public:
    std::optional<ClipboardSnapshot> snapshot() override {
        ADD_FAILURE() << "snapshot";
        return std::nullopt;
    }
    void restore(const ClipboardSnapshot&) override { ADD_FAILURE() << "restore"; }
    std::optional<std::string> read_text() override {
        ADD_FAILURE() << "read_text";
        return std::nullopt;
    }
    bool set_text(std::string_view) override {
        ADD_FAILURE() << "set_text";
        return false;
    }
    std::uint32_t sequence() override {
        ADD_FAILURE() << "sequence";
        return 0;
    }
    void lock() override {}
    void unlock() override {}
};

}  // namespace mirtel
