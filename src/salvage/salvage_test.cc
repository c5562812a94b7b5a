/*
 * Salvages damaged copies of one sound database and compares the result with that sound file and
 * with what SQLite's recovery keeps by itself. The fixture builds the sound file once for a suite.
 * A test copies it into a folder of its own, damages the copy, salvages it into a new file and
 * then counts or compares rows through plain SQL. Where a test checks that nothing else was
 * touched, it records the folder's bytes after the damage and before the salvage, so a later
 * difference is the salvage's doing. Other tests build their own input: the rebuilt headers, the
 * files that are no database, and the CREATE statements run in memory.
 */
#include "salvage/salvage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "salvage/sql.h"
#include "testing/case_name.h"
#include "testing/damage.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::salvage {
namespace {

using testing::DamageKind;
using testing::ReadFileBytes;
using testing::TemporaryDirectory;

// A count always gives one row of one field, which the two at(0) calls reach. The name goes
// between double quotes as it stands, so it must not hold a double quote itself.
std::int64_t RowsOf(const std::string& database, const std::string& table) {
  return std::stoll(
      testing::QueryDatabase(database, "SELECT count(*) FROM \"" + table + "\"")
          .at(0)
          .at(0));
}

// Rows in every table of a file, SQLite's own left out, lost_and_found
// included.
std::int64_t AllRows(const std::string& database) {
  std::int64_t rows = 0;
  // In a LIKE pattern a bare underscore matches any character, so it is escaped here; otherwise a
  // table called "sqlitex1" would be left out of the count as well.
  for (const auto& table : testing::QueryDatabase(
           database,
           "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
           "LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    rows += RowsOf(database, table.at(0));
  }
  return rows;
}

bool HasTable(const std::string& database, const std::string& table) {
  return !testing::QueryDatabase(database,
                                 "SELECT 1 FROM sqlite_schema WHERE "
                                 "type = 'table' AND name = '" +
                                     table + "'")
              .empty();
}

// A table's rows with their rowids, in a form to compare two files by.
std::vector<std::vector<std::string>> RowsWithRowids(
    const std::string& database, const std::string& table) {
  // The rowid is asked for by name because * leaves it out unless a column stands for it. The
  // fixed order lets two lists be compared element by element.
  return testing::QueryDatabase(
      database, "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid");
}

// What a salvaged file holds: rows in every table, SQLite's own left out,
// lost_and_found included; and of the rows in the file's own tables, those
// that the sound file does not hold (the same rowid and the same fields in
// the table of the same name).
struct Kept {
  std::int64_t rows = 0;
  std::int64_t foreign = 0;
};

// Gives -1 when the query fails, a value no real count takes. EXPECT does not stop the function,
// but a failed prepare leaves the statement null, which sqlite3_step answers with an error and
// sqlite3_finalize ignores.
std::int64_t QueryCount(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(
      sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(connection);
  const std::int64_t count = sqlite3_step(statement) == SQLITE_ROW
                                 ? sqlite3_column_int64(statement, 0)
                                 : -1;
  sqlite3_finalize(statement);
  return count;
}

// Counts foreign rows by attaching the sound file to a connection on the salvaged one, so that a
// single query can subtract one table from its namesake.
Kept KeptIn(const std::string& salvaged, const std::string& sound) {
  Kept kept{AllRows(salvaged), 0};
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open_v2(salvaged.c_str(), &connection,
                            SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(connection, ("ATTACH '" + sound + "' AS sound").c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (const auto& table : testing::QueryDatabase(
           salvaged,
           "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
           "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name != "
           "'lost_and_found'")) {
    const std::string name = "\"" + table.at(0) + "\"";
    // EXCEPT drops a row only if its rowid and all its fields match. With rowids 1, 2 and 3
    // salvaged and only 1 and 2 alike in the sound file, one row is foreign; a known rowid with a
    // changed field counts too. A table the sound file lacks has nothing to be compared with, so
    // all its rows are foreign.
    kept.foreign +=
        HasTable(sound, table.at(0))
            ? QueryCount(connection,
                         "SELECT count(*) FROM (SELECT rowid, * FROM main." +
                             name + " EXCEPT SELECT rowid, * FROM sound." +
                             name + ")")
            : RowsOf(salvaged, table.at(0));
  }
  sqlite3_close(connection);
  return kept;
}

// What SQLite's recovery alone keeps of a damaged file, as the sqlite3
// shell's .recover reads it.
Kept KeptByRecoveryAlone(const std::string& folder, const std::string& file,
                         const std::string& sound) {
  // The recovered file goes into a folder of its own, so the folder of the damaged file does not
  // gain it.
  TemporaryDirectory into;
  const std::string out = into.File("recovered.db");
  // A recovery that fails counts as no rows and no foreign rows. The salvage then meets the bar
  // for rows with any number, but may not put a single row into a wrong table.
  return testing::RecoverAsTheShellDoes(folder, file, out) ? KeptIn(out, sound)
                                                           : Kept{};
}

class SalvageTest : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, not once for each test. The suites share the
  // static pointer, so the teardown deletes the folder and clears the pointer before another suite
  // sets it again.
  static void SetUpTestSuite() {
    sound_folder_ = new TemporaryDirectory;
    testing::CreateDamageableDatabase(Sound());
  }
  static void TearDownTestSuite() {
    delete sound_folder_;
    sound_folder_ = nullptr;
  }

  // The database before any damage; never changed.
  static std::string Sound() { return sound_folder_->File("sound.dat"); }

  // A copy of the sound database in the test's own folder.
  std::string Copy() {
    // The damage is done to this copy, because the sound file serves the whole suite and is also
    // what results are compared with.
    const std::string copy = folder_.File("orvexdb.dat");
    testing::WriteFileBytes(copy, ReadFileBytes(Sound()));
    return copy;
  }

  // The sound file's tables as a sound copy of it tells them, with or
  // without their root pages.
  static std::vector<KnownTable> KnownTables(bool with_root_pages) {
    std::vector<KnownTable> known;
    for (const auto& row : testing::QueryDatabase(
             Sound(),
             "SELECT name, sql, rootpage FROM sqlite_schema WHERE "
             "type = 'table' ORDER BY rowid")) {
      // A missing root page is told apart from a known one by an empty optional. Name and SQL are
      // filled in either way, so the tests with and without root pages differ in that one field.
      known.push_back({row.at(0), row.at(1),
                       with_root_pages
                           ? std::optional<std::int64_t>(std::stoll(row.at(2)))
                           : std::nullopt});
    }
    return known;
  }

  // Compares whole lists, so a lost row, an extra row, a changed field and a changed rowid each
  // make it fail.
  static void ExpectSameRows(const std::string& salvaged,
                             const std::string& table) {
    EXPECT_EQ(RowsWithRowids(salvaged, table), RowsWithRowids(Sound(), table))
        << table;
  }

  // GoogleTest makes a new fixture object for each test, so a test starts with an empty folder and
  // can reuse the same file names.
  TemporaryDirectory folder_;

 private:
  static TemporaryDirectory* sound_folder_;
};

TemporaryDirectory* SalvageTest::sound_folder_ = nullptr;

// What the report says of each table agrees with what the new file holds.
void ExpectReportTrue(const SalvageReport& report, const std::string& out) {
  for (const TableSalvage& table : report.tables) {
    // A row in the new file was either read in its table or put back into it later, and must be
    // counted in exactly one of the two. A table with 90 rows recovered and 10 put back has to
    // hold 100.
    EXPECT_EQ(RowsOf(out, table.table),
              table.rows_recovered + table.rows_put_back)
        << table.table;
  }
  // Without a lost_and_found table the report must say zero, so the table's absence and the number
  // have to agree.
  EXPECT_EQ(report.rows_left_lost,
            HasTable(out, kLostAndFound) ? RowsOf(out, kLostAndFound) : 0);
}

class SalvageDamageTest : public SalvageTest,
                          public ::testing::WithParamInterface<DamageKind> {};

TEST_P(SalvageDamageTest,
       KeepsAtLeastWhatTheRecoveryAloneKeepsAndTouchesNothing) {
  const DamageKind& kind = GetParam();
  const std::string damaged = Copy();
  kind.damage(damaged);
  const Kept bar = KeptByRecoveryAlone(folder_.path(), "orvexdb.dat", Sound());
  // Taken after the damage and after the recovery that sets the bar, so neither of them can show
  // up as a change made by the salvage.
  std::map<std::string, std::string> files =
      testing::FolderBytes(folder_.path());
  const std::string out = folder_.File("salvaged.dat");

  const Result<SalvageReport> report = SalvageDatabase(damaged, out, {});

  ASSERT_TRUE(report.ok()) << report.why();
  // The new file's own bytes join the expected folder, so the comparison of the whole maps also
  // fails on a journal or other file left behind.
  files["salvaged.dat"] = ReadFileBytes(out);
  EXPECT_EQ(testing::FolderBytes(folder_.path()), files)
      << "the damaged file and its folder keep their bytes; only the new file "
         "is added";
  EXPECT_EQ(testing::IntegrityCheck(out), std::vector<std::string>{"ok"});
  const Kept kept = KeptIn(out, Sound());
  // With only the header damaged the pages still hold all rows, so all are required. The strict
  // comparison with the bar also shows that the recovery alone loses rows here, which is what
  // rebuilding the header is for.
  if (kind.header) {
    EXPECT_EQ(kept.rows, AllRows(Sound())) << "only the header was damaged";
    EXPECT_GT(kept.rows, bar.rows);
    EXPECT_TRUE(report->header_rebuilt.has_value());
  } else {
    EXPECT_GE(kept.rows, bar.rows);
    EXPECT_FALSE(report->header_rebuilt.has_value());
  }
  // The limit is the number of rows the recovery alone misplaces, which need not be zero, so the
  // salvage is held to doing no worse.
  EXPECT_LE(kept.foreign, bar.foreign)
      << "rows put into a table that does not hold them";
  ExpectReportTrue(*report, out);
  // Only pages moved from one table's tree into another's hold rows out
  // of their place; no other damage is said to.
  const bool swapped = std::string(kind.name) == "TwoPagesSwapped";
  // Summed over all tables, so the check does not depend on which table each of the two swapped
  // pages is counted for.
  std::int64_t out_of_place = 0;
  for (const TableSalvage& table : report->tables) {
    out_of_place += table.pages_out_of_place;
  }
  EXPECT_EQ(out_of_place, swapped ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SalvageDamageTest,
                         ::testing::ValuesIn(testing::kDamageKinds.begin(),
                                             testing::kDamageKinds.end()),
                         testing::CaseName());

// An interior page of a table's tree holds child pointers and dividing keys but no rows. Zeroing
// one cuts the leaves below it off from the tree while their rows still lie in the file, so the
// salvage can be held to returning every row.
TEST_F(SalvageTest, RowsBelowALostInteriorPageGoBackIntoTheirTable) {
  const std::string damaged = Copy();
  const std::string table = testing::TablesByPages(damaged).at(0);
  testing::ZeroPage(damaged,
                    testing::InnerInteriorPagesOf(damaged, table).at(0));
  const std::string out = folder_.File("salvaged.dat");

  const Result<SalvageReport> report = SalvageDatabase(damaged, out, {});

  ASSERT_TRUE(report.ok()) << report.why();
  ExpectSameRows(out, table);
  EXPECT_EQ(report->rows_left_lost, 0);
  EXPECT_FALSE(HasTable(out, kLostAndFound));
  for (const TableSalvage& salvaged : report->tables) {
    // One page was zeroed, so exactly one is unreadable, and it is counted for the table that
    // owned it and for no other.
    EXPECT_EQ(salvaged.pages_unreadable, salvaged.table == table ? 1 : 0)
        << salvaged.table;
    // Compares two truth values: the table that was hit must have had rows put back, and each
    // other table must have had none.
    EXPECT_EQ(salvaged.rows_put_back > 0, salvaged.table == table)
        << salvaged.table;
  }
}

// The file can no longer say which tables it had, so names, statements and root pages come from
// the sound file instead. With a root page known for each table, no row has to be placed by its
// shape.
TEST_F(SalvageTest, ALostSchemaPageWithTheTablesOfASoundCopyKeepsEveryRow) {
  const std::string damaged = Copy();
  testing::DamageSchemaPage(damaged);
  const std::vector<KnownTable> known = KnownTables(true);
  const std::string out = folder_.File("salvaged.dat");

  const Result<SalvageReport> report = SalvageDatabase(damaged, out, known);

  ASSERT_TRUE(report.ok()) << report.why();
  for (const KnownTable& table : known) ExpectSameRows(out, table.name);
  // The loop below runs over the reported tables, so a table missing from the report would go
  // unnoticed without this check.
  ASSERT_EQ(report->tables.size(), known.size());
  for (const TableSalvage& salvaged : report->tables) {
    // With the schema page gone no row is reached through a table of the file itself, so every row
    // has to count as put back and none as merely recovered.
    EXPECT_EQ(salvaged.rows_put_back, RowsOf(Sound(), salvaged.table));
  }
  // What is left is the indexes' entries, which have no rowid.
  if (report->rows_left_lost > 0) {
    EXPECT_EQ(
        testing::QueryDatabase(
            out, "SELECT count(*) FROM lost_and_found WHERE id IS NOT NULL"),
        testing::Rows{{"0"}});
  }
  EXPECT_EQ(testing::IntegrityCheck(out), std::vector<std::string>{"ok"});
}

// Without root pages the shape of a row is all there is to go by, and a row that fits two known
// tables must stay in lost_and_found rather than be guessed into one.
TEST_F(SalvageTest, WithoutRootPagesRowsGoOnlyWhereExactlyOneKnownTableFits) {
  const std::string damaged = Copy();
  testing::DamageSchemaPage(damaged);
  const std::string out = folder_.File("salvaged.dat");

  const Result<SalvageReport> report =
      SalvageDatabase(damaged, out, KnownTables(false));

  ASSERT_TRUE(report.ok()) << report.why();
  // The orders fit only orders (the rowid's field is NULL, and they hold
  // more fields than the others have columns); the fills only fills (their
  // first field is no rowid).  The accounts fit accounts and fills alike.
  ExpectSameRows(out, "orders");
  ExpectSameRows(out, "fills");
  // The rows of accounts could be either table's, so the table is not made. The exact count that
  // follows shows that all of them are kept in lost_and_found and none is dropped.
  EXPECT_FALSE(HasTable(out, "accounts"));
  EXPECT_EQ(testing::QueryDatabase(out,
                                   "SELECT count(*) FROM lost_and_found "
                                   "WHERE id IS NOT NULL"),
            (testing::Rows{{std::to_string(RowsOf(Sound(), "accounts"))}}));
}

// With the file's schema read whole, a known table it does not name was
// never in the file: no row is put into one, and it does not stand in the
// way of the table that lost the page where a row lay.
TEST_F(SalvageTest, AKnownTableAWholeSchemaDoesNotNameTakesNoRow) {
  const std::string damaged = Copy();
  testing::CutShort(damaged, 0.6);
  const std::vector<KnownTable> none;
  // Twelve columns without types or constraints, and no root page: a table that a row's shape
  // alone would hardly rule out, so leaving it empty must follow from the file's own schema.
  const std::vector<KnownTable> other = {
      {"later", "CREATE TABLE later(a, b, c, d, e, f, g, h, i, j, k, l)",
       std::nullopt}};
  // Rows put back by table name: index 0 is the run without the extra known table, index 1 the run
  // with it.
  std::map<std::string, std::int64_t> put_back[2];
  for (int with = 0; with < 2; ++with) {
    // Each run needs its own output name, because the salvage refuses a name that is already
    // taken.
    const std::string out = folder_.File("salvaged" + std::to_string(with));
    const Result<SalvageReport> report =
        SalvageDatabase(damaged, out, with == 1 ? other : none);
    ASSERT_TRUE(report.ok()) << report.why();
    EXPECT_FALSE(HasTable(out, "later"));
    for (const TableSalvage& table : report->tables) {
      put_back[with][table.table] = table.rows_put_back;
    }
  }
  EXPECT_EQ(put_back[1], put_back[0]);
  // Two runs that put nothing back would be equal as well, so the comparison above proves
  // something only if this sum is above zero.
  std::int64_t put = 0;
  for (const auto& [table, rows] : put_back[0]) put += rows;
  EXPECT_GT(put, 0) << "the cut leaves rows below lost pages";
}

// A copy's schema is another file's text: only one statement that makes a
// table or an index is run from it, never what follows or anything else.
TEST(CreateStatementTest, RunsOneStatementThatMakesATableOrAnIndexOnly) {
  struct Case {
    const char* sql;
    bool runs;
  };
  const Case cases[] = {
      {"CREATE TABLE made(a, b)", true},
      {"  create table made(a)  ;  ", true},
      {"CREATE INDEX made_a ON kept(a)", true},
      {"CREATE UNIQUE INDEX made_a ON kept(a)", true},
      {"CREATE INDEX made_a ON kept(a); DELETE FROM kept", false},
      {"CREATE TABLE made(a); DROP TABLE kept", false},
      {"DELETE FROM kept", false},
      {"ATTACH 'elsewhere.db' AS other", false},
      {"CREATE TRIGGER gone AFTER INSERT ON kept BEGIN DELETE FROM kept; END",
       false},
      {"CREATE VIEW made AS SELECT * FROM kept", false},
      {"", false},
  };
  // Each case starts from a new database in memory, so what one statement made or removed cannot
  // affect the next case.
  for (const Case& one : cases) {
    SCOPED_TRACE(one.sql);
    Result<Connection> db = OpenDatabase(
        ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(Execute(db->get(),
                        "CREATE TABLE kept(a); INSERT INTO kept "
                        "VALUES (1), (2);")
                    .ok());
    EXPECT_EQ(ExecuteCreateStatement(db->get(), one.sql).ok(), one.runs);
    const Result<std::int64_t> rows =
        QueryInteger(db->get(), "SELECT count(*) FROM kept");
    // A failed query becomes -1, which matches neither expected count. A statement that dropped
    // the table would therefore be caught here, just like one that deleted its rows.
    EXPECT_EQ(rows.ok() ? *rows : -1, 2);
    // The pattern finds both the table "made" and the index "made_a". Zero for "CREATE TABLE
    // made(a); DROP TABLE kept" shows that the first statement was not run before the second was
    // noticed.
    const Result<std::int64_t> made = QueryInteger(
        db->get(),
        "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'made%'");
    EXPECT_EQ(made.ok() ? *made : -1, one.runs ? 1 : 0);
  }
}

// The header's page size field doubled: a header SQLite takes, over pages
// of half that size.
void DoublePageSize(const std::string& database) {
  std::string bytes = ReadFileBytes(database);
  // The page size is stored with its high byte first, at offset 16. For 4096, which is 0x1000,
  // that byte goes from 0x10 to 0x20 and the header then says 8192.
  bytes.at(16) = static_cast<char>(bytes.at(16) * 2);
  testing::WriteFileBytes(database, bytes);
}

void OverwriteHeader(const std::string& database) {
  testing::OverwriteFileHeader(database, 3);
}

// Rows of every length, some spilling onto overflow pages at each page size,
// in a table and an index: each page must still read as a b-tree page.
TEST_F(SalvageTest, ADamagedHeaderIsRebuiltFromThePages) {
  struct Case {
    const char* name;
    int page_size;
    const char* encoding;
    void (*damage)(const std::string& database);
  };
  // 512 and 65536 are the smallest and largest page sizes SQLite has; the largest does not fit the
  // two-byte field and is stored there as 1. The three text encodings are covered as well, since
  // the header is also where SQLite records the encoding.
  for (const Case& test :
       {Case{"smallest", 512, "UTF-8", OverwriteHeader},
        Case{"largest", 65536, "UTF-16le", OverwriteHeader},
        Case{"big-endian", 1024, "UTF-16be", OverwriteHeader},
        Case{"usual", 4096, "UTF-8", OverwriteHeader},
        Case{"sane but twice the page size", 4096, "UTF-8", DoublePageSize}}) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory folder;
    const std::string damaged = folder.File("orvexdb.dat");
    testing::CreateDatabaseFromScript(
        damaged, "PRAGMA page_size = " + std::to_string(test.page_size) +
                     "; PRAGMA encoding = '" + test.encoding +
                     "'; CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c);"
                     " CREATE INDEX t_b ON t(b);"
                     " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1"
                     " FROM n WHERE i < 800) INSERT INTO t SELECT i,"
                     " printf('row %05d %.*c', i, i * 37 % 3000, 'x'),"
                     " zeroblob(i * 101 % 5000) FROM n;");
    // Dumped before the damage, since the file cannot serve as its own reference afterwards.
    const std::string sound = testing::DumpDatabase(damaged);
    test.damage(damaged);
    const std::string out = folder.File("salvaged.dat");

    const Result<SalvageReport> report = SalvageDatabase(damaged, out, {});

    ASSERT_TRUE(report.ok()) << report.why();
    // In the last case the header says 8192 while 4096 is expected, so a page size that is merely
    // valid must not be believed when the pages contradict it.
    EXPECT_EQ(
        report->header_rebuilt,
        "page size " + std::to_string(test.page_size) + ", " + test.encoding);
    EXPECT_EQ(testing::DumpDatabase(out), sound);
    ASSERT_EQ(report->tables.size(), 1u);
    EXPECT_EQ(report->tables[0].pages_unreadable, 0);
  }
}

TEST_F(SalvageTest, TheCommitsOfAWriteAheadLogArePartOfTheFile) {
  const std::string damaged = Copy();
  testing::ExecuteKeepingWriteAheadLog(
      damaged, "INSERT INTO accounts VALUES('acct-wal', '日志', 1);");
  testing::OverwriteFileHeader(damaged, 5);
  std::map<std::string, std::string> files =
      testing::FolderBytes(folder_.path());
  // Without the log file beside the database the test would prove nothing, because the new row
  // would then have to be in the main file.
  ASSERT_TRUE(files.contains("orvexdb.dat-wal"));
  const std::string out = folder_.File("salvaged.dat");

  const Result<SalvageReport> report = SalvageDatabase(damaged, out, {});

  ASSERT_TRUE(report.ok()) << report.why();
  EXPECT_EQ(testing::QueryDatabase(
                out, "SELECT holder FROM accounts WHERE name = 'acct-wal'"),
            testing::Rows{{"日志"}});
  // The recorded files include the log, so it too must keep its bytes: the salvage may read it but
  // not fold it into the damaged file.
  files["salvaged.dat"] = ReadFileBytes(out);
  EXPECT_EQ(testing::FolderBytes(folder_.path()), files);
}

TEST_F(SalvageTest, RefusesWhatItCannotSalvageAndLeavesNoNewFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // The 8192 zero bytes have a plausible length for a database but no page that can be read, and
  // the empty file has a reason of its own.
  for (const Case& test :
       {Case{"text", "these are the notes of a support call, not a database\n",
             "not a database"},
        Case{"zeros", std::string(8192, '\0'), "not a database"},
        Case{"empty", "", "empty"}}) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory folder;
    const std::string damaged = folder.File("orvexdb.dat");
    testing::WriteFileBytes(damaged, test.bytes);

    const Result<SalvageReport> report =
        SalvageDatabase(damaged, folder.File("salvaged.dat"), {});

    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.why().find(test.why), std::string::npos) << report.why();
    // The reason has to stay on one line.
    EXPECT_EQ(report.why().find('\n'), std::string::npos);
    // Only the input may be left, so an output file begun before the refusal has to be gone again.
    EXPECT_EQ(testing::ListFolder(folder.path()),
              std::vector<std::string>{"orvexdb.dat"});
  }
}

TEST_F(SalvageTest, RefusesANewFileNameThatIsTaken) {
  const std::string damaged = Copy();
  // SQLite keeps a database's rollback journal under the database's name with "-journal" added, so
  // a stranger's file of that name is in the way just as one with the new file's own name is.
  for (const char* taken : {"salvaged.dat", "salvaged.dat-journal"}) {
    SCOPED_TRACE(taken);
    testing::WriteFileBytes(folder_.File(taken), "someone's file");
    const std::map<std::string, std::string> files =
        testing::FolderBytes(folder_.path());

    const Result<SalvageReport> report =
        SalvageDatabase(damaged, folder_.File("salvaged.dat"), {});

    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.why().find("there already"), std::string::npos)
        << report.why();
    EXPECT_EQ(testing::FolderBytes(folder_.path()), files);
    // Cleared so that the second round meets only the journal name and cannot be refused because
    // of the first file.
    std::filesystem::remove(folder_.File(taken));
  }
}

}  // namespace
}  // namespace dbupgrade::salvage
