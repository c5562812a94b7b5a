#include "common/sql_quoting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "common/sqlite_handles.h"

namespace dbupgrade {
namespace {

// What SQLite itself reads from a statement, as text: the judge of the
// quoting, rather than the quoted bytes written out again.
std::string FirstColumn(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr),
            SQLITE_OK)
      << sql;
  const PreparedStatement statement(raw);
  if (raw == nullptr || sqlite3_step(raw) != SQLITE_ROW) return "(no row)";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  return std::string(text,
                     static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
}

// Names and texts that a user's database may hold: quotes of either kind,
// a quote doubled already, and GBK bytes, which pass through as they are.
TEST(SqlQuotingTest, SqliteReadsBackWhatWasQuoted) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  const Connection connection(raw);
  for (const std::string text : {"plain", "it's", "say \"so\"", "''", "\"\"",
                                 "", "\xD6\xD0\xCE\xC4 \xB1\xED", "a;b -- c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FirstColumn(raw, "select " + SqlTextLiteral(text)), text);
    if (text.empty()) continue;  // SQLite takes no empty name
    ASSERT_EQ(sqlite3_exec(raw,
                           ("create table " + QuotedName(text) + "(" +
                            QuotedName(text) + ")")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(FirstColumn(raw,
                          "select name from sqlite_schema where rowid = "
                          "(select max(rowid) from sqlite_schema)"),
              text);
    EXPECT_EQ(FirstColumn(raw, "select name from pragma_table_info(" +
                                   SqlTextLiteral(text) + ")"),
              text);
  }
}

}  // namespace
}  // namespace dbupgrade
