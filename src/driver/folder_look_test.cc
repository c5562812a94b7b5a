// The run's look at each database file before the component writes it, in
// this process on real files: the sample damaged each way that reaches
// support, files that are no database, a journal of the file's own, and a
// file that another program is writing.
#include "driver/folder_look.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "testing/case_name.h"
#include "testing/damaged_client.h"
#include "testing/damaged_run.h"
#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/recorded_sleep.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using testing::DamageCase;
using testing::FileBytes;
using testing::InProcessRun;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

const std::string kMain = "orvexdb.dat";
const std::string kArbitrage = "NewArbitrage.dat";

testing::ProgramResult AsProgramResult(const InProcessRun& run) {
  return {run.outcome.exit_status, false, run.output, run.errors};
}

// The sample's run as the test data writes it down, GBK as UTF-8.
std::string SampleRunOutput() {
  return ReadFileBytes(DBUPGRADE_TESTDATA_DIR "/sample_client_run.out");
}

class DamagedFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileTest, IsNeverOpenedAndTheOtherIsUpgradedAsUsual) {
  const DamageCase& damage = GetParam();
  TemporaryDirectory client;
  const FileBytes before =
      testing::DamageableSample::Get().MakeDamagedClient(damage, client.path());

  const InProcessRun run = testing::RunUpgradeIn(client.path());

  testing::ExpectDamagedFileLeftAlone(damage, client.path(), before,
                                      AsProgramResult(run));
  EXPECT_EQ(run.opened, std::vector<std::string>{damage.database.other})
      << "the component is asked for the other database only";
  EXPECT_EQ(run.outcome.left_alone,
            std::vector<std::string>{damage.database.file});
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedFileTest,
                         ::testing::ValuesIn(testing::EveryDamageCase()),
                         testing::CaseName());

// A file that is no database at all goes to the component as ever, which
// refuses it: every statement is reported, and the file keeps its bytes.
TEST(NotADatabaseTest, GoesToTheComponentAsEver) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"text", std::string(8192, 'x') + "not a database\n"},
        Case{"zeros", std::string(8192, '\0')},
        Case{"too short for a header", "SQLite format 3"}}) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory client;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
    std::filesystem::remove(client.File(kMain));
    testing::WriteFileBytes(client.File(kMain), c.bytes);

    const InProcessRun run = testing::RunUpgradeIn(client.path());

    EXPECT_EQ(run.outcome.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.outcome.left_alone.empty());
    EXPECT_EQ(run.opened, (std::vector<std::string>{kMain, kMain, kArbitrage}))
        << "opened, refused, and opened again to create it, as ever";
    EXPECT_TRUE(run.output.starts_with(testing::kOpeningMessage))
        << "no version line: the version cannot be read";
    EXPECT_TRUE(
        run.output.ends_with(testing::kVersionNotSaved + testing::kFinished));
    EXPECT_EQ(testing::FilesOf(client.path(), kMain),
              (FileBytes{{kMain, c.bytes}}));
  }
}

// A run killed inside a statement leaves the file's own journal: the file
// is sound once it is rolled back, so the run rolls it back and upgrades
// the file as it was before the killed run, as ever.
TEST(OwnJournalTest, AKilledRunsJournalIsRolledBackAndTheFileUpgraded) {
  TemporaryDirectory client;
  TemporaryDirectory reference;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, reference.path());
  testing::LeaveUnfinishedTransaction(
      client.File(kMain),
      "update verinfo set dbversion=120; delete from "
      "listcolumns;");
  ASSERT_TRUE(testing::FileExists(client.File(kMain + "-journal")));

  const InProcessRun run = testing::RunUpgradeIn(client.path());
  testing::RunUpgradeIn(reference.path());

  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.outcome.left_alone.empty());
  EXPECT_EQ(testing::GbkToUtf8(run.output), SampleRunOutput());
  EXPECT_FALSE(testing::FileExists(client.File(kMain + "-journal")));
  EXPECT_EQ(testing::IntegrityCheck(client.File(kMain)),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(testing::DumpDatabase(client.File(kMain)),
            testing::DumpDatabase(reference.File(kMain)));
}

void ZeroALeafOfTheLargestTable(const std::string& database) {
  const std::string table = testing::TablesByPages(database).front();
  testing::ZeroPage(database, testing::LeafPagesOf(database, table).at(1));
}

// Another program in the middle of a write to the main database: what lies
// on disk then may be half old, half new, so the file is never found
// damaged, not even when it is.  The look waits twenty seconds for the
// writer to let go, as the component's two opens would wait, and a file
// not looked at is not handed to the component either: the phase goes as
// for a file that cannot be opened (every statement reported), and the
// file keeps its bytes.  The waits are read off the sleeps SQLite asks for.
TEST(HeldFileTest, IsNeverFoundDamagedWhileAnotherProgramWritesIt) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& database);
  };
  for (const Case& c :
       {Case{"sound", nullptr}, Case{"damaged", ZeroALeafOfTheLargestTable}}) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory client;
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, client.path());
    if (c.damage != nullptr) c.damage(client.File(kMain));
    const std::string before = ReadFileBytes(client.File(kMain));
    const testing::RecordedSleep sleep;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(client.File(kMain).c_str(), &writer), SQLITE_OK);
    // A cache too small for the change: its pages reach the file before the
    // commit, with the journal that undoes them beside it.
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA cache_size=10; BEGIN IMMEDIATE; UPDATE "
                           "INSTRUMENTMARGIN SET HedgeFlag = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    ASSERT_NE(ReadFileBytes(client.File(kMain)), before)
        << "the write did not reach the file";

    const InProcessRun run = testing::RunUpgradeIn(client.path());
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.outcome.left_alone.empty());
    EXPECT_EQ(sleep.total(), std::chrono::seconds(20));
    EXPECT_EQ(run.opened, std::vector<std::string>{kArbitrage})
        << "the held file is never opened by the component";
    EXPECT_TRUE(
        run.output.ends_with(testing::kVersionNotSaved + testing::kFinished));
    EXPECT_EQ(ReadFileBytes(client.File(kMain)), before);
  }
}

}  // namespace
}  // namespace dbupgrade
