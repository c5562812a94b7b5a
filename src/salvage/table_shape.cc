/*
 * Works out a table's shape by asking SQLite about its columns instead of parsing SQL.
 * ShapeOfTable reads the column list, picks a name that reaches the rowid and has SQLite compile a
 * query with it. ShapeOfStatement first runs a CREATE statement in a database in memory and then
 * asks the same of the table made there. An error means SQLite could not be asked; an empty
 * optional means the table is not one to put rows into.
 */
#include "salvage/table_shape.h"

#include <algorithm>
#include <array>

#include "common/sql_quoting.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {
namespace {

struct Column {
  std::string name;
  std::string type;
  bool primary_key = false;
  bool hidden = false;
  bool not_null = false;
};

// Folds only A to Z, as SQLite does when it compares names, and so does not depend on the locale.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char character) {
    return character >= 'A' && character <= 'Z'
               ? static_cast<char>(character - 'A' + 'a')
               : character;
  });
  return text;
}

Result<std::vector<Column>> ColumnsOf(sqlite3* database,
                                      const std::string& table) {
  // table_xinfo also lists generated and hidden columns, which table_info leaves out. The table's
  // name is bound as a value and needs no quoting; a name that does not exist gives no rows and so
  // an empty list.
  Result<Statement> columns =
      Prepare(database,
              "SELECT name, type, pk, hidden, \"notnull\" FROM"
              " pragma_table_xinfo(?1, 'main')");
  if (!columns.ok()) return columns.status();
  sqlite3_bind_text(columns->get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<Column> found;
  for (;;) {
    const Result<bool> row = Step(columns->get());
    if (!row.ok()) return row.status();
    if (!*row) return found;
    found.push_back({ColumnText(columns->get(), 0),
                     ColumnText(columns->get(), 1),
                     sqlite3_column_int(columns->get(), 2) != 0,
                     sqlite3_column_int(columns->get(), 3) != 0,
                     sqlite3_column_int(columns->get(), 4) != 0});
  }
}

// The first of SQLite's names for the rowid that no column takes.
std::optional<std::string> RowidName(const std::vector<Column>& columns) {
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    const bool taken = std::any_of(
        columns.begin(), columns.end(),
        [&](const Column& column) { return Lower(column.name) == name; });
    if (!taken) return std::string(name);
  }
  return std::nullopt;
}

// A table whose one primary key column is declared INTEGER keeps that
// column as its rowid.
std::optional<std::size_t> RowidColumn(const std::vector<Column>& columns) {
  std::optional<std::size_t> key;
  for (std::size_t index = 0; index < columns.size(); ++index) {
    if (!columns[index].primary_key) continue;
    // A second key column means a composite key, which never stands for the rowid. The type must
    // be exactly INTEGER in any case of letters: "INT PRIMARY KEY" is an ordinary column.
    if (key) return std::nullopt;
    key = index;
  }
  if (key && Lower(columns[*key].type) == "integer") return key;
  return std::nullopt;
}

}  // namespace

Result<std::optional<TableShape>> ShapeOfTable(sqlite3* database,
                                               const std::string& table) {
  const Result<std::vector<Column>> columns = ColumnsOf(database, table);
  if (!columns.ok()) return columns.status();
  const std::optional<std::string> rowid_name = RowidName(*columns);
  const bool hidden =
      std::any_of(columns->begin(), columns->end(),
                  [](const Column& column) { return column.hidden; });
  if (columns->empty() || hidden || !rowid_name) {
    return std::optional<TableShape>();
  }
  // A WITHOUT ROWID table has no rowid to select.
  if (!Prepare(database, "SELECT " + *rowid_name + " FROM main." +
                             QuotedName(table) + " LIMIT 0")
           .ok()) {
    return std::optional<TableShape>();
  }
  TableShape shape{{}, {}, RowidColumn(*columns), *rowid_name};
  for (const Column& column : *columns) {
    shape.columns.push_back(column.name);
    shape.not_null.push_back(column.not_null);
  }
  return std::optional<TableShape>(std::move(shape));
}

Result<std::optional<TableShape>> ShapeOfStatement(
    const std::string& table, const std::string& create_sql) {
  Result<Connection> scratch = OpenDatabase(
      ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (!scratch.ok()) return scratch.status();
  // A statement that is refused or fails describes no usable table, so the answer is nothing
  // rather than an error.
  if (!ExecuteCreateStatement(scratch->get(), create_sql).ok()) {
    return std::optional<TableShape>();
  }
  return ShapeOfTable(scratch->get(), table);
}

}  // namespace dbupgrade::salvage
