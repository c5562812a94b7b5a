#include "check/inspect/journal.h"
#include "check/inspect/inspection.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/readable_text.h"
#include "vfs/utf8_path.h"
#include "check/inspect/sql_rows.h"
#include "check/inspect/write_rights.h"
#include "common/version_table.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"
#include "platform/platform.h"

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
                                   statement.where))
              .size();
      if (rows > 0) undone->push_back({statement, rows});
    }
  }
}

// The position a catalogue statement inserts a list column at: its value
// in the place of the position column among the table's columns.
std::optional<std::int32_t> InsertedPosition(
    const SqlStatement& statement, const std::vector<std::string>& columns,
    const std::string& position_column) {
  const auto* insert = std::get_if<InsertRow>(&statement);
  if (insert == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < columns.size() && i < insert->values.size(); ++i) {
    const SqlValue& value = insert->values[i];
    if (LowerCase(columns[i]) != LowerCase(position_column) ||
        value.kind != SqlValue::Kind::kNumber) {
      continue;
    }
    try {
      return static_cast<std::int32_t>(std::stol(value.text));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A renumbered list's rows, read once for the layout and the history.
struct ListRead {
  // The query found the list's table and columns.
  bool read = false;
  ListLayout layout;
  std::vector<ListRow> found;  // by rowid
  // Every position is a 32-bit number: a history can model the list.
  bool modelled = true;
};

std::vector<ListRead> ReadLists(Reader& reader,
                                const RenumberedLists& renumbered) {
  std::vector<ListRead> reads;
  for (const ListRenumbering* renumbering : renumbered.lists) {
    ListRead& read = reads.emplace_back();
    read.layout.list = renumbering->list;
    reader.Query(
        "select rowid, " + QuotedName(renumbered.position_column) + ", " +
            QuotedName(renumbered.name_column) + " from " +
            QuotedName(renumbered.table) + " where " +
            QuotedName(renumbered.list_column) + "=" +
            std::to_string(renumbering->list) + " order by 2, rowid",
        std::string("table ") + renumbered.table + " cannot be read",
        [&](sqlite3_stmt* row) {
          const bool integer = sqlite3_column_type(row, 1) == SQLITE_INTEGER;
          std::optional<std::int64_t> position;
          if (sqlite3_column_type(row, 1) != SQLITE_NULL) {
            position = sqlite3_column_int64(row, 1);
          }
          const sqlite3_int64 rowid = sqlite3_column_int64(row, 0);
          std::string name = ColumnBytes(row, 2);
          const sqlite3_int64 place = position.value_or(0);
          if (!integer || place != static_cast<std::int32_t>(place)) {
            read.modelled = false;
          }
          read.found.push_back(
              {rowid, name, static_cast<std::int32_t>(place)});
          read.layout.columns.push_back({rowid, position, std::move(name)});
        },
        &read.read);
    std::sort(read.found.begin(), read.found.end(),
              [](const ListRow& a, const ListRow& b) { return a.rowid < b.rowid; });
  }
  return reads;
}

// The query of a list whose columns the table lacks: run again for the
// failure to tell which column is missing, as SQLite names the first it
// does not find in it.
void FailOnListColumns(Reader& reader, const RenumberedLists& lists,
                       std::int32_t list) {
  reader.Query(
      "select rowid, " + QuotedName(lists.name_column) + ", " +
          QuotedName(lists.position_column) + " from " +
          QuotedName(lists.table) + " where " + QuotedName(lists.list_column) +
          "=" + std::to_string(list) + " order by rowid",
      std::string("table ") + lists.table + " cannot be read",
      [](sqlite3_stmt*) {});
}

// The columns the catalogue inserts into a list, at the positions its
// statements give; false when a position cannot be read off a statement.
bool CatalogueColumnsOf(const RenumberedLists& lists, std::int32_t list,
                        const std::vector<std::string>& columns,
                        const ExpectedState& expected,
                        std::vector<InsertedColumn>* inserted) {
  for (const ExpectedRow& row : expected.rows) {
    if (row.table != LowerCase(lists.table) || row.key.size() != 2 ||
        row.key[0].value.text != std::to_string(list)) {
      continue;
    }
    const std::optional<std::int32_t> position =
        InsertedPosition(StatementAtPlace(expected.effects, row.at).effect,
                         columns, lists.position_column);
    if (!position) return false;
    inserted->push_back({row.key[1].value.text, *position, row.step});
  }
  return true;
}

// The lists that the upgrade renumbers, with the history that explains
// them.
void CheckRenumberedLists(Reader& reader, const DatabaseDescription& database,
                          const ExpectedState& expected,
                          const std::vector<ListRead>& reads,
                          DatabaseReport* report) {
  const RenumberedLists& lists = database.renumbered;
  if (lists.lists.empty()) return;
  const std::vector<std::string>& columns = reader.ColumnsOf(lists.table);
  if (columns.empty()) return;
  for (std::size_t i = 0; i < lists.lists.size(); ++i) {
    const ListRenumbering* renumbering = lists.lists[i];
    const ListRead& read = reads[i];
    RenumberedList list;
    list.list = renumbering->list;
    list.due = report->stored_version.has_value() &&
               *report->stored_version > renumbering->step;
    if (!read.read) FailOnListColumns(reader, lists, list.list);
    if (read.read && reader.status().ok()) list.found = read.found;
    std::vector<InsertedColumn> inserted;
    const bool modelled =
        read.modelled &&
        CatalogueColumnsOf(lists, list.list, columns, expected, &inserted);
    list.renumbering_repeated = RenumberingRepeated(*renumbering, list.found);
    // A list not yet due is worked out only where the repair needs to know
    // whether a history explains it.
    if (modelled && (list.due || list.renumbering_repeated)) {
      list.history = ExplainList(*renumbering, list.found, inserted);
    }
    report->renumbered_lists.push_back(std::move(list));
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

void CheckPositions(const std::vector<ListRead>& reads,
                    DatabaseReport* report) {
  for (const ListRead& read : reads) {
    if (!read.read) continue;
    const std::int32_t list = read.layout.list;
    ListLayout layout = read.layout;
    std::map<std::int64_t, std::vector<std::string>> by_position;
    for (const ListColumn& column : layout.columns) {
      if (column.HasAPlace()) {
        by_position[*column.position].push_back(column.name);
      }
    }
    for (auto& [position, names] : by_position) {
      if (names.size() > 1) {
        report->position_clashes.push_back({list, position, std::move(names)});
      }
    }
    report->lists.push_back(std::move(layout));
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

// Column 0 of the first row, as the upgrade reads it; for the main database
// column 1 too, its product version.
// As the upgrade reads it, through the connection the check reads.  A
// query that fails for want of the table is no failure: the run makes the
// table, or starts from the version it assumes.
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

// A file of a database that is no file of data, as the reports say it.
std::string WhatItIs(const orvexdb::NotAFileOfData& odd,
                     const std::string& database) {
  using platform::FileKind;
  if (!odd.kind.ok()) return odd.kind.why();
  const std::string what = *odd.kind == FileKind::kFolder
                               ? "a folder, not a file"
                               : "not a file of data (a pipe, a device or a "
                                 "socket)";
  if (odd.path == database) return what;
  return PathText(Utf8Path(odd.path).filename()) + " beside it is " + what;
}

LeftoverJournal JournalBeside(const FolderView& view, const std::string& file) {
  const std::optional<std::string> start =
      view.FolderFileStart(file, "-journal", kJournalMagic.size());
  if (!start.has_value()) return LeftoverJournal::kNone;
  return *start == kJournalMagic
             ? LeftoverJournal::kUnfinished
             : LeftoverJournal::kEmpty;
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

std::string DescribeRow(const ExpectedRow& row) {
  std::string text = row.table;
  for (const KeyPart& part : row.key) {
    text += ' ';
    text += ReadableText(part.value.AsSql());
  }
  return text;
}

std::vector<std::pair<ListRow, std::int32_t>> RenumberedList::Elsewhere()
    const {
  std::vector<std::pair<ListRow, std::int32_t>> elsewhere;
  if (!history.has_value()) return elsewhere;
  for (const ListRow& row : found) {
    const auto single = history->single_run.find(row.rowid);
    if (single != history->single_run.end() && single->second != row.position) {
      elsewhere.push_back({row, single->second});
    }
  }
  return elsewhere;
}

bool RenumberedList::NotAsOneRunLeavesIt() const {
  return due && history.has_value() &&
         (history->renumberings != 1 || !Elsewhere().empty());
}

bool ListColumn::HasAPlace() const {
  return position.has_value() && *position >= 0 &&
         *position <= std::numeric_limits<std::int32_t>::max();
}

std::vector<const ListColumn*> ListLayout::Unplaced() const {
  std::vector<const ListColumn*> unplaced;
  for (const ListColumn& column : columns) {
    if (!column.HasAPlace()) unplaced.push_back(&column);
  }
  return unplaced;
}

std::vector<const RenumberedList*> DatabaseReport::MisplacedLists() const {
  std::vector<const RenumberedList*> misplaced;
  for (const RenumberedList& list : renumbered_lists) {
    if (list.NotAsOneRunLeavesIt()) misplaced.push_back(&list);
  }
  return misplaced;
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

Result<Expectations> DeriveExpectations() {
  Result<ExpectedState> main = DeriveExpectedState(MainDatabase());
  if (!main.ok()) return main.status();
  Result<ExpectedState> arbitrage = DeriveExpectedState(ArbitrageDatabase());
  if (!arbitrage.ok()) return arbitrage.status();
  return Expectations{std::move(main).value(), std::move(arbitrage).value()};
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
  ReadStoredVersion(reader, connection, database.version, &report);
  CheckSchema(reader, expected, &report);
  CheckRows(reader, expected, &report);
  const std::vector<ListRead> list_reads =
      ReadLists(reader, database.renumbered);
  CheckPositions(list_reads, &report);
  CheckUndoneStatements(reader, expected, &report);
  CheckRenumberedLists(reader, database, expected, list_reads, &report);
  CheckTriggers(reader, expected, &report);
  if (!reader.status().ok()) {
    DatabaseReport unreadable;
    unreadable.file = report.file;
    unreadable.target_version = report.target_version;
    unreadable.state = FileState::kUnreadable;
    unreadable.why = reader.status().why();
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
    report.why = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
    return report;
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
      report.state = FileState::kUnreadable;
      report.why = sqlite3_errstr(header);
      return report;
    }
  }
  return InspectDatabase(raw, database, expected);
}

std::string WhyFilesCannotBeRead(const std::string& database) {
  const std::optional<std::string> full =
      orvexdb::FullNameOfDatabase(database.c_str());
  if (!full.has_value()) {
    return "SQLite cannot make its full name (a path longer than it takes, "
           "or a loop of links)";
  }
  if (const std::optional<orvexdb::NotAFileOfData> odd =
          orvexdb::FindNotAFileOfData(database.c_str())) {
    return WhatItIs(*odd, *full);
  }
  for (const char* suffix : {"", "-journal", "-wal"}) {
    const std::string name = *full + suffix;
    const Result<platform::FileKind> kind = platform::KindOfFile(name);
    if (!kind.ok() || *kind != platform::FileKind::kData) continue;
    if (const Status readable = platform::CanOpenForReading(name);
        !readable.ok()) {
      return readable.why();
    }
  }
  return "";
}

namespace {

// The journal and the log beside a database that was there to read.
void NoteSideFiles(const FolderView& view, DatabaseReport* report) {
  if (report->state == FileState::kMissing ||
      report->state == FileState::kInUse) {
    return;
  }
  report->journal = JournalBeside(view, report->file);
  report->empty_file = view.FolderFileSize(report->file, "") == 0;
  report->log_bytes = view.FolderFileSize(report->file, "-wal");
}

// A journal left by a killed program rolls back into a file that it
// belongs to and leaves it sound.  One that leaves the file unreadable,
// where the file without it reads well, was taken from another state of
// the file (a copy of the folder put together from two moments).
bool JournalIsForeign(const std::string& folder,
                      const DatabaseDescription& database,
                      const ExpectedState& expected,
                      const DatabaseReport& report) {
  if (report.state != FileState::kUnreadable ||
      report.journal != LeftoverJournal::kUnfinished) {
    return false;
  }
  const FolderView without(folder, FolderView::Journals::kHidden);
  return InspectInView(without, database, expected).state ==
         FileState::kReadable;
}

DatabaseReport Unreadable(const DatabaseDescription& database,
                          std::string why) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  report.state = FileState::kUnreadable;
  report.why = std::move(why);
  return report;
}

DatabaseReport InUse(const DatabaseDescription& database) {
  DatabaseReport report;
  report.file = database.file;
  report.target_version = database.target_version;
  report.state = FileState::kInUse;
  report.why = "another program is writing it (it holds the write lock): "
               "check again once that program has ended";
  return report;
}

// One database of the folder, read through the view.  Only a name that
// nothing answers to is "not there"; anything else that keeps it from
// being read says why.
DatabaseReport CheckDatabase(const FolderView& view, const std::string& folder,
                             const DatabaseDescription& database,
                             const ExpectedState& expected) {
  const std::string path = PathText(Utf8Path(folder) / Utf8Path(database.file));
  const Result<platform::FileKind> kind = platform::KindOfFile(path);
  if (!kind.ok()) return Unreadable(database, kind.why());
  if (*kind == platform::FileKind::kAbsent) {
    DatabaseReport missing;
    missing.file = database.file;
    missing.target_version = database.target_version;
    return missing;
  }
  if (std::string why = WhyFilesCannotBeRead(path); !why.empty()) {
    return Unreadable(database, std::move(why));
  }
  // Asked before and after the reading: a program that began writing
  // meanwhile may have changed what was read.
  if (view.HeldForWriting(database.file)) return InUse(database);
  DatabaseReport report = InspectInView(view, database, expected);
  if (view.HeldForWriting(database.file)) return InUse(database);
  NoteSideFiles(view, &report);
  report.foreign_journal = JournalIsForeign(folder, database, expected, report);
  return report;
}

// The same as the check's, for the repair, before anything opens the file.
DatabaseReport CheckDatabaseAlone(const std::string& folder,
                                  const DatabaseDescription& database,
                                  const ExpectedState& expected) {
  const FolderView view(folder);
  return CheckDatabase(view, folder, database, expected);
}

// The copies that a repair left unfinished beside the file, as the report
// names them.
void NoteLeftoverCopies(const std::string& folder, DatabaseReport* report) {
  const Result<std::string> database = DatabaseFullName(folder, report->file);
  if (!database.ok()) {
    report->leftover_copies_problem = database.why();
    return;
  }
  if (database->empty()) return;
  LeftoverCopies found = FindLeftoverCopies(*database);
  for (LeftoverCopy& copy : found.copies) {
    copy.path = PathFromHere(folder, copy.path);
    report->leftover_copies.push_back(std::move(copy));
  }
  report->leftover_copies_problem = std::move(found.problem);
}

}  // namespace

bool ForeignJournalBeside(const std::string& folder,
                          const DatabaseDescription& database,
                          const ExpectedState& expected) {
  const FolderView view(folder);
  if (JournalBeside(view, database.file) != LeftoverJournal::kUnfinished) {
    return false;
  }
  return CheckDatabaseAlone(folder, database, expected).foreign_journal;
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected) {
  return CheckClientFolder(folder, expected, ReadAlready{});
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected,
                               const ReadAlready& read) {
  FolderReport report;
  report.folder = folder;
  const Result<platform::FileKind> kind =
      platform::KindOfFile(PathText(Utf8Path(folder)));
  report.folder_readable = kind.ok() && *kind == platform::FileKind::kFolder;
  if (!kind.ok()) report.folder_problem = kind.why();
  if (!report.folder_readable) return report;
  const FolderView view(folder);
  for (auto [database, expected_state, read_already, into] :
       {std::tuple{&MainDatabase(), &expected.main, &read.main, &report.main},
        std::tuple{&ArbitrageDatabase(), &expected.arbitrage, &read.arbitrage,
                   &report.arbitrage}}) {
    if (read_already->has_value()) {
      *into = **read_already;
      NoteSideFiles(view, into);
    } else {
      *into = CheckDatabase(view, folder, *database, *expected_state);
    }
    NoteLeftoverCopies(folder, into);
  }
  return report;
}

}  // namespace dbupgrade::check
