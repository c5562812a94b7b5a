#include "check/advice/rows_set_aside.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/advice/advice.h"
#include "check/inspect/fingerprint.h"
#include "check/inspect/folder_check.h"
#include "common/sqlite_handles.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"
#include "testing/check_expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

using testing::TemporaryDirectory;

enum class Db : std::uint8_t { kMain, kArbitrage };

const DatabaseDescription& Description(Db db) {
  return db == Db::kMain ? MainDatabase() : ArbitrageDatabase();
}

const KnownDatabase& Known(Db db) { return testing::Known(Description(db)); }

const ExpectedState& Expected(Db db) { return Known(db).expected; }

std::string FileOf(const TemporaryDirectory& folder, Db db) {
  return folder.File(Description(db).file);
}

// The sample as one run leaves it, then changed by each script in turn, on
// connections of their own.
void MakeFolder(const TemporaryDirectory& folder, Db db,
                const std::vector<std::string>& changes) {
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
  testing::RunUpgradeIn(folder.path());
  for (const std::string& change : changes) {
    testing::ExecuteOnDatabase(FileOf(folder, db), change);
  }
}

const char kInstrumentOutOfOrder[] =
    "ALTER TABLE INSTRUMENT DROP COLUMN StrikePrice;"
    "alter table INSTRUMENT add StrikePrice double default 0.0;";

// How a mending went, every mend with it, as text to compare.
std::string Described(const MendOutcome& outcome) {
  std::string text = "state " +
                     std::to_string(static_cast<int>(outcome.state)) + ": " +
                     outcome.refusal.why() + LeftInWords(outcome.left) + "\n";
  for (const std::string& refused : outcome.run_refused) {
    text += "run refused " + refused + "\n";
  }
  for (const Mend& mend : outcome.mends) {
    text += std::string(NameOf(mend.kind)) +
            (mend.done ? " done: " : " not done: ") + mend.description + "\n";
  }
  return text;
}

// What a repair of one database ends with: its mending, and the database
// as the check's fingerprint sees it afterwards.
struct Ends {
  std::string mending;
  std::optional<std::string> print;
};

DatabaseReport Checked(const std::string& folder, Db db) {
  const FolderReport report =
      CheckClientFolder(folder, testing::DerivedExpectations());
  return testing::Of(report.databases, Description(db));
}

// The repair tried on a view of the folder, as the check tries it; *held:
// the most the view held of what the trial wrote.
Ends TriedOnView(const TemporaryDirectory& folder, Db db,
                 std::int64_t* held = nullptr) {
  const DatabaseReport report = Checked(folder.path(), db);
  const FolderView view(folder.path());
  const TriedRepair tried =
      RepairOnView(view, report, FindStoppedRun(folder.path(), report));
  if (held != nullptr) *held = view.peak_bytes_held();
  return {Described(tried.outcome), FingerprintInView(view, Known(db))};
}

// The same mending on a copy of the file itself, rows and all.
Ends MendedInAFile(const TemporaryDirectory& folder, Db db) {
  const TemporaryDirectory copy(testing::MemoryFolder());
  testing::CopyFolderFiles(folder.path(), copy.path());
  const DatabaseReport report = Checked(copy.path(), db);
  const std::optional<StoppedRun> run = FindStoppedRun(copy.path(), report);
  orvexdb::SqliteDatabase database;
  EXPECT_EQ(database.Open(FileOf(copy, db).c_str(), orvexdb::kModeDefault,
                          orvexdb::kOpenReadWrite),
            orvexdb::kOk);
  const MendOutcome outcome =
      MendDatabase(database, database.connection(), Known(db),
                   run.has_value() ? &*run : nullptr, Refusals::kAny, nullptr);
  database.Close();
  const FolderView view(copy.path());
  return {Described(outcome), FingerprintInView(view, Known(db))};
}

// The tables whose rows a view of the folder sets aside before the
// mending.
std::vector<std::string> SetAsideInAView(const TemporaryDirectory& folder,
                                         Db db,
                                         const ExpectedState& expected) {
  const KnownDatabase known{Known(db).row, &Description(db), expected};
  DatabaseReport report = Checked(folder.path(), db);
  report.database = &known;
  const FolderView view(folder.path());
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(Description(db).file, &raw, SQLITE_OPEN_READWRITE,
                            view.vfs_name()),
            SQLITE_OK);
  const Connection connection(raw);
  return SetAsideRows(raw, report);
}

std::vector<std::string> SetAsideInAView(const TemporaryDirectory& folder,
                                         Db db) {
  return SetAsideInAView(folder, db, Expected(db));
}

// Columns out of order in a table of many rows: the trial of the repair
// holds no more of what it wrote than for the table with its few rows, and
// ends as the mending of the file itself does.  Before the trial set rows
// aside, it held every row of the table, three times over.
TEST(RowsSetAsideTest, TheTrialHoldsNoMoreForATableOfManyRows) {
  constexpr int kRows = 30000;
  constexpr std::int64_t kSlack = 64 * 1024;
  struct Case {
    const char* name;
    Db db;
    const char* change;
    const char* table;
    const char* filled_column;
  };
  for (const Case& c : {
           Case{"columns of INSTRUMENT out of order", Db::kMain,
                kInstrumentOutOfOrder, "INSTRUMENT", "InstrumentID"},
           Case{"a column of INSTRUMENT missing before others", Db::kMain,
                "ALTER TABLE INSTRUMENT DROP COLUMN StrikePrice;", "INSTRUMENT",
                "InstrumentID"},
           Case{"columns of ArOrder out of order", Db::kArbitrage,
                "ALTER TABLE ArOrder DROP COLUMN bEnsure;"
                "alter table ArOrder add bEnsure integer default 1;",
                "arorder", "instrument1"},
       }) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory few(testing::MemoryFolder());
    const TemporaryDirectory many(testing::MemoryFolder());
    MakeFolder(few, c.db, {c.change});
    MakeFolder(many, c.db,
               {c.change,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                "FROM n WHERE i < " + std::to_string(kRows) + ") INSERT INTO " +
                    c.table + "(" + c.filled_column +
                    ") SELECT printf('row %08d of many', i) FROM n;"});
    const auto grown = static_cast<std::int64_t>(
        testing::ReadFileBytes(FileOf(many, c.db)).size() -
        testing::ReadFileBytes(FileOf(few, c.db)).size());
    ASSERT_GT(grown, 16 * kSlack);

    std::int64_t held_for_few = 0;
    std::int64_t held_for_many = 0;
    const Ends tried_few = TriedOnView(few, c.db, &held_for_few);
    const Ends tried = TriedOnView(many, c.db, &held_for_many);

    EXPECT_LE(held_for_many, held_for_few + kSlack)
        << "the table's file grew by " << grown << " bytes";
    EXPECT_NE(tried.mending.find("reorder_column done"), std::string::npos)
        << tried.mending;
    EXPECT_EQ(tried.mending, tried_few.mending);
    const Ends mended = MendedInAFile(many, c.db);
    EXPECT_EQ(tried.mending, mended.mending);
    EXPECT_TRUE(tried.print == mended.print) << "the trial left another schema";
  }
}

// Where a row can change what moving a column does (refuse it), the trial
// keeps the rows; where none can, it sets them aside, a trigger on the
// table too, since none fires in the mending.  Either way it ends as the
// mending of the file itself does.
TEST(RowsSetAsideTest, TheTrialEndsAsTheMendingOfTheFileDoes) {
  struct Case {
    const char* name;
    Db db;
    std::vector<std::string> changes;
    std::vector<std::string> set_aside;
    // What the mending says of the move.
    const char* moved = "reorder_column";
  };
  for (const Case& c : {
           Case{"rows that nothing can refuse", Db::kMain,
                {kInstrumentOutOfOrder}, {"INSTRUMENT"}},
           Case{"a trigger that would refuse to update a row", Db::kMain,
                {kInstrumentOutOfOrder,
                 "INSERT INTO INSTRUMENT(InstrumentID) VALUES('held');"
                 "CREATE TRIGGER kept BEFORE UPDATE ON INSTRUMENT BEGIN "
                 "SELECT RAISE(ABORT, 'instruments stay as they are'); END;"},
                {"INSTRUMENT"},
                "reorder_column done"},
           Case{"a row whose generated column breaks its NOT NULL", Db::kMain,
                {kInstrumentOutOfOrder,
                 "INSERT INTO INSTRUMENT(InstrumentID) VALUES('unnamed');",
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = "
                 "substr(sql, 1, length(sql) - 1) || ', Named text AS "
                 "(InstrumentName) NOT NULL)' WHERE name = 'INSTRUMENT';"},
                {}},
           Case{"a check constraint, even one no row breaks", Db::kMain,
                {kInstrumentOutOfOrder,
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = "
                 "substr(sql, 1, length(sql) - 1) || ', CHECK (1))' WHERE "
                 "name = 'INSTRUMENT';"},
                {}},
           Case{"a column named rowid that holds one value twice", Db::kMain,
                {kInstrumentOutOfOrder,
                 "ALTER TABLE INSTRUMENT ADD COLUMN rowid integer;"
                 "UPDATE INSTRUMENT SET rowid = 7;"},
                {}},
           Case{"rows of the arbitrage database's position table",
                Db::kArbitrage,
                {"ALTER TABLE arpos DROP COLUMN date;"
                 "alter table arpos add date integer;",
                 "INSERT INTO arpos(objid, date, direction) VALUES(1, 2, 3);"},
                {"arpos"}},
       }) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory folder(testing::MemoryFolder());
    MakeFolder(folder, c.db, c.changes);

    EXPECT_EQ(SetAsideInAView(folder, c.db), c.set_aside);
    const Ends tried = TriedOnView(folder, c.db);
    const Ends mended = MendedInAFile(folder, c.db);
    EXPECT_NE(tried.mending.find(c.moved), std::string::npos)
        << tried.mending;
    EXPECT_EQ(tried.mending, mended.mending);
    EXPECT_TRUE(tried.print == mended.print) << "the trial left another schema";
  }
}

// Only a table whose columns the mending may move (out of order, or one
// missing that comes before one there, which the mending adds at the end)
// and whose rows neither a run nor the check reads.
TEST(RowsSetAsideTest, SetsAsideOnlyWhereColumnsMayMoveAndNothingReadsRows) {
  // The same catalogue, but for a step that deletes rows of INSTRUMENT.
  ExpectedState reading_instruments = Expected(Db::kMain);
  reading_instruments.effects.push_back(
      {200,
       nullptr,
       {{"delete from INSTRUMENT where InstrumentID = 'x';",
         DeleteRows{"INSTRUMENT",
                    {{"InstrumentID",
                      {SqlValue::Kind::kText, "x", std::nullopt}}}}}}});
  struct Case {
    const char* name;
    bool upgraded;
    const char* change;
    const ExpectedState& expected;
    std::vector<std::string> set_aside;
  };
  for (const Case& c : {
           Case{"the sample, whose run adds every column in order", false, "",
                Expected(Db::kMain), {}},
           Case{"as one run leaves it", true, "", Expected(Db::kMain), {}},
           Case{"out of order", true, kInstrumentOutOfOrder,
                Expected(Db::kMain), {"INSTRUMENT"}},
           Case{"a column missing before others", true,
                "ALTER TABLE INSTRUMENT DROP COLUMN StrikePrice;",
                Expected(Db::kMain), {"INSTRUMENT"}},
           Case{"the last column missing", true,
                "ALTER TABLE INSTRUMENT DROP COLUMN DeliveryMonth;",
                Expected(Db::kMain), {}},
           Case{"out of order, rows a step deletes", true,
                kInstrumentOutOfOrder, reading_instruments, {}},
       }) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory folder(testing::MemoryFolder());
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    if (c.upgraded) testing::RunUpgradeIn(folder.path());
    if (*c.change != '\0') {
      testing::ExecuteOnDatabase(FileOf(folder, Db::kMain), c.change);
    }
    EXPECT_EQ(SetAsideInAView(folder, Db::kMain, c.expected), c.set_aside);
  }
}

// The trial stays as cheap for every table the steps add columns to: each
// column they add is a type and at most a literal default.
TEST(RowsSetAsideTest, EveryColumnTheStepsAddCanBeMovedWithoutItsRows) {
  for (const Db db : {Db::kMain, Db::kArbitrage}) {
    ASSERT_FALSE(Expected(db).columns.empty());
    for (const ExpectedColumn& column : Expected(db).columns) {
      const auto* add =
          std::get_if<AddColumn>(&Expected(db).EffectAt(column.at));
      ASSERT_NE(add, nullptr) << Expected(db).TextAt(column.at);
      EXPECT_TRUE(add->unconstrained) << Expected(db).TextAt(column.at);
    }
  }
}

}  // namespace
}  // namespace dbupgrade::check
