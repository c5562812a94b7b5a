// The copies of a folder's databases that the check names beside them,
// by name (the order of the answer, the newest first, is the files' times).
#include "check/inspect/copies_beside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check/inspect/folder_check.h"
#include "testing/check_expectations.h"
#include "testing/damage.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

using testing::TemporaryDirectory;

const Expectations& Expected() { return testing::DerivedExpectations(); }

// Only the last part of each path is kept, since the scratch folder's own path differs between
// runs. Sorting is by bytes, which puts "orvexdb.dat.backup-..." before "orvexdb.dat.bak", as 'c'
// comes before 'k'.
std::vector<std::string> NamesOf(const DatabaseReport& db) {
  std::vector<std::string> names;
  for (const CopyBeside& copy : db.copies) {
    names.push_back(std::filesystem::path(copy.path).filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CopiesBesideTest : public ::testing::Test {
 protected:
  // The upgrade runs before a test makes its copies, so every copy of the main database taken from
  // here on starts out at version 145.
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client_.path());
    ASSERT_EQ(testing::RunUpgradeIn(client_.path()).outcome.exit_status, 0);
  }
  // copy_file throws when the target exists, so a test can use each name only once. The copy holds
  // the database as it is at the call, so it must be made before any damage is done.
  void CopyAs(const char* database, const std::string& name) {
    std::filesystem::copy_file(client_.File(database), client_.File(name));
  }
  FolderReport Check() { return CheckClientFolder(client_.path(), Expected()); }
  // Reports stand in the order of the FolderDatabases() table: the main database at 0, the
  // arbitrage database at 1.
  const DatabaseReport& Main(const FolderReport& report) {
    return report.databases.at(0);
  }
  const DatabaseReport& Arbitrage(const FolderReport& report) {
    return report.databases.at(1);
  }

  TemporaryDirectory client_;
};

TEST_F(CopiesBesideTest, EachCopyIsNamedUnderTheDatabaseItCopies) {
  CopyAs("orvexdb.dat", "orvexdb.dat.bak");
  CopyAs("orvexdb.dat", "orvexdb.dat.backup-20261216-205459");
  // A name with no telling suffix: the copy is known by its header and its version query alone.
  CopyAs("NewArbitrage.dat", "arbitrage from tuesday");
  // Without its version table, its tables still tell it.
  CopyAs("orvexdb.dat", "old.db");
  // With this table gone the version query fails, so the copy is placed by the tables it has in
  // common with the catalogues, and its version stays unset.
  testing::ExecuteOnDatabase(client_.File("old.db"), "DROP TABLE verinfo;");
  // Neither a client's database, nor a database at all, nor a copy the
  // repair left unfinished.
  testing::CreateDatabaseFromScript(client_.File("other.db"),
                                    "CREATE TABLE t(x);");
  // These are 15 bytes, while SQLite's header string is 16 with its closing zero byte.
  testing::WriteFileBytes(client_.File("notes.txt"), "SQLite format 3");
  CopyAs("orvexdb.dat", "orvexdb.dat.backup-20261216-205500.partial");

  const FolderReport report = Check();

  EXPECT_EQ(
      NamesOf(Main(report)),
      (std::vector<std::string>{"old.db", "orvexdb.dat.backup-20261216-205459",
                                "orvexdb.dat.bak"}));
  EXPECT_EQ(NamesOf(Arbitrage(report)),
            std::vector<std::string>{"arbitrage from tuesday"});
  for (const CopyBeside& copy : Main(report).copies) {
    EXPECT_EQ(copy.sound, std::nullopt)
        << "beside a sound database, no copy is read through";
    const bool without_version =
        std::filesystem::path(copy.path).filename() == "old.db";
    EXPECT_EQ(copy.stored_version, without_version
                                       ? std::nullopt
                                       : std::optional<std::int32_t>(145));
  }
}

TEST_F(CopiesBesideTest, BesideADamagedDatabaseEachIsReadThroughAndWeighed) {
  CopyAs("orvexdb.dat", "orvexdb.dat.bak");
  CopyAs("orvexdb.dat", "orvexdb.dat.older");
  // Damaged after both copies were taken, so that one sound and one damaged copy lie beside the
  // database.
  testing::DamageRootPage(client_.File("orvexdb.dat.older"), "lists");
  testing::DamageRootPage(client_.File("orvexdb.dat"), "listcolumns");
  // Counted in the sound copy, before the check runs, as the number its report must give.
  const std::string rows =
      testing::QueryDatabase(client_.File("orvexdb.dat.bak"),
                             "SELECT count(*) FROM listcolumns")
          .at(0)
          .at(0);

  const FolderReport report = Check();

  const DatabaseReport& main = Main(report);
  ASSERT_EQ(main.state, FileState::kDamaged);
  ASSERT_EQ(main.copies.size(), 2u);
  for (const CopyBeside& copy : main.copies) {
    const bool bak =
        std::filesystem::path(copy.path).filename() == "orvexdb.dat.bak";
    // An unset `sound` fails here too, as an empty optional equals neither true nor false: both
    // copies must have been judged.
    EXPECT_EQ(copy.sound, bak) << copy.path;
    if (!bak) continue;
    // Rows are counted just for the tables the damage touches, here the one whose root page was
    // hit.
    ASSERT_EQ(copy.rows.size(), 1u);
    EXPECT_EQ(copy.rows[0].table, "listcolumns");
    EXPECT_EQ(copy.rows[0].rows, std::stoll(rows));
  }
  EXPECT_TRUE(Arbitrage(report).copies.empty());
}

}  // namespace
}  // namespace dbupgrade::check
