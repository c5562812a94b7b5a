/*
 * Runs PutBackLostRows on real database files and checks both what it returns and what the file
 * holds afterwards. Each test writes a lost-and-found table by script, with the tables of the new
 * file where it needs them, and describes the damaged file by hand in a WhereRowsBelong. PutBackIn
 * then does the work in a transaction and commits it, so that the later queries see the finished
 * file.
 */
#include "salvage/put_back.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "salvage/sql.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::salvage {
namespace {

using testing::Rows;
using testing::TemporaryDirectory;

// Four leading columns and five fields, so LostFieldCount gives 5 here.
constexpr char kLostTable[] =
    "CREATE TABLE lost_and_found(rootpgno INTEGER, pgno INTEGER,"
    " nfield INTEGER, id INTEGER, c0, c1, c2, c3, c4);";

// Puts back the rows of a new file made by the script, in a transaction as
// the salvage does.
PutBack PutBackIn(const std::string& out, const WhereRowsBelong& where) {
  Result<Connection> connection =
      OpenDatabase(out, SQLITE_OPEN_READWRITE, nullptr);
  EXPECT_TRUE(connection.ok()) << connection.why();
  EXPECT_TRUE(Execute(connection->get(), "BEGIN").ok());
  const Result<PutBack> put_back =
      PutBackLostRows(connection->get(), "lost_and_found", where);
  EXPECT_TRUE(put_back.ok()) << put_back.why();
  EXPECT_TRUE(Execute(connection->get(), "COMMIT").ok());
  // A failure is already noted by then; the empty result lets the test run on to its other checks.
  return put_back.ok() ? *put_back : PutBack{};
}

TEST(PutBackTest, ARowKeepsItsRowidWhereFreeAndGoesOnlyWhereTheTableTakesIt) {
  TemporaryDirectory folder;
  const std::string out = folder.File("salvaged.dat");
  // The first four values of a row are its root page, page, field count and rowid. All seven rows
  // share root 5, so each is judged alone: t has four columns, its rowid column wants NULL in c0,
  // and name takes no NULL.
  testing::CreateDatabaseFromScript(out, std::string(kLostTable) + R"sql(
    CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, size INTEGER,
                   added TEXT DEFAULT 'later');
    INSERT INTO t VALUES(1, 'one', 1, 'x'), (2, 'two', 2, 'x');
    INSERT INTO lost_and_found VALUES
      (5, 9, 4, 3, NULL, 'free rowid', 3, 'x', NULL),
      (5, 9, 4, 1, NULL, 'one', 1, 'x', NULL),
      (5, 9, 4, 2, NULL, 'rowid taken', 2, 'x', NULL),
      (5, 9, 3, 4, NULL, 'before the column was added', 4, NULL, NULL),
      (5, 9, 5, 5, NULL, 'more fields than columns', 5, 'x', 'y'),
      (5, 9, 4, 6, NULL, NULL, 6, 'x', NULL),
      (5, 9, 2, NULL, 'an index entry', 7, NULL, NULL, NULL);
  )sql");
  WhereRowsBelong where;
  where.tables_by_root = {{5, "t"}};

  const PutBack put_back = PutBackIn(out, where);

  // The first pass fills rowids 3 and 4, so the row whose rowid 2 was taken gets 5 in the second.
  // The row with three fields takes the default of the column it lacks.
  EXPECT_EQ(
      testing::QueryDatabase(out, "SELECT rowid, * FROM t ORDER BY rowid"),
      (Rows{{"1", "1", "one", "1", "x"},
            {"2", "2", "two", "2", "x"},
            {"3", "3", "free rowid", "3", "x"},
            {"4", "4", "before the column was added", "4", "later"},
            {"5", "5", "rowid taken", "2", "x"}}));
  // Rowid 1 stays behind because t already holds that very row. The others have a field too many,
  // a NULL name and no rowid.
  EXPECT_EQ(testing::QueryDatabase(
                out, "SELECT quote(id) FROM lost_and_found ORDER BY rowid"),
            (Rows{{"1"}, {"5"}, {"6"}, {"NULL"}}));
  EXPECT_EQ(put_back.rows_by_table.at("t"), 3);
  EXPECT_EQ(put_back.rows_left, 4);
}

TEST(PutBackTest,
     AGroupNoSchemaPlacesGoesOnlyWhereExactlyOneTableIsACandidate) {
  TemporaryDirectory folder;
  const std::string out = folder.File("salvaged.dat");
  // Root 7 fits both b and c, so it stays. Root 8 has a NULL that c refuses, which leaves b alone.
  // Roots 11 and 12 have three fields, too many for b and c, so a is their one chance.
  testing::CreateDatabaseFromScript(out, std::string(kLostTable) + R"sql(
    CREATE TABLE a(x INTEGER PRIMARY KEY, y TEXT, z TEXT);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
    INSERT INTO a SELECT i, 'y', 'z' FROM n;
    CREATE TABLE b(p TEXT, q TEXT);
    INSERT INTO lost_and_found VALUES
      (7, 7, 2, 20, 'fits b and c', 'n', NULL, NULL, NULL),
      (8, 8, 2, 21, NULL, 'fits b, c takes no NULL', NULL, NULL, NULL),
      (9, 9, 2, 22, 'under an index root', 'n', NULL, NULL, NULL),
      (11, 11, 3, 15, NULL, 'below a page a lost', 'w', NULL, NULL),
      (11, 11, 3, 16, NULL, 'below a page a lost', 'w', NULL, NULL),
      (12, 12, 3, 5, NULL, 'rowids a holds', 'w', NULL, NULL),
      (12, 12, 3, 6, NULL, 'rowids a holds', 'w', NULL, NULL);
  )sql");
  const std::vector<KnownTable> known{
      {"b", "CREATE TABLE b(p TEXT, q TEXT)", std::nullopt},
      {"c", "CREATE TABLE c(u TEXT NOT NULL, v TEXT)", std::nullopt}};
  // schema_whole stays false, without which b and c would not be considered at all. Of the ranges
  // a lost, the first holds rowids 15 and 16 and the second 5 and 6, but a still has rows 5 and 6.
  WhereRowsBelong where;
  where.other_roots = {9};
  where.lost_rowids = {{"a", {LostRowids{10, 18}, LostRowids{0, 8}}}};
  where.known = known;
  where.recovered = {{"a", 10}, {"b", 0}};

  const PutBack put_back = PutBackIn(out, where);

  EXPECT_EQ(testing::QueryDatabase(out, "SELECT rowid, * FROM b"),
            (Rows{{"21", "NULL", "fits b, c takes no NULL"}}));
  EXPECT_EQ(
      testing::QueryDatabase(out, "SELECT rowid, y FROM a WHERE rowid > 10"),
      (Rows{{"15", "below a page a lost"}, {"16", "below a page a lost"}}));
  // DISTINCT folds the two rows under root 12 into one line, so three lines stand for the four
  // rows left.
  EXPECT_EQ(
      testing::QueryDatabase(out,
                             "SELECT DISTINCT coalesce(c0, c1) FROM "
                             "lost_and_found ORDER BY rowid"),
      (Rows{{"fits b and c"}, {"under an index root"}, {"rowids a holds"}}));
  // Being a candidate does not make a table: c is created once a group is placed in it, and here
  // none is.
  EXPECT_EQ(testing::QueryDatabase(
                out, "SELECT count(*) FROM sqlite_schema WHERE name = 'c'"),
            Rows{{"0"}});
  EXPECT_EQ(put_back.rows_left, 4);
}

TEST(PutBackTest,
     AKnownTableTheNewFileLacksIsMadeAndAnEmptiedLostTableDropped) {
  TemporaryDirectory folder;
  const std::string out = folder.File("salvaged.dat");
  // The rows lie on pages 3 and 4 but share root 3, so they form one group. The second has one
  // field, and its v comes out NULL.
  testing::CreateDatabaseFromScript(out, std::string(kLostTable) + R"sql(
    INSERT INTO lost_and_found VALUES
      (3, 3, 2, 1, 'rows of c', 'v', NULL, NULL, NULL),
      (3, 4, 1, 2, 'rows of c', NULL, NULL, NULL, NULL);
  )sql");
  const std::vector<KnownTable> known{
      {"c", "CREATE TABLE c(u TEXT NOT NULL, v TEXT)", 3}};
  // The root is looked up in this map, not in the known table's own entry. Since the file has no
  // c, its shape comes from the statement.
  WhereRowsBelong where;
  where.tables_by_root = {{3, "c"}};
  where.known = known;

  const PutBack put_back = PutBackIn(out, where);

  EXPECT_EQ(testing::QueryDatabase(out, "SELECT rowid, * FROM c"),
            (Rows{{"1", "rows of c", "v"}, {"2", "rows of c", "NULL"}}));
  // Both rows moved, so the count left is 0 and the table is dropped whole, without deleting row
  // by row.
  EXPECT_EQ(
      testing::QueryDatabase(
          out,
          "SELECT count(*) FROM sqlite_schema WHERE name = 'lost_and_found'"),
      Rows{{"0"}});
  EXPECT_EQ(put_back.rows_left, 0);
}

}  // namespace
}  // namespace dbupgrade::salvage
