/*
 * Turns keys and statement conditions into WHERE clauses, reads the rowids they select, and keeps
 * a connection's triggers off for a while. KeyCondition and ConditionOf answer with nothing when
 * the table lacks a column, and RowsSelected makes no rows of that without asking SQLite.
 * RowsSelected hands a failed read on to its caller, while TableColumns and RowsWithKey turn it
 * into an empty list.
 */
#include "check/inspect/sql_rows.h"

#include <algorithm>

namespace dbupgrade::check {

std::string ColumnBytes(sqlite3_stmt* statement, int column) {
  const auto* text =
      static_cast<const char*>(sqlite3_column_blob(statement, column));
  // Asked after the blob: fetching the blob may convert the value, and the size must be that of
  // the converted bytes.
  const int size = sqlite3_column_bytes(statement, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size))
                         : std::string();
}

TriggersOff::TriggersOff(sqlite3* connection) : connection_(connection) {
  // Starts at 1 so that off_ becomes true only if SQLite itself reports 0.
  int after = 1;
  // The first call, with -1, changes nothing and only stores the present setting in before_; it
  // has to come before the switch, or the destructor would restore 0.
  off_ = sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1,
                           &before_) == SQLITE_OK &&
         sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0,
                           &after) == SQLITE_OK &&
         after == 0;
}

// Puts back what was found, not simply "on": an object made while another is alive finds 0 and
// leaves the triggers off.
TriggersOff::~TriggersOff() {
  (void)sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                          before_, nullptr);
}

bool HasColumn(const std::vector<std::string>& columns,
               const std::string& column) {
  const std::string wanted = LowerCase(column);
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& c) {
    return LowerCase(c) == wanted;
  });
}

std::vector<std::string> TableColumns(sqlite3* connection,
                                      const std::string& table) {
  Reader reader(connection);
  Result<std::vector<std::string>> columns = reader.ColumnsOf(table);
  return columns.ok() ? std::move(columns).value() : std::vector<std::string>();
}

std::optional<std::string> KeyCondition(const std::vector<std::string>& columns,
                                        const std::vector<KeyPart>& key) {
  // With columns listid, name, idx, a part named listid of value 127 and a nameless one at
  // position 2 of value 0 give listid=127 and idx=0, the names quoted. An empty key leaves the
  // clause empty, not "1", so a key needs at least one part.
  std::string where;
  for (const KeyPart& part : key) {
    std::string column;
    if (!part.name.empty()) {
      if (!HasColumn(columns, part.name)) return std::nullopt;
      column = part.name;
    } else {
      // Positions count from 0. A negative one would turn into a huge number here and fail the
      // range check as well.
      const auto at = static_cast<std::size_t>(part.position);
      if (at >= columns.size()) return std::nullopt;
      column = columns[at];
    }
    // The value comes from the catalogue, written back as SQL.
    if (!where.empty()) where += " and ";
    where += QuotedName(column) + "=" + part.value.AsSql();
  }
  return where;
}

std::optional<std::string> ConditionOf(const std::vector<std::string>& columns,
                                       const std::vector<ColumnValue>& where) {
  // No columns means no such table. Without this line an empty condition would become "1" and send
  // a query to a table that is not there.
  if (columns.empty()) return std::nullopt;
  std::string condition;
  for (const ColumnValue& part : where) {
    if (!HasColumn(columns, part.column)) return std::nullopt;
    if (!condition.empty()) condition += " and ";
    condition += QuotedName(part.column) + "=" + part.value.AsSql();
  }
  return condition.empty() ? "1" : condition;
}

Result<std::vector<std::int64_t>> RowsSelected(
    Reader& reader, const std::string& table,
    const std::optional<std::string>& where) {
  std::vector<std::int64_t> rowids;
  // No clause selects no row; the clause "1" selects each one.
  if (!where.has_value()) return rowids;
  if (Status read = reader.Query(
          "select rowid from " + QuotedName(table) + " where " + *where +
              " order by rowid",
          "table " + table + " cannot be read", [&](sqlite3_stmt* found) {
            rowids.push_back(sqlite3_column_int64(found, 0));
          });
      !read.ok()) {
    return read;
  }
  return rowids;
}

std::vector<std::int64_t> RowsWithKey(sqlite3* connection,
                                      const std::string& table,
                                      const std::vector<KeyPart>& key) {
  Reader reader(connection);
  const Result<std::vector<std::string>> columns = reader.ColumnsOf(table);
  if (!columns.ok()) return {};
  // For a missing table ColumnsOf succeeds with no columns; a key part then finds no column, and
  // the answer is no rows.
  Result<std::vector<std::int64_t>> rowids =
      RowsSelected(reader, table, KeyCondition(*columns, key));
  return rowids.ok() ? std::move(rowids).value() : std::vector<std::int64_t>();
}

}  // namespace dbupgrade::check
