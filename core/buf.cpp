/*
 * Compile-time checks of the input size and word diff.
 */
#include "core/buf.h"

namespace mirtel {
static_assert(sizeof(Input) == 4);
static_assert(diff_words(WordBuf::from(U"việt"), WordBuf::from(U"việc")).backspaces == 1);
}  // namespace mirtel
