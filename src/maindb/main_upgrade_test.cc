#include "maindb/main_upgrade.h"

#include <gtest/gtest.h>

#include "testing/recording_console.h"
#include "testing/recording_database.h"

namespace dbupgrade {
namespace {

using testing::RecordingConsole;
using testing::RecordingDatabase;

// "软件正在操作,请勿关闭!\n" in GBK, as the client shows it.
const std::string kOpening(
    "\xc8\xed\xbc\xfe\xd5\xfd\xd4\xda\xb2\xd9\xd7\xf7\x2c\xc7\xeb\xce\xf0"
    "\xb9\xd8\xb1\xd5\x21\x0a",
    23);
constexpr char kStoreVersion[] = "update verinfo set dbversion=145;";

TEST(UpgradeMainDatabaseTest, OpensReportsStoresFinishesAndPauses) {
  RecordingDatabase database;
  RecordingConsole console;

  EXPECT_EQ(UpgradeMainDatabase(database, 145, console), 1);

  EXPECT_EQ(console.output, kOpening + "Execute Finished!");
  EXPECT_EQ(database.Statements().back(), kStoreVersion);
  ASSERT_EQ(console.pauses.size(), 1u);
  EXPECT_EQ(console.pauses[0].milliseconds, 2000u);
  EXPECT_TRUE(console.pauses[0].everything_flushed);
}

TEST(UpgradeMainDatabaseTest, ReportsUnsavedVersionRightBeforeFinished) {
  RecordingDatabase database;
  database.refused_statements.insert(kStoreVersion);
  RecordingConsole console;

  EXPECT_EQ(UpgradeMainDatabase(database, 200, console), 1);

  EXPECT_EQ(console.output,
            kOpening + "Save db version fail.Execute Finished!");
  EXPECT_EQ(console.pauses.size(), 1u);
}

TEST(UpgradeMainDatabaseTest, StoresTargetVersionWhateverTheStart) {
  for (std::int32_t start : {-2147483647 - 1, 11, 145, 2147483647}) {
    RecordingDatabase database;
    RecordingConsole console;
    UpgradeMainDatabase(database, start, console);
    EXPECT_EQ(database.Statements().back(), kStoreVersion) << start;
  }
}

}  // namespace
}  // namespace dbupgrade
