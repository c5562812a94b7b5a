/*
 * Checks which statements the main upgrade sends and what it writes, using a recording database
 * and console in place of real ones. The database keeps the statements it is sent and can be told
 * to refuse one or all of them; the console keeps its output and its pauses. ExecutedFrom reduces
 * a run to its list of statements, so that starting versions can be compared by their lists.
 */
#include "maindb/main_upgrade.h"

#include <gtest/gtest.h>

#include "maindb/main_catalogue.h"
#include "testing/encoding.h"
#include "testing/recording_console.h"
#include "testing/recording_database.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using testing::RecordingConsole;
using testing::RecordingDatabase;

const std::int32_t kTarget = MainDatabase().target_version;
// Must equal the sent statement exactly, since it serves both as an expected value and as the key
// for refusing it.
const std::string kStoreVersion =
    "update verinfo set dbversion=" + std::to_string(kTarget) + ";";

TEST(UpgradeMainDatabaseTest, OpensReportsStoresFinishesAndPauses) {
  RecordingDatabase database;
  RecordingConsole console;

  // Starting at the target version runs no step, which leaves the frame and the storing of the
  // version to be seen alone.
  const MainUpgrade upgrade = UpgradeMainDatabase(database, kTarget, console);

  EXPECT_TRUE(upgrade.version_stored);
  EXPECT_FALSE(upgrade.stopped_at_step.has_value());
  EXPECT_EQ(console.output, testing::kOpeningMessage + testing::kFinished);
  EXPECT_EQ(database.Executed().back(), kStoreVersion);
  ASSERT_EQ(console.pauses.size(), 1u);
  // The default of DBUPGRADE_CLOSING_PAUSE_MILLISECONDS; a build that sets another value changes
  // this.
  EXPECT_EQ(console.pauses[0].milliseconds, 2000u);
  EXPECT_TRUE(console.pauses[0].everything_flushed);
}

TEST(UpgradeMainDatabaseTest, ReportsUnsavedVersionRightBeforeFinished) {
  RecordingDatabase database;
  database.refused_statements.insert(kStoreVersion);
  RecordingConsole console;

  EXPECT_FALSE(UpgradeMainDatabase(database, kTarget, console).version_stored);

  EXPECT_EQ(console.output,
            testing::kOpeningMessage + testing::kVersionNotSaved + testing::kFinished);
  EXPECT_EQ(console.pauses.size(), 1u);
}

TEST(UpgradeMainDatabaseTest, StoresTargetVersionWhateverTheStart) {
  // The lowest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit an int
  // before the minus sign is applied.
  for (std::int32_t start : {-2147483647 - 1, 11, kTarget, 2147483647}) {
    SCOPED_TRACE(start);
    RecordingDatabase database;
    RecordingConsole console;
    UpgradeMainDatabase(database, start, console);
    EXPECT_EQ(database.Executed().back(), kStoreVersion) << start;
  }
}

std::vector<std::string> ExecutedFrom(std::int32_t starting_version) {
  RecordingDatabase database;
  RecordingConsole console;
  UpgradeMainDatabase(database, starting_version, console);
  return database.Executed();
}

// These texts are compared whole, down to the closing semicolon: this one ends without it,
// kStep120 with it. Those with Chinese text are converted, as the catalogue's statements are GBK.
const std::string kFirstStatement =
    "CREATE TABLE InstrumentStatus(ID INTEGER PRIMARY KEY,ExchangeID "
    "varchar(31),ProductID varchar(31),InstrumentStatus integer)";
const std::string kStep120 =
    "alter table PRODUCTCONFIG add type integer default -1;";
const std::string kStep142 = testing::Utf8ToGbk(
    "insert into listcolumns values(NULL,117,'展开',3289650,6579300,'黑体',"
    "20,100,27,1,0,0,0)");
const std::string kStep143 =
    "CREATE TABLE LockCloseToday(ID INTEGER PRIMARY KEY,InstrumentID "
    "varchar(31),InstrumentName varchra(31));";
const std::string kStep144First = testing::Utf8ToGbk(
    "update listcolumns set name = '一开仓均价' where listid=120 and "
    "name='一均价';");
const std::string kStep144Second = testing::Utf8ToGbk(
    "update listcolumns set name = '二开仓均价' where listid=120 and "
    "name='二均价';");

TEST(UpgradeMainDatabaseTest, EveryStepFromTheFirstRunsForLowStartingVersions) {
  std::size_t statements = 0;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (entry.kind == CatalogueEntry::Kind::kStatement) ++statements;
  }
  // 93 already takes in the first step, so each lower start has to send the same list.
  for (std::int32_t start : {93, 92, 11, 0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(start);
    const std::vector<std::string> executed = ExecutedFrom(start);
    // Every statement of the catalogue (the renumberings read nothing from
    // a stand-in that answers no query), then the version.
    ASSERT_EQ(executed.size(), statements + 1u) << start;
    EXPECT_EQ(executed.front(), kFirstStatement) << start;
    // Counted from zero, these are statements 136 and 137. Step 144 is the last with statements,
    // so the version follows at index 136 + 1 = 137.
    EXPECT_EQ(executed[135], kStep144First) << start;
    EXPECT_EQ(executed[136], kStep144Second) << start;
  }
}

TEST(UpgradeMainDatabaseTest, MissingSteps118And119StartAt120) {
  const std::vector<std::string> from120 = ExecutedFrom(120);
  EXPECT_EQ(from120.front(), kStep120);
  EXPECT_EQ(ExecutedFrom(118), from120);
  EXPECT_EQ(ExecutedFrom(119), from120);
  // Step 117 still sends something of its own, so the gap begins right after it.
  EXPECT_NE(ExecutedFrom(117), from120);
}

TEST(UpgradeMainDatabaseTest, LateStartsRunOnlyTheLastSteps) {
  EXPECT_EQ(ExecutedFrom(142),
            (std::vector<std::string>{kStep142, kStep143, kStep144First,
                                      kStep144Second, kStoreVersion}));
  EXPECT_EQ(ExecutedFrom(144),
            (std::vector<std::string>{kStep144First, kStep144Second,
                                      kStoreVersion}));
  // From the target version on, no step runs.
  for (std::int32_t start : {kTarget, kTarget + 1, 2147483647}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(ExecutedFrom(start), std::vector<std::string>{kStoreVersion})
        << start;
  }
}

TEST(UpgradeMainDatabaseTest, RefusedStatementsAreReportedAndTheRunGoesOn) {
  RecordingDatabase database;
  database.refuse_every_statement = true;
  RecordingConsole console;

  UpgradeMainDatabase(database, 144, console);

  // Both statements of step 144 are refused and so is the version, which gives two reports and
  // then the version message. No line break follows a report's "]", so the next text joins it
  // directly.
  EXPECT_EQ(console.output, testing::kOpeningMessage + "\n Execute Sql fail: [" +
                                kStep144First + "]\n Execute Sql fail: [" +
                                kStep144Second +
                                "]Save db version fail.Execute Finished!");
}

}  // namespace
}  // namespace dbupgrade
