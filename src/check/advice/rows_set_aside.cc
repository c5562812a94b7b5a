#include "check/advice/rows_set_aside.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "check/inspect/sql_rows.h"
#include "common/sql_quoting.h"

namespace dbupgrade::check {
namespace {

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
      if (ChangesRows(sent.effect)) tables.insert(LowerCase(TableOf(sent.effect)));
    }
  }
  return tables;
}

// Whether a word stands in a text, in any case, between bytes that cannot
// continue a name.
bool HasWord(const std::string& text, const std::string& word) {
  const std::string lower = LowerCase(text);
  const auto continues_name = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || byte == '_' || byte == '$' ||
           (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z');
  };
  for (std::size_t at = lower.find(word); at != std::string::npos;
       at = lower.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !continues_name(lower[at - 1])) &&
        (end == lower.size() || !continues_name(lower[end]))) {
      return true;
    }
  }
  return false;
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
        const auto* add = std::get_if<AddColumn>(&expected.EffectAt(column.at));
        return add != nullptr && add->unconstrained;
      });
}

// Whether a table's definition may ask SQLite to work out an expression
// on its rows: a CHECK constraint, or a generated column.  SQLite lists a
// generated column among the table's hidden ones; a CHECK it lists
// nowhere, so any word "check" in the definition, in a name or a text as
// well, counts as one.  Taken for one where there is none, a table keeps
// its rows: the trial costs more and answers the same.
Result<bool> MayCheckRows(Reader& reader, const std::string& name,
                          const std::string& definition) {
  bool generated = false;
  if (Status read = reader.Query(
          "PRAGMA table_xinfo(" + QuotedName(name) + ")",
          "the schema of table " + name + " cannot be read",
          [&](sqlite3_stmt* column) {
            const int hidden = sqlite3_column_int(column, 6);
            generated = generated || hidden == 2 || hidden == 3;
          });
      !read.ok()) {
    return read;
  }
  return generated || HasWord(definition, "check");
}

// The table's name as the schema writes it, when the move of its columns
// does the same without its rows (see the header); none otherwise.
Result<std::optional<std::string>> NameIfRowsMayGo(
    Reader& reader, const std::string& table, const ExpectedState& expected) {
  std::optional<std::string> name;
  std::string definition;
  if (Status read = reader.Query(
          "select name, sql from sqlite_schema where type = 'table' and "
          "name = " + SqlTextLiteral(table) + " collate nocase",
          "its schema cannot be read", [&](sqlite3_stmt* row) {
            name = ColumnBytes(row, 0);
            definition = ColumnBytes(row, 1);
          });
      !read.ok()) {
    return read;
  }
  if (!name.has_value()) return name;
  const Result<bool> checks = MayCheckRows(reader, *name, definition);
  if (!checks.ok()) return checks.status();
  if (*checks) return std::optional<std::string>();
  const Result<std::vector<std::string>> columns = reader.ColumnsOf(*name);
  if (!columns.ok()) return columns.status();
  // A trigger on the table is no reason to keep its rows: the mending
  // keeps every trigger of the schema from firing, or sends nothing.
  if (HasColumn(*columns, "rowid") ||
      !AddsOnlyUnconstrainedColumns(table, expected)) {
    return std::optional<std::string>();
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
                                      const DatabaseReport& report) {
  const DatabaseDescription& database = report.description();
  const ExpectedState& expected = report.expected();
  const std::vector<std::string> movable =
      TablesWhoseColumnsMayMove(expected, report);
  if (movable.empty()) return {};
  const std::set<std::string> counted =
      TablesWhoseRowsCount(database, expected);
  Reader reader(connection);
  std::vector<std::string> tables;
  for (const std::string& table : movable) {
    if (counted.count(table) > 0) continue;
    Result<std::optional<std::string>> name =
        NameIfRowsMayGo(reader, table, expected);
    // A table that cannot be read keeps every table's rows.
    if (!name.ok()) return {};
    if (name->has_value()) tables.push_back(std::move(**name));
  }
  if (tables.empty() || !GiveEmptyTrees(connection, tables)) return {};
  return tables;
}

}  // namespace dbupgrade::check
