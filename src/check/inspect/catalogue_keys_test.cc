// The check finds the rows the steps insert by their keys (a list column by
// its list and caption), and the repair deletes all but one row of a key.
// A step that inserts a row under a key that another step inserts too, or
// that a client folder holds already before that step, would have its own
// row taken for a copy and deleted.  These tests stop such a step before
// it ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "arbdb/arbitrage_upgrade.h"
#include "check/findings/findings.h"
#include "check/inspect/inspection.h"
#include "check/inspect/sql_rows.h"
#include "check/inspect/readable_text.h"
#include "common/sqlite_handles.h"
#include "maindb/main_catalogue.h"
#include "testing/files.h"
#include "testing/release_folder.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

ExpectedState Derive(const DatabaseDescription& database) {
  Result<ExpectedState> state = DeriveExpectedState(database);
  EXPECT_TRUE(state.ok()) << state.why();
  return state.ok() ? std::move(state).value() : ExpectedState{};
}

const DatabaseDescription* const kDatabases[] = {&MainDatabase(),
                                                 &ArbitrageDatabase()};

TEST(CatalogueKeysTest, NoTwoInsertedRowsShareAKey) {
  for (const DatabaseDescription* database : kDatabases) {
    std::map<std::string, std::int32_t> inserted_by;
    const ExpectedState state = Derive(*database);
    for (const ExpectedRow& row : state.rows) {
      const std::int32_t step = state.StepAt(row.at);
      const auto [first, added] = inserted_by.emplace(DescribeRow(row), step);
      EXPECT_TRUE(added) << "step " << step << " of " << database->file
                         << " inserts row " << DescribeRow(row)
                         << ", which step " << first->second
                         << " inserts too: the check would take one for a "
                            "copy of the other";
    }
  }
}

// A database of one release: a row that a later step inserts must not be
// there before it, unless that step deletes it first to insert it anew.
void ExpectNoRowOfALaterStep(const std::string& path,
                             const DatabaseDescription& database,
                             const std::string& name) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  const Connection connection(raw);
  std::int32_t version = database.version.when_unreadable;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(raw, database.version.query, -1, &query, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    version = sqlite3_column_int(query, 0);
  }
  sqlite3_finalize(query);
  const ExpectedState state = Derive(database);
  for (const ExpectedRow& row : state.rows) {
    const std::int32_t step = state.StepAt(row.at);
    if (step < version || row.replaces) continue;
    EXPECT_TRUE(RowsWithKey(raw, row.table, row.inserted_key).empty())
        << "step " << step << " inserts row " << DescribeRow(row)
        << ", and " << name << " (version " << version
        << ") holds a row of that key already: the check would take "
           "one for a copy of the other";
  }
}

// The sample client and every historic fixture, each the database of one
// release.
TEST(CatalogueKeysTest, NoInsertedRowIsAlreadyInAFolderBeforeItsStep) {
  std::size_t fixtures = 0;
  for (const char* folder : {DBUPGRADE_SAMPLE_DIR, DBUPGRADE_TESTDATA_DIR}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".sql") continue;
      for (const DatabaseDescription* database : kDatabases) {
        const std::string stem =
            std::filesystem::path(database->file).stem().string();
        if (name.rfind(stem + ".", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++fixtures;
        testing::TemporaryDirectory scratch;
        const std::string path = scratch.File(database->file);
        testing::CreateDatabaseFromScript(path,
                                          testing::ReadFileBytes(entry.path()));
        ExpectNoRowOfALaterStep(path, *database, name);
      }
    }
  }
  EXPECT_GE(fixtures, 3u) << "the sample's two databases and a historic one";
}

// The release-92 folder of the sweeps whose user added list columns of
// their own (testing/release_folder.h).
TEST(CatalogueKeysTest, NoInsertedRowIsAlreadyInTheUsersOwnFolder) {
  testing::TemporaryDirectory folder;
  testing::CreateUsersOwnClient(DBUPGRADE_SAMPLE_DIR, folder.path());
  for (const DatabaseDescription* database : kDatabases) {
    ExpectNoRowOfALaterStep(folder.File(database->file), *database,
                            std::string("the users' own ") + database->file);
  }
}

}  // namespace
}  // namespace dbupgrade::check
