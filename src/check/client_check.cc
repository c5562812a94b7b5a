#include "check/client_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "check/readable_text.h"
#include "check/utf8_path.h"
#include "common/sqlite_handles.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// SQLite's rollback journal starts with these bytes while it holds a
// transaction; an emptied journal does not.
constexpr char kJournalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";

std::string Text(sqlite3_stmt* statement, int column) {
  const auto* text =
      static_cast<const char*>(sqlite3_column_blob(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size))
                         : std::string();
}

// Runs the check's queries on one connection.  The first query that fails
// while reading rows names what could not be read, and the database counts
// as unreadable from then on: a table that cannot be read is never taken
// for a table that is empty.
class Reader {
 public:
  explicit Reader(sqlite3* connection) : connection_(connection) {}

  // A query that SQLite cannot prepare asks for something the schema does
  // not have; *prepared tells so and the query is no failure.  Each row goes
  // to on_row.
  template <typename OnRow>
  bool Query(const std::string& sql, const std::string& what, OnRow on_row,
             bool* prepared = nullptr) {
    if (!problem_.empty()) return false;
    sqlite3_stmt* raw = nullptr;
    const int prepare = sqlite3_prepare_v2(connection_, sql.c_str(), -1, &raw,
                                           nullptr);
    PreparedStatement statement(raw);
    if (prepared != nullptr) *prepared = prepare == SQLITE_OK;
    if (prepare != SQLITE_OK) {
      if (prepared != nullptr && IsSchemaMismatch(prepare)) return true;
      return Fail(what);
    }
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
      on_row(statement.get());
    }
    return result == SQLITE_DONE || Fail(what);
  }

  const std::string& problem() const { return problem_; }

  // Column names of a table as the schema writes them; empty when there
  // is no such table.
  const std::vector<std::string>& ColumnsOf(const std::string& table) {
    const std::string key = LowerCase(table);
    auto found = columns_.find(key);
    if (found != columns_.end()) return found->second;
    std::vector<std::string>& columns = columns_[key];
    Query("PRAGMA table_info(" + QuotedName(table) + ")",
          "the schema of table " + table + " cannot be read",
          [&](sqlite3_stmt* row) { columns.push_back(Text(row, 1)); });
    return columns;
  }

 private:
  static bool IsSchemaMismatch(int result) { return result == SQLITE_ERROR; }

  bool Fail(const std::string& what) {
    problem_ = what + ": " + sqlite3_errmsg(connection_);
    return false;
  }

  sqlite3* connection_;
  std::string problem_;
  std::map<std::string, std::vector<std::string>> columns_;
};

bool HasColumn(const std::vector<std::string>& columns,
               const std::string& column) {
  const std::string wanted = LowerCase(column);
  return std::any_of(columns.begin(), columns.end(), [&](const std::string& c) {
    return LowerCase(c) == wanted;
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
    if (!HasColumn(reader.ColumnsOf(column.table), column.column)) {
      report->missing_columns.push_back(column);
    }
  }
}

// The WHERE clause that finds a row by its key in this table; nothing when
// the table lacks a key column.  A key column named in the description is
// found by its name, any other by its place.
std::optional<std::string> KeyCondition(const std::vector<std::string>& columns,
                                        const ExpectedRow& row) {
  std::string where;
  for (const KeyPart& part : row.key) {
    std::string column;
    if (!part.name.empty()) {
      if (!HasColumn(columns, part.name)) return std::nullopt;
      column = part.name;
    } else {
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

void CheckRows(Reader& reader, const ExpectedState& expected,
               DatabaseReport* report) {
  for (const ExpectedRow& row : expected.rows) {
    std::optional<std::string> where =
        KeyCondition(reader.ColumnsOf(row.table), row);
    std::vector<std::int64_t> rowids;
    if (where.has_value()) {
      reader.Query("select rowid from " + QuotedName(row.table) + " where " +
                       *where + " order by rowid",
                   "table " + row.table + " cannot be read",
                   [&](sqlite3_stmt* found) {
                     rowids.push_back(sqlite3_column_int64(found, 0));
                   });
    }
    report->row_copies.push_back(rowids.size());
    if (rowids.empty()) report->missing_rows.push_back(row);
    if (rowids.size() > 1) report->duplicated_rows.push_back({row, rowids});
  }
}

void CheckPositions(Reader& reader, const RenumberedLists& renumbered,
                    DatabaseReport* report) {
  for (const std::int32_t list : renumbered.lists) {
    ListLayout layout{list, {}};
    bool table_there = false;
    reader.Query(
        "select rowid, " + QuotedName(renumbered.position_column) + ", " +
            QuotedName(renumbered.name_column) + " from " +
            QuotedName(renumbered.table) + " where " +
            QuotedName(renumbered.list_column) + "=" + std::to_string(list) +
            " order by 2, rowid",
        std::string("table ") + renumbered.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          std::optional<std::int64_t> position;
          if (sqlite3_column_type(row, 1) != SQLITE_NULL) {
            position = sqlite3_column_int64(row, 1);
          }
          layout.columns.push_back(
              {sqlite3_column_int64(row, 0), position, Text(row, 2)});
        },
        &table_there);
    if (!table_there) continue;
    std::map<std::int64_t, std::vector<std::string>> by_position;
    for (const ListColumn& column : layout.columns) {
      if (column.position) by_position[*column.position].push_back(column.name);
    }
    for (auto& [position, names] : by_position) {
      if (names.size() > 1) {
        report->position_clashes.push_back({list, position, std::move(names)});
      }
    }
    report->lists.push_back(std::move(layout));
  }
}

std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version) {
  std::set<std::int32_t> steps;
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.step >= starting_version) steps.insert(entry.step);
  }
  return {steps.begin(), steps.end()};
}

// Column 0 of the first row, as the upgrade reads it; for the main database
// column 1 too, its product version.
void ReadVersion(Reader& reader, const VersionTable& version,
                 DatabaseReport* report) {
  bool prepared = false;
  reader.Query(
      version.query, "the version table cannot be read",
      [&](sqlite3_stmt* row) {
        if (report->stored_version.has_value()) return;
        report->stored_version = sqlite3_column_int(row, 0);
        if (sqlite3_column_count(row) > 1) report->product_version = Text(row, 1);
      },
      &prepared);
  report->starting_version =
      report->stored_version.value_or(version.when_unreadable);
}

LeftoverJournal JournalBeside(const FolderView& view, const std::string& file) {
  const std::optional<std::string> start =
      view.FolderFileStart(file, "-journal", sizeof kJournalMagic - 1);
  if (!start.has_value()) return LeftoverJournal::kNone;
  return *start == std::string(kJournalMagic, sizeof kJournalMagic - 1)
             ? LeftoverJournal::kUnfinished
             : LeftoverJournal::kEmpty;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string DescribeRow(const ExpectedRow& row) {
  std::string text = row.table;
  for (const KeyPart& part : row.key) {
    text += ' ';
    text += ReadableText(part.value.AsSql());
  }
  return text;
}

bool DatabaseReport::Complete() const {
  return state == FileState::kReadable && missing_tables.empty() &&
         missing_columns.empty() && missing_rows.empty() &&
         duplicated_rows.empty() && position_clashes.empty();
}

bool DatabaseReport::UpToDate() const {
  return Complete() && stored_version == target_version;
}

int FolderReport::ExitStatus() const {
  // A missing arbitrage database is a client without arbitrage orders: the
  // upgrade leaves it alone, and so does the check.
  if (!folder_readable || main.state != FileState::kReadable ||
      arbitrage.state == FileState::kUnreadable ||
      arbitrage.state == FileState::kInUse) {
    return 2;
  }
  const bool arbitrage_ok =
      arbitrage.state == FileState::kMissing || arbitrage.UpToDate();
  return main.UpToDate() && arbitrage_ok ? 0 : 1;
}

std::optional<Expectations> DeriveExpectations(std::string* not_understood) {
  std::optional<ExpectedState> main =
      DeriveExpectedState(MainDatabase(), not_understood);
  if (!main.has_value()) return std::nullopt;
  std::optional<ExpectedState> arbitrage =
      DeriveExpectedState(ArbitrageDatabase(), not_understood);
  if (!arbitrage.has_value()) return std::nullopt;
  return Expectations{std::move(*main), std::move(*arbitrage)};
}

DatabaseReport InspectDatabase(sqlite3* connection,
                               const DatabaseDescription& database,
                               const ExpectedState& expected) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  report.state = FileState::kUnreadable;
  Reader reader(connection);
  reader.Query("select count(*) from sqlite_schema",
               "its schema cannot be read", [](sqlite3_stmt*) {});
  ReadVersion(reader, database.version, &report);
  CheckSchema(reader, expected, &report);
  CheckRows(reader, expected, &report);
  CheckPositions(reader, database.renumbered, &report);
  if (!reader.problem().empty()) {
    DatabaseReport unreadable;
    unreadable.file = report.file;
    unreadable.target_version = report.target_version;
    unreadable.state = FileState::kUnreadable;
    unreadable.problem = reader.problem();
    return unreadable;
  }
  report.state = FileState::kReadable;
  report.pending_steps =
      PendingSteps(database.catalogue, report.starting_version);
  return report;
}

DatabaseReport InspectInView(const FolderView& view,
                             const DatabaseDescription& database,
                             const ExpectedState& expected) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  if (!view.Exists(database.file)) return report;
  sqlite3* raw = nullptr;
  // Read-write, so that SQLite can roll back a leftover journal: in the
  // view, where it writes nothing to the folder.
  const int opened = sqlite3_open_v2(database.file, &raw, SQLITE_OPEN_READWRITE,
                                     view.vfs_name());
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    report.state = FileState::kUnreadable;
    report.problem = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
    return report;
  }
  sqlite3_exec(raw, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);
  return InspectDatabase(raw, database, expected);
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected) {
  FolderReport report;
  report.folder = folder;
  std::error_code error;
  report.folder_readable = std::filesystem::is_directory(Utf8Path(folder), error);
  if (!report.folder_readable) return report;
  const FolderView view(folder);
  for (auto [database, expected_state, into] :
       {std::tuple{&MainDatabase(), &expected.main, &report.main},
        std::tuple{&ArbitrageDatabase(), &expected.arbitrage,
                   &report.arbitrage}}) {
    const std::string file = database->file;
    if (std::filesystem::is_directory(Utf8Path(folder) / Utf8Path(file), error)) {
      into->file = file;
      into->state = FileState::kUnreadable;
      into->problem = "a folder, not a file";
      continue;
    }
    // Asked before and after the reading: a program that began writing
    // meanwhile may have changed what was read.
    const bool held_before = view.HeldForWriting(file);
    if (!held_before) *into = InspectInView(view, *database, *expected_state);
    if (held_before || view.HeldForWriting(file)) {
      *into = DatabaseReport{};
      into->file = file;
      into->target_version = database->target_version;
      into->state = FileState::kInUse;
      into->problem = "another program is writing it (it holds the write "
                      "lock): check again once that program has ended";
      continue;
    }
    if (into->state == FileState::kMissing) continue;
    into->journal = JournalBeside(view, file);
    into->log_bytes = view.FolderFileSize(file, "-wal");
  }
  return report;
}

}  // namespace dbupgrade::check
