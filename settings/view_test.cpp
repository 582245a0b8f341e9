#include <gtest/gtest.h>

#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {
TEST(GetView, Builds) {
    testing::Fixture f;
    auto reply = get_view(f.context);
    ASSERT_TRUE(reply.ok());
    std::cout << reply->dump() << "\n";
}
}  // namespace
}  // namespace mirtel::settings
