#pragma once
// A fixture for the tests that touch the bar's process-wide state: it is put back
// to its start before and after each test, so that no test leaks into the next.
#include <gtest/gtest.h>

#include <mutex>

#include "aibar/bar.h"
#include "aibar/thread_posts_test_kit.h"
#include "hookcore/state.h"

namespace mirtel {

class BarGlobalsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        take_pending_bar_state();
        take_bar_anchor();
        {
            std::lock_guard lock(BAR_CANCEL.mutex);
            BAR_CANCEL.token.reset();
        }
        {
            std::lock_guard lock(BAR_QUESTION.mutex);
            BAR_QUESTION.sender.reset();
        }
        BAR_INTERRUPTED.store(false);
        BAR_ARMED.store(false);
        BAR_THREAD_ID.store(0);
        thread_posts().clear();
    }
};

}  // namespace mirtel
