/*
 * Pins what ReadSqlStatement makes of one SQL text: the alternative of SqlStatement it yields, the
 * names and values it carries, and the texts it refuses. The accepting tests go through Read,
 * which unwraps the Result, and pick the expected alternative with std::get, so a wrong one throws
 * and fails the test. The refusing tests call ReadSqlStatement directly, since failure is what
 * they want, and ask for a reason as well. Number, Text and kNull build the values to compare
 * with.
 */
#include "check/inspect/sql_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dbupgrade::check {
namespace {

// A refusal fails the test here, by EXPECT because ASSERT cannot be used in a function that
// returns a value. The caller then goes on with a TransactionControl, on which std::get for
// another alternative throws.
SqlStatement Read(std::string_view sql) {
  Result<SqlStatement> statement = ReadSqlStatement(sql);
  EXPECT_TRUE(statement.ok()) << sql << ": " << statement.why();
  return statement.ok() ? std::move(statement).value() : TransactionControl{};
}

// The digits are the number as the SQL writes it, sign included. Leaving the integer out says that
// none is expected, as for 5.0 or a number too large for 64 bits.
SqlValue Number(std::string digits,
                std::optional<std::int64_t> integer = std::nullopt) {
  return {SqlValue::Kind::kNumber, std::move(digits), integer};
}
SqlValue Text(std::string bytes) {
  return {SqlValue::Kind::kText, std::move(bytes), std::nullopt};
}
// Its bytes are as empty as those of Text(""); the kind alone tells the two apart.
const SqlValue kNull{SqlValue::Kind::kNull, "", std::nullopt};

TEST(SqlReaderTest, CreateTableNamesItsColumnsNotTheirTypes) {
  // The default 'a,b)' holds a comma and a closing parenthesis. Splitting on them without minding
  // the quotes would invent a column or end the list before price.
  const auto create = std::get<CreateTable>(Read(
      "create table Locks(ID INTEGER PRIMARY KEY,"
      "name varchar(31) default 'a,b)',price double )"));
  EXPECT_EQ(create.table, "Locks");
  EXPECT_EQ(create.columns, (std::vector<std::string>{"ID", "name", "price"}));
}

TEST(SqlReaderTest, AddColumnReadsTheTableAndColumn) {
  // The cases vary what must not matter: the keywords' case, two spaces after ADD, a missing
  // semicolon. In the last one the table and the column themselves begin with "add", so the
  // keyword has to be matched as a whole word.
  for (const auto& [sql, table, column] :
       {std::tuple{"ALTER TABLE ArLegOrder ADD  ValidDate INTEGER DEFAULT 0;",
                   "ArLegOrder", "ValidDate"},
        std::tuple{"alter table t add x integer default -1", "t", "x"},
        std::tuple{"alter table addresses add address varchar(9)",
                   "addresses", "address"}}) {
    const auto add = std::get<AddColumn>(Read(sql));
    EXPECT_EQ(add.table, table) << sql;
    EXPECT_EQ(add.column, column) << sql;
  }
}

// Whether adding the column asks SQLite to look at the rows already there:
// only a type and a literal default do not.
TEST(SqlReaderTest, AddColumnTellsWhetherItIsUnconstrained) {
  // False is no refusal: Read expects each of these texts to be read, even default -'a' and
  // default 1 2, and only the flag tells them apart. "not null" stands once before the default and
  // once after it, so looking at only one side of the literal is not enough.
  for (const auto& [sql, unconstrained] : {
           std::pair{"alter table t add x integer default -1;", true},
           std::pair{"alter table t add x varchar(40) default ''", true},
           std::pair{"alter table t add x numeric(10, 2) DEFAULT 'a'", true},
           std::pair{"alter table t add x double precision default +1.5", true},
           std::pair{"alter table t add x integer default null", true},
           std::pair{"alter table t add x", true},
           std::pair{"alter table t add x integer not null default 0", false},
           std::pair{"alter table t add x integer default 0 not null", false},
           std::pair{"alter table t add x integer check (x > 0)", false},
           std::pair{"alter table t add x integer references u(id)", false},
           std::pair{"alter table t add x integer default (1 + 1)", false},
           std::pair{"alter table t add x text default current_time", false},
           std::pair{"alter table t add x as (y + 1) stored", false},
           std::pair{"alter table t add x int generated always as (y)", false},
           std::pair{"alter table t add x text collate nocase", false},
           std::pair{"alter table t add x integer constraint c unique", false},
           std::pair{"alter table t add x integer default -'a'", false},
           std::pair{"alter table t add x integer default 1 2", false},
       }) {
    EXPECT_EQ(std::get<AddColumn>(Read(sql)).unconstrained, unconstrained)
        << sql;
  }
}

TEST(SqlReaderTest, InsertReadsValuesAsSqlHasThem) {
  // A lower-case null, a negative number, a decimal, an empty text and a
  // GBK text whose trail byte is a backslash.
  const auto insert = std::get<InsertRow>(Read(
      "insert into listcolumns values (null, -16, 5.0, '','\x81\x5c') ;"));
  EXPECT_EQ(insert.table, "listcolumns");
  // 5.0 has no integer although its value is whole, while -16 has one with its sign. The last text
  // stays two bytes, 0x81 and 0x5c: a backslash escapes nothing in an SQL text, so it neither
  // vanishes nor takes the closing quote with it.
  EXPECT_EQ(insert.values,
            (std::vector<SqlValue>{kNull, Number("-16", -16), Number("5.0"),
                                   Text(""), Text("\x81\x5c")}));
  // A quote in a value the check writes back is doubled.
  EXPECT_EQ(Text("a'b").AsSql(), "'a''b'");
  // A number past what 64 bits hold keeps its digits, and has no value to
  // compare a stored position with.
  const auto huge = std::get<InsertRow>(
      Read("insert into t values(99999999999999999999, 9223372036854775807)"));
  // The second number is the largest a signed 64-bit integer holds, so it must still get its
  // value; the first, with twenty digits, must not be wrapped or cut to fit.
  EXPECT_EQ(huge.values, (std::vector<SqlValue>{
                             Number("99999999999999999999"),
                             Number("9223372036854775807",
                                    std::numeric_limits<std::int64_t>::max())}));
}

TEST(SqlReaderTest, UpdateAndDeleteReadTheirConditions) {
  const auto update = std::get<UpdateRows>(Read(
      "update listcolumns set name = 'new' where listid = 127 and name='old';"));
  // ASSERT rather than EXPECT: with a wrong size, the indexing below would read past the end.
  ASSERT_EQ(update.assignments.size(), 1u);
  EXPECT_EQ(update.assignments[0].column, "name");
  EXPECT_EQ(update.assignments[0].value, Text("new"));
  ASSERT_EQ(update.where.size(), 2u);
  EXPECT_EQ(update.where[0].value, Number("127", 127));

  // A delete without a condition is told by an empty list, not by a failure. ConditionOf in
  // sql_rows.cc writes an empty list as "1", which selects each row.
  const auto every_row = std::get<DeleteRows>(Read("delete from arpos;"));
  EXPECT_EQ(every_row.table, "arpos");
  EXPECT_TRUE(every_row.where.empty());
  for (const char* sql :
       {"Begin Transaction;", "Commit Transaction;", "ROLLBACK TRANSACTION"}) {
    // Read answers a refused text with TransactionControl too, so this line alone would pass for
    // one; the expectation inside Read is what catches it.
    EXPECT_TRUE(std::holds_alternative<TransactionControl>(Read(sql))) << sql;
  }
}

// Shapes whose effect the reader cannot tell are refused, with a reason,
// never read as something else.
TEST(SqlReaderTest, RefusesWhatItCannotTakeApart) {
  for (const char* sql : {
           "",
           "select * from lists",
           "create table t as select * from u",
           "create temp table t(x)",
           "create index i on t(x)",
           "create table main.t(x)",
           "alter table t rename to u",
           "alter table t drop column x",
           "insert into t select * from u",
           "insert or replace into t values(1)",
           "replace into t values(1)",
           "insert into t values(1, abs(-2))",
           "insert into t(a, b) values(1)",
           "insert into t values(1); insert into t values(2)",
           "update t set a = a + 1",
           "update t set a = 1 where b > 2",
           "update t set a = 1 where b = 2 or c = 3",
           "delete from t where name like 'x%'",
           "insert into t values('open",
           "insert into t values(12abc)",
           "rollback to savepoint_1",
       }) {
    const Result<SqlStatement> read = ReadSqlStatement(sql);
    EXPECT_FALSE(read.ok()) << sql;
    EXPECT_FALSE(read.why().empty()) << sql;
  }
}

// SQL that reads plainly enough but that no catalogue writes is refused
// too: a statement in a new form stops the check's tests, and is then read
// on purpose, rather than read by a rule nobody has tried on it.
TEST(SqlReaderTest, RefusesWhatNoCatalogueWrites) {
  // Some of these are near neighbours of texts read above: "begin" lacks the word transaction, and
  // +7 is refused as an inserted value though +1.5 passes as a column's default. 'it''s' is
  // refused although AsSql writes a quote doubled, so what AsSql writes cannot always be read
  // back.
  for (const char* sql : {
           "create table t(x integer) -- a comment",
           "/* a comment */ delete from t",
           "alter table t add x integer /* default 1 */",
           "create table \"t\"(x integer)",
           "create table [t](x integer)",
           "alter table t add `x` integer",
           "delete from t where \"name\"='a'",
           "create table if not exists t(x integer)",
           "create table t(x integer, primary key(x))",
           "create table t(x integer) without rowid",
           "alter table t add column x integer",
           "insert into t(a, b) values(1, 2)",
           "insert into t values(1), (2)",
           "insert into t values(+7)",
           "insert into t values(016)",
           "insert into t values(1e5)",
           "insert into t values(.5)",
           "insert into t values('it''s')",
           "update t set a = 1, b = 2 where c = 3",
           "update or ignore t set a = 1",
           "begin",
           "begin immediate transaction",
           "commit",
           "end transaction",
           "rollback transaction name",
       }) {
    const Result<SqlStatement> read = ReadSqlStatement(sql);
    EXPECT_FALSE(read.ok()) << sql;
    EXPECT_FALSE(read.why().empty()) << sql;
  }
}

}  // namespace
}  // namespace dbupgrade::check
