#include "platform/status.h"

#include <gtest/gtest.h>

namespace dbupgrade {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Status::Failure(std::to_string(n) + " is odd");
  return n / 2;
}

TEST(StatusTest, AResultHoldsTheValueOrTheReason) {
  const Result<int> half = Half(8);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(*half, 4);
  EXPECT_TRUE(half.status().ok());

  const Result<int> odd = Half(7);
  EXPECT_FALSE(odd.ok());
  EXPECT_EQ(odd.why(), "7 is odd");
}

// A result made from a fine status has no value to give: it is a failure
// with a reason, never neither, whatever the build's assertions.
TEST(StatusTest, AResultFromAFineStatusIsAFailureThatSaysSo) {
  const Result<int> made = Status();
  EXPECT_FALSE(made.ok());
  EXPECT_FALSE(made.status().ok());
  EXPECT_FALSE(made.why().empty());
}

}  // namespace
}  // namespace dbupgrade
