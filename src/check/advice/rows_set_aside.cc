#include "check/advice/rows_set_aside.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "check/inspect/sql_rows.h"
#include "common/format.h"

namespace dbupgrade::check {
namespace {

// The table whose rows a statement inserts, updates or deletes; none for
// one that changes only the schema, or none at all.
std::optional<std::string> RowsTableOf(const SqlStatement& statement) {
  if (const auto* insert = std::get_if<InsertRow>(&statement)) {
    return insert->table;
  }
  if (const auto* update = std::get_if<UpdateRows>(&statement)) {
    return update->table;
  }
  if (const auto* deletion = std::get_if<DeleteRows>(&statement)) {
    return deletion->table;
  }
  return std::nullopt;
}

// The tables, in lower case, whose rows a run writes or the check reads.
std::set<std::string> TablesWhoseRowsCount(
    const DatabaseDescription& database, const ExpectedState& expected) {
  std::set<std::string> tables{LowerCase(database.version.table)};
  if (database.renumbered.table != nullptr) {
    tables.insert(LowerCase(database.renumbered.table));
  }
  for (const KeyedTable& keyed : database.keyed_tables) {
    tables.insert(LowerCase(keyed.table));
  }
  for (const CatalogueEffect& effect : expected.effects) {
    for (const SentStatement& sent : effect.sent) {
      if (const std::optional<std::string> table = RowsTableOf(sent.effect)) {
        tables.insert(LowerCase(*table));
      }
    }
  }
  return tables;
}

bool SameTable(const std::string& name, const std::string& lower) {
  return LowerCase(name) == lower;
}

// The tables, in lower case, whose columns the mending may move: they stand
// out of order, or one it lacks, which is added at the end, comes in the
// catalogue before one it has.
std::vector<std::string> TablesWhoseColumnsMayMove(
    const ExpectedState& expected, const DatabaseReport& report) {
  std::set<std::string> misordered;
  for (const std::string& table : report.misordered_tables) {
    misordered.insert(LowerCase(table));
  }
  std::set<std::pair<std::string, std::string>> missing;
  for (const ExpectedColumn& column : report.missing_columns) {
    missing.emplace(LowerCase(column.table), LowerCase(column.column));
  }
  std::map<std::string, bool> lacks_an_earlier_one;
  std::vector<std::string> tables;
  for (const ExpectedColumn& column : expected.columns) {
    const std::string table = LowerCase(column.table);
    const bool lacks = missing.count({table, LowerCase(column.column)}) > 0;
    bool& lacked_before = lacks_an_earlier_one[table];
    const bool may_move =
        misordered.count(table) > 0 || (!lacks && lacked_before);
    lacked_before = lacked_before || lacks;
    if (may_move &&
        std::find(tables.begin(), tables.end(), table) == tables.end()) {
      tables.push_back(table);
    }
  }
  return tables;
}

// Whether every column the catalogue adds to the table (lower case) is a
// type and at most a literal default.
bool AddsOnlyUnconstrainedColumns(const std::string& table,
                                  const ExpectedState& expected) {
  return std::all_of(
      expected.columns.begin(), expected.columns.end(),
      [&](const ExpectedColumn& column) {
        if (!SameTable(column.table, table)) return true;
        const auto* add = std::get_if<AddColumn>(
            &StatementAtPlace(expected.effects, column.at).effect);
        return add != nullptr && add->unconstrained;
      });
}

// The table's name as the schema writes it, when the move of its columns
// does the same without its rows (see the header); none otherwise.
std::optional<std::string> NameIfRowsMayGo(Reader& reader,
                                           const std::string& table,
                                           const ExpectedState& expected) {
  std::optional<std::string> name;
  std::string definition;
  reader.Query("select name, sql from sqlite_schema where type = 'table' and "
               "name = " + SqlTextLiteral(table) + " collate nocase",
               "its schema cannot be read", [&](sqlite3_stmt* row) {
                 name = ColumnBytes(row, 0);
                 definition = ColumnBytes(row, 1);
               });
  // A trigger on the table is no reason to keep its rows: the mending
  // keeps every trigger of the schema from firing, or sends nothing.
  const Result<CreateTable> create = ReadTableDefinition(definition);
  if (!name.has_value() || !create.ok() ||
      create->checks_rows || HasColumn(create->columns, "rowid") ||
      !AddsOnlyUnconstrainedColumns(table, expected)) {
    return std::nullopt;
  }
  return name;
}

bool Run(sqlite3* connection, const std::string& sql) {
  return sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) ==
         SQLITE_OK;
}

std::string StandIn(std::size_t index) {
  return "dbupgrade_rows_aside_" + std::to_string(index);
}

// Gives each table an empty b-tree in place of its own: the root page of a
// new table, whose schema row then goes.  SQLite lets its schema be written
// so only when asked to, and reads it afresh afterwards.
bool GiveEmptyTrees(sqlite3* connection,
                    const std::vector<std::string>& tables) {
  bool done = Run(connection, "BEGIN IMMEDIATE;");
  for (std::size_t i = 0; done && i < tables.size(); ++i) {
    done = Run(connection, "CREATE TABLE " + QuotedName(StandIn(i)) + "(x);");
  }
  done = done && Run(connection, "PRAGMA writable_schema=ON;");
  for (std::size_t i = 0; done && i < tables.size(); ++i) {
    const std::string stand_in = SqlTextLiteral(StandIn(i));
    done = Run(connection,
               "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM "
               "sqlite_schema WHERE type = 'table' AND name = " + stand_in +
                   ") WHERE type = 'table' AND name = " +
                   SqlTextLiteral(tables[i]) + ";") &&
           Run(connection,
               "DELETE FROM sqlite_schema WHERE type = 'table' AND name = " +
                   stand_in + ";");
  }
  done = done && Run(connection, "COMMIT;");
  if (!done) Run(connection, "ROLLBACK;");
  Run(connection, "PRAGMA writable_schema=RESET;");
  return done;
}

}  // namespace

std::vector<std::string> SetAsideRows(sqlite3* connection,
                                      const DatabaseDescription& database,
                                      const ExpectedState& expected,
                                      const DatabaseReport& report) {
  const std::vector<std::string> movable =
      TablesWhoseColumnsMayMove(expected, report);
  if (movable.empty()) return {};
  const std::set<std::string> counted =
      TablesWhoseRowsCount(database, expected);
  Reader reader(connection);
  std::vector<std::string> tables;
  for (const std::string& table : movable) {
    if (counted.count(table) > 0) continue;
    if (std::optional<std::string> name =
            NameIfRowsMayGo(reader, table, expected)) {
      tables.push_back(std::move(*name));
    }
  }
  if (tables.empty() || !reader.status().ok() ||
      !GiveEmptyTrees(connection, tables)) {
    return {};
  }
  return tables;
}

}  // namespace dbupgrade::check
