#include "driver/making_binder.h"

#include <gtest/gtest.h>

#include "testing/recording_database.h"

namespace dbupgrade {
namespace {

using testing::RecordingDatabase;

TEST(MakingBinderTest, HandsOutWhatItMakesUpToItsMost) {
  int made = 0;
  MakingBinder<RecordingDatabase> binder(
      [&] {
        ++made;
        return std::make_unique<RecordingDatabase>();
      },
      2);
  std::string failure;
  const DatabaseFactory factory = binder.Bind(&failure);
  ASSERT_TRUE(factory);
  orvexdb::Database* first = factory();
  orvexdb::Database* second = factory();
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(factory(), nullptr);
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(failure.empty());
}

TEST(MakingBinderTest, WithoutAMostItMakesOneForEveryCall) {
  MakingBinder<RecordingDatabase> binder(
      [] { return std::make_unique<RecordingDatabase>(); });
  std::string failure;
  const DatabaseFactory factory = binder.Bind(&failure);
  for (int i = 0; i < 5; ++i) EXPECT_NE(factory(), nullptr);
}

}  // namespace
}  // namespace dbupgrade
