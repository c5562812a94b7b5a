#include "check/inspect/inspection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "check/inspect/sql_rows.h"
#include "common/sqlite_handles.h"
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

Status CheckSchema(Reader& reader, const ExpectedState& expected,
                   DatabaseReport* report) {
  for (const ExpectedTable& table : expected.tables) {
    const Result<std::vector<std::string>> columns =
        reader.ColumnsOf(table.table);
    if (!columns.ok()) return columns.status();
    if (columns->empty()) report->missing_tables.push_back(table);
  }
  for (const ExpectedColumn& column : expected.columns) {
    const Result<std::vector<std::string>> columns =
        reader.ColumnsOf(column.table);
    if (!columns.ok()) return columns.status();
    // A table that the database never had and that no step creates gets
    // none of its columns from any run: every run's alter table is refused,
    // and leaves nothing behind.
    if (columns->empty() && !CreatedByAStep(column.table, expected)) continue;
    if (!HasColumn(*columns, column.column)) {
      report->missing_columns.push_back(column);
    }
  }
  std::set<std::string> tables;
  for (const ExpectedColumn& column : expected.columns) {
    const std::string table = LowerCase(column.table);
    if (!tables.insert(table).second) continue;
    const Result<std::vector<std::string>> columns =
        reader.ColumnsOf(column.table);
    if (!columns.ok()) return columns.status();
    if (!CatalogueColumnsInOrder(*columns, column.table, expected)) {
      report->misordered_tables.push_back(column.table);
    }
  }
  return Status();
}

// Renames and deletions whose rows are still there.
Status CheckUndoneStatements(Reader& reader, const ExpectedState& expected,
                             DatabaseReport* report) {
  for (const auto& [statements, undone] :
       {std::pair{&expected.renames, &report->undone_renames},
        std::pair{&expected.deletions, &report->undone_deletions}}) {
    for (const RowsStatement& statement : *statements) {
      const Result<std::vector<std::string>> columns =
          reader.ColumnsOf(statement.table);
      if (!columns.ok()) return columns.status();
      const Result<std::vector<std::int64_t>> rows = RowsSelected(
          reader, statement.table,
          ConditionOf(*columns, expected.WhereAt(statement.at)));
      if (!rows.ok()) return rows.status();
      if (!rows->empty()) undone->push_back({statement, rows->size()});
    }
  }
  return Status();
}

Status CheckRows(Reader& reader, const ExpectedState& expected,
                 DatabaseReport* report) {
  for (const ExpectedRow& row : expected.rows) {
    const Result<std::vector<std::string>> columns =
        reader.ColumnsOf(row.table);
    if (!columns.ok()) return columns.status();
    Result<std::vector<std::int64_t>> rowids =
        RowsSelected(reader, row.table, KeyCondition(*columns, row.key));
    if (!rowids.ok()) return rowids.status();
    report->row_copies[row.at] = rowids->size();
    if (rowids->empty()) report->missing_rows.push_back(row);
    if (rowids->size() > 1) {
      report->duplicated_rows.push_back({row, std::move(rowids).value()});
    }
  }
  return Status();
}

// The rows that a salvage left in its table of rows it could not place,
// which nothing of the client reads: said, so that they are not forgotten.
Status CountRowsLeftLost(Reader& reader, DatabaseReport* report) {
  return reader.QueryIfThere(
      "select count(*) from lost_and_found", "lost_and_found cannot be read",
      [&](sqlite3_stmt* row) {
        report->rows_left_lost = sqlite3_column_int64(row, 0);
      });
}

// The catalogues make no trigger, so every trigger in the schema is the
// user's; those on tables a run or the repair writes are named.
Status CheckTriggers(Reader& reader, const ExpectedState& expected,
                     DatabaseReport* report) {
  return reader.Query(
      "select name, tbl_name from sqlite_schema where type='trigger' "
      "order by rowid",
      "its schema cannot be read", [&](sqlite3_stmt* row) {
        UserTrigger trigger{ColumnBytes(row, 0), ColumnBytes(row, 1)};
        if (expected.written_tables.count(LowerCase(trigger.table)) > 0) {
          report->user_triggers.push_back(std::move(trigger));
        }
      });
}

// Whether the first column of the version query's first row is a number:
// the component reads NULL, or a text that is none, as 0.
bool HoldsANumber(sqlite3* connection, const char* query) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, query, -1, &raw, nullptr) != SQLITE_OK) {
    return true;
  }
  const PreparedStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return true;
  switch (sqlite3_column_type(raw, 0)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return true;
    case SQLITE_NULL:
      return false;
    default: {
      // A text is a number where SQLite reads one from all of it.
      const auto* text = sqlite3_column_text(raw, 0);
      const std::string value =
          text != nullptr ? reinterpret_cast<const char*>(text) : "";
      char* end = nullptr;
      std::strtoll(value.c_str(), &end, 10);
      return !value.empty() && end != value.c_str() && *end == '\0';
    }
  }
}

// The stored version as the upgrade reads it, through the connection the
// check reads.  A query that fails for want of the table is no failure:
// the run makes the table, or starts from the version it assumes.
Status ReadStoredVersion(const Reader& reader, sqlite3* connection,
                         const VersionTable& version, DatabaseReport* report) {
  orvexdb::SqliteDatabase database(orvexdb::SqliteDatabase::Borrowed{connection});
  const VersionRead read = ReadVersion(database, version);
  if (!read.QueryTookEffect() && read.result != orvexdb::kPlainFailure) {
    return reader.Failure("the version table cannot be read");
  }
  report->version_table_there = read.QueryTookEffect();
  report->stored_version = read.version;
  report->version_state =
      !read.QueryTookEffect()     ? VersionState::kNoTable
      : !read.version.has_value() ? VersionState::kNoRow
      : HoldsANumber(connection, version.query) ? VersionState::kNumber
                                                : VersionState::kNoNumber;
  report->product_version = read.product;
  report->starting_version =
      report->stored_version.value_or(version.when_unreadable);
  return Status();
}

// Everything the check reads of a database, in this order; the first read
// that fails ends it.
Status ReadDatabase(sqlite3* connection, const KnownDatabase& database,
                    DatabaseReport* report) {
  const DatabaseDescription& description = *database.description;
  const ExpectedState& expected = database.expected;
  Reader reader(connection);
  Status read = reader.Query("select count(*) from sqlite_schema",
                             "its schema cannot be read", [](sqlite3_stmt*) {});
  if (read.ok()) {
    read = ReadStoredVersion(reader, connection, description.version, report);
  }
  if (read.ok()) read = CheckSchema(reader, expected, report);
  if (read.ok()) read = CheckRows(reader, expected, report);
  if (!read.ok()) return read;
  Result<std::vector<GridList>> lists = ReadGridLists(
      reader, description.renumbered, expected, report->stored_version);
  if (!lists.ok()) return lists.status();
  report->lists = std::move(lists).value();
  read = CheckUndoneStatements(reader, expected, report);
  if (read.ok()) read = CheckTriggers(reader, expected, report);
  if (read.ok()) read = CountRowsLeftLost(reader, report);
  return read;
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
  DatabaseReport report;
  report.database = &database;
  if (const Status read = ReadDatabase(connection, database, &report);
      !read.ok()) {
    return Unreadable(database, read.why());
  }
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
