#include "check/inspect/inspection.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "check/inspect/sql_rows.h"
#include "common/version_table.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {
namespace {

// The catalogue's columns of a table that it holds, in the catalogue's
// order and in the table's.
std::pair<std::vector<std::string>, std::vector<std::string>> CatalogueColumns(
    const std::vector<std::string>& columns, const std::string& table,
    const ExpectedState& expected) {
  std::vector<std::string> in_catalogue;
  for (const ExpectedColumn& column : expected.columns) {
    if (LowerCase(column.table) == LowerCase(table) &&
        HasColumn(columns, column.column)) {
      in_catalogue.push_back(LowerCase(column.column));
    }
  }
  std::vector<std::string> in_table;
  for (const std::string& column : columns) {
    if (std::find(in_catalogue.begin(), in_catalogue.end(), LowerCase(column)) !=
        in_catalogue.end()) {
      in_table.push_back(LowerCase(column));
    }
  }
  return {in_catalogue, in_table};
}

bool CatalogueColumnsInOrder(const std::vector<std::string>& columns,
                             const std::string& table,
                             const ExpectedState& expected) {
  const auto [in_catalogue, in_table] =
      CatalogueColumns(columns, table, expected);
  return in_catalogue == in_table;
}

bool CreatedByAStep(const std::string& table, const ExpectedState& expected) {
  return std::any_of(expected.tables.begin(), expected.tables.end(),
                     [&](const ExpectedTable& created) {
                       return LowerCase(created.table) == LowerCase(table);
                     });
}

void CheckSchema(Reader& reader, const ExpectedState& expected,
                 DatabaseReport* report) {
  for (const ExpectedTable& table : expected.tables) {
    if (reader.ColumnsOf(table.table).empty()) {
      report->missing_tables.push_back(table);
    }
  }
  for (const ExpectedColumn& column : expected.columns) {
    const std::vector<std::string>& columns = reader.ColumnsOf(column.table);
    // A table that the database never had and that no step creates gets
    // none of its columns from any run: every run's alter table is refused,
    // and leaves nothing behind.
    if (columns.empty() && !CreatedByAStep(column.table, expected)) continue;
    if (!HasColumn(columns, column.column)) {
      report->missing_columns.push_back(column);
    }
  }
  std::set<std::string> tables;
  for (const ExpectedColumn& column : expected.columns) {
    const std::string table = LowerCase(column.table);
    if (!tables.insert(table).second) continue;
    if (!CatalogueColumnsInOrder(reader.ColumnsOf(column.table), column.table,
                                 expected)) {
      report->misordered_tables.push_back(column.table);
    }
  }
}

// Renames and deletions whose rows are still there.
void CheckUndoneStatements(Reader& reader, const ExpectedState& expected,
                           DatabaseReport* report) {
  for (const auto& [statements, undone] :
       {std::pair{&expected.renames, &report->undone_renames},
        std::pair{&expected.deletions, &report->undone_deletions}}) {
    for (const RowsStatement& statement : *statements) {
      const std::size_t rows =
          RowsSelected(reader, statement.table,
                       ConditionOf(reader.ColumnsOf(statement.table),
                                   expected.WhereAt(statement.at)))
              .size();
      if (rows > 0) undone->push_back({statement, rows});
    }
  }
}

void CheckRows(Reader& reader, const ExpectedState& expected,
               DatabaseReport* report) {
  for (const ExpectedRow& row : expected.rows) {
    std::vector<std::int64_t> rowids = RowsSelected(
        reader, row.table, KeyCondition(reader.ColumnsOf(row.table), row.key));
    report->row_copies[row.at] = rowids.size();
    if (rowids.empty()) report->missing_rows.push_back(row);
    if (rowids.size() > 1) report->duplicated_rows.push_back({row, rowids});
  }
}

// The catalogues make no trigger, so every trigger in the schema is the
// user's; those on tables a run or the repair writes are named.
void CheckTriggers(Reader& reader, const ExpectedState& expected,
                   DatabaseReport* report) {
  reader.Query(
      "select name, tbl_name from sqlite_schema where type='trigger' "
      "order by rowid",
      "its schema cannot be read", [&](sqlite3_stmt* row) {
        UserTrigger trigger{ColumnBytes(row, 0), ColumnBytes(row, 1)};
        if (expected.written_tables.count(LowerCase(trigger.table)) > 0) {
          report->user_triggers.push_back(std::move(trigger));
        }
      });
}

// The stored version as the upgrade reads it, through the connection the
// check reads.  A query that fails for want of the table is no failure:
// the run makes the table, or starts from the version it assumes.
void ReadStoredVersion(Reader& reader, sqlite3* connection,
                       const VersionTable& version, DatabaseReport* report) {
  if (!reader.status().ok()) return;
  orvexdb::SqliteDatabase database(orvexdb::SqliteDatabase::Borrowed{connection});
  const VersionRead read = ReadVersion(database, version);
  if (!read.QueryTookEffect() && read.result != orvexdb::kPlainFailure) {
    reader.Fail("the version table cannot be read");
    return;
  }
  report->version_table_there = read.QueryTookEffect();
  report->stored_version = read.version;
  report->product_version = read.product;
  report->starting_version =
      report->stored_version.value_or(version.when_unreadable);
}

DatabaseReport Unreadable(const KnownDatabase& database, std::string why) {
  DatabaseReport report;
  report.database = &database;
  report.state = FileState::kUnreadable;
  report.problem = Status::Failure(std::move(why));
  return report;
}

}  // namespace

std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version) {
  std::set<std::int32_t> steps;
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.step >= starting_version) steps.insert(entry.step);
  }
  return {steps.begin(), steps.end()};
}

std::vector<std::string> ColumnsOutOfOrder(sqlite3* connection,
                                           const std::string& table,
                                           const ExpectedState& expected) {
  const auto [in_catalogue, in_table] =
      CatalogueColumns(TableColumns(connection, table), table, expected);
  std::size_t first = 0;
  while (first < in_catalogue.size() && first < in_table.size() &&
         in_catalogue[first] == in_table[first]) {
    ++first;
  }
  return {in_catalogue.begin() + static_cast<std::ptrdiff_t>(first),
          in_catalogue.end()};
}

std::vector<const GridList*> DatabaseReport::MisplacedLists() const {
  std::vector<const GridList*> misplaced;
  for (const GridList& list : lists) {
    if (list.NotAsOneRunLeavesIt()) misplaced.push_back(&list);
  }
  return misplaced;
}

DatabaseReport InspectDatabase(sqlite3* connection,
                               const KnownDatabase& database) {
  const DatabaseDescription& description = *database.description;
  const ExpectedState& expected = database.expected;
  DatabaseReport report;
  report.database = &database;
  Reader reader(connection);
  reader.Query("select count(*) from sqlite_schema",
               "its schema cannot be read", [](sqlite3_stmt*) {});
  ReadStoredVersion(reader, connection, description.version, &report);
  CheckSchema(reader, expected, &report);
  CheckRows(reader, expected, &report);
  report.lists = ReadGridLists(reader, description.renumbered, expected,
                               report.stored_version);
  CheckUndoneStatements(reader, expected, &report);
  CheckTriggers(reader, expected, &report);
  if (!reader.status().ok()) return Unreadable(database, reader.status().why());
  report.state = FileState::kReadable;
  report.pending_steps =
      PendingSteps(description.catalogue, report.starting_version);
  return report;
}

DatabaseReport DamagedDatabase(const KnownDatabase& database,
                               integrity::Damage damage) {
  DatabaseReport report;
  report.database = &database;
  report.state = FileState::kDamaged;
  report.problem = Status::Failure(
      damage.problems.empty() ? "damaged" : damage.problems.front());
  report.damage = std::move(damage);
  return report;
}

DatabaseReport InspectInView(const FolderView& view,
                             const KnownDatabase& database) {
  DatabaseReport report;
  report.database = &database;
  if (!view.Exists(database.file())) return report;
  sqlite3* raw = nullptr;
  // Read-write, so that SQLite can roll back a leftover journal: in the
  // view, where it writes nothing to the folder.
  const int opened = sqlite3_open_v2(database.file(), &raw,
                                     SQLITE_OPEN_READWRITE, view.vfs_name());
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    return Unreadable(database, raw != nullptr ? sqlite3_errmsg(raw)
                                               : sqlite3_errstr(opened));
  }
  sqlite3_exec(raw, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);
  // A file the component's open refuses (too short for a database, a copy
  // cut short) is one the check cannot read either: dbupgrade would refuse
  // every statement on it.  The header is judged once SQLite has read the
  // file, and so rolled back a journal beside it, as the open does.
  if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr,
                   nullptr, nullptr) == SQLITE_OK) {
    if (const int header = orvexdb::CheckDatabaseHeader(raw);
        header != SQLITE_OK) {
      return Unreadable(database, sqlite3_errstr(header));
    }
  }
  return InspectDatabase(raw, database);
}

}  // namespace dbupgrade::check
