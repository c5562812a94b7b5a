/*
 * Checks how many databases a MakingBinder hands out, with and without a limit. Each test binds
 * once and calls the factory while the binder is still alive, since the factory works on the
 * binder's own list.
 */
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
  const Result<DatabaseFactory> bound = binder.Bind();
  ASSERT_TRUE(bound.ok() && *bound);
  const DatabaseFactory& factory = *bound;
  orvexdb::Database* first = factory();
  orvexdb::Database* second = factory();
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Two databases are already kept, so 2 >= 2 holds and the factory returns null before it calls
  // the maker; the count stays at 2.
  EXPECT_EQ(factory(), nullptr);
  EXPECT_EQ(made, 2);
}

TEST(MakingBinderTest, WithoutAMostItMakesOneForEveryCall) {
  MakingBinder<RecordingDatabase> binder(
      [] { return std::make_unique<RecordingDatabase>(); });
  const Result<DatabaseFactory> bound = binder.Bind();
  ASSERT_TRUE(bound.ok());
  const DatabaseFactory& factory = *bound;
  for (int i = 0; i < 5; ++i) EXPECT_NE(factory(), nullptr);
}

}  // namespace
}  // namespace dbupgrade
