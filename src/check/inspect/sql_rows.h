// Reading a database through SQLite itself, for the support tool: queries
// whose first failure makes the database unreadable, the columns of a
// table, and the rows that a key or a condition selects.
#ifndef DBUPGRADE_CHECK_INSPECT_SQL_ROWS_H_
#define DBUPGRADE_CHECK_INSPECT_SQL_ROWS_H_

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/inspect/expected_state.h"
#include "common/sql_quoting.h"
#include "common/sqlite_handles.h"
#include "platform/status.h"

namespace dbupgrade::check {

// A column's bytes as stored, NUL bytes included.
std::string ColumnBytes(sqlite3_stmt* statement, int column);

// Runs the check's queries on one connection.  Each answers with fine or
// with what could not be read and SQLite's reason; the check stops at the
// first that fails and takes the database as unreadable, so that a table
// that cannot be read is never taken for a table that is empty.
class Reader {
 public:
  explicit Reader(sqlite3* connection) : connection_(connection) {}

  // Each row goes to on_row.  `what`: what cannot be read when it fails.
  template <typename OnRow>
  Status Query(const std::string& sql, const std::string& what, OnRow on_row) {
    return Run(sql, what, on_row, /*schema_may_lack_it=*/false);
  }

  // The same, where a query that SQLite cannot prepare asks for something
  // the schema does not have, which is no failure: it reads no row.
  template <typename OnRow>
  Status QueryIfThere(const std::string& sql, const std::string& what,
                      OnRow on_row) {
    return Run(sql, what, on_row, /*schema_may_lack_it=*/true);
  }

  // What failed, named as a query names it, with SQLite's reason for the
  // connection's last failure.
  Status Failure(const std::string& what) const {
    return Status::Failure(what + ": " + sqlite3_errmsg(connection_));
  }

  // Column names of a table as the schema writes them; empty when there
  // is no such table.  Each table's are read once.
  Result<std::vector<std::string>> ColumnsOf(const std::string& table) {
    const std::string key = LowerCase(table);
    auto found = columns_.find(key);
    if (found != columns_.end()) return found->second;
    std::vector<std::string> columns;
    if (Status read = Query(
            "PRAGMA table_info(" + QuotedName(table) + ")",
            "the schema of table " + table + " cannot be read",
            [&](sqlite3_stmt* row) { columns.push_back(ColumnBytes(row, 1)); });
        !read.ok()) {
      return read;
    }
    return columns_.emplace(key, std::move(columns)).first->second;
  }

 private:
  static bool IsSchemaMismatch(int result) { return result == SQLITE_ERROR; }

  template <typename OnRow>
  Status Run(const std::string& sql, const std::string& what, OnRow on_row,
             bool schema_may_lack_it) {
    sqlite3_stmt* raw = nullptr;
    const int prepare = sqlite3_prepare_v2(connection_, sql.c_str(), -1, &raw,
                                           nullptr);
    PreparedStatement statement(raw);
    if (prepare != SQLITE_OK) {
      if (schema_may_lack_it && IsSchemaMismatch(prepare)) return Status();
      return Failure(what);
    }
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
      on_row(statement.get());
    }
    if (result != SQLITE_DONE) return Failure(what);
    return Status();
  }

  sqlite3* connection_;
  std::map<std::string, std::vector<std::string>> columns_;
};

// While it lives, no trigger of the database's own schema fires on the
// connection; then the connection's setting is as it was.  What the
// repair sends, and what the check tries on its view in the repair's
// place, changes only what it names: a user's trigger on a table it
// writes would change more.  SQLite's own switch does this for the
// connection alone, the schema untouched (TEMP triggers, which no file
// holds, would still fire).
class TriggersOff {
 public:
  explicit TriggersOff(sqlite3* connection);
  ~TriggersOff();
  TriggersOff(const TriggersOff&) = delete;
  TriggersOff& operator=(const TriggersOff&) = delete;

  // False when SQLite did not switch them off: nothing may be sent then.
  bool off() const { return off_; }

 private:
  sqlite3* connection_;
  int before_ = 1;
  bool off_ = false;
};

// Whether a table's columns hold one of that name, whatever its case.
bool HasColumn(const std::vector<std::string>& columns,
               const std::string& column);

// The column names of a table as the schema writes them; empty when there
// is no such table.
std::vector<std::string> TableColumns(sqlite3* connection,
                                      const std::string& table);

// The WHERE clause that finds a row by its key in this table; nothing when
// the table lacks a key column.  A key column named in the description is
// found by its name, any other by its place.
std::optional<std::string> KeyCondition(const std::vector<std::string>& columns,
                                        const std::vector<KeyPart>& key);

// The WHERE clause of a statement's condition, for this table; nothing when
// the table lacks one of its columns; "1" for no condition.
std::optional<std::string> ConditionOf(const std::vector<std::string>& columns,
                                       const std::vector<ColumnValue>& where);

// The rows of a table, oldest first, that a clause selects; none without a
// clause.
Result<std::vector<std::int64_t>> RowsSelected(
    Reader& reader, const std::string& table,
    const std::optional<std::string>& where);

// Rows of a table, oldest first, that a key selects; none when the table
// or a column is not there, or a read fails.
std::vector<std::int64_t> RowsWithKey(sqlite3* connection,
                                      const std::string& table,
                                      const std::vector<KeyPart>& key);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_SQL_ROWS_H_
