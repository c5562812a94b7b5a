// What the check reads of a client folder: for each database, whether it
// could be read and what it holds that one uninterrupted run of the upgrade
// does not leave.  Records only: what counts against a database, and the
// words for it, are the table of kinds of finding (check/findings/).
#ifndef DBUPGRADE_CHECK_INSPECT_REPORT_H_
#define DBUPGRADE_CHECK_INSPECT_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/inspect/databases.h"
#include "check/inspect/expected_state.h"
#include "check/inspect/grid_list.h"
#include "check/inspect/leftover_copies.h"
#include "integrity/soundness.h"
#include "platform/status.h"

namespace dbupgrade::check {

enum class FileState : std::uint8_t {
  kMissing,
  kUnreadable,
  kReadable,
  // Another program holds it for writing: what could be read now may mix
  // moments of its work, so nothing is read into the report.
  kInUse,
  // SQLite's quick check finds damage in its pages (or its header): what
  // could be read of it says nothing sure, and a write could spread the
  // damage, so nothing more is read into the report.
  kDamaged,
};

constexpr const char* NameOf(FileState state) {
  switch (state) {
    case FileState::kMissing: return "missing";
    case FileState::kUnreadable: return "unreadable";
    case FileState::kReadable: return "readable";
    case FileState::kInUse: return "in_use";
    case FileState::kDamaged: return "damaged";
  }
  return "";
}

// A rollback journal left beside a database by a run that did not end.
enum class LeftoverJournal : std::uint8_t {
  kNone,
  kEmpty,       // emptied; nothing to roll back
  kUnfinished,  // holds a transaction that the next real open rolls back
};

constexpr const char* NameOf(LeftoverJournal journal) {
  switch (journal) {
    case LeftoverJournal::kNone: return "none";
    case LeftoverJournal::kEmpty: return "emptied";
    case LeftoverJournal::kUnfinished: return "unfinished";
  }
  return "";
}

// What a database's version table gives.  Only a number tells a run where
// to begin: without the table or its row a run of the main database starts
// at its assumed version and cannot store its own, and a row without a
// number reads as 0.
enum class VersionState : std::uint8_t {
  kNumber,
  kNoTable,   // its query fails for want of the table
  kNoRow,     // the table is there, with no row to read
  kNoNumber,  // its row holds NULL or a text that is no number
};

constexpr const char* NameOf(VersionState state) {
  switch (state) {
    case VersionState::kNumber: return "number";
    case VersionState::kNoTable: return "no_table";
    case VersionState::kNoRow: return "no_row";
    case VersionState::kNoNumber: return "no_number";
  }
  return "";
}

// The kinds of finding a report records, each in its own field below; the
// table of kinds (check/findings/findings.h) gives each its words, and the
// repair's table of remedies (check/repair/remedies.h) its mend.
enum class FindingKindId : std::uint8_t {
  kMissingTables,
  kMissingColumns,
  kMisorderedTables,
  kMissingRows,
  kDuplicatedRows,
  kPositionClashes,
  kUnplacedColumns,
  kUndoneRenames,
  kUndoneDeletions,
  kMisplacedLists,
  kUserTriggers,
  kRowsLeftLost,
};

struct DuplicatedRow {
  ExpectedRow row;
  std::vector<std::int64_t> rowids;  // every copy, oldest first
};

// A trigger of the user's (no catalogue makes one) on a table that a run or
// the repair writes: a run of dbupgrade fires it, the repair does not.
struct UserTrigger {
  std::string name;   // as the schema holds it
  std::string table;  // as the schema holds it
};

// A rename or deletion of the catalogue whose rows are still there, as if
// its step had never run, and how many rows it selects.
struct UndoneStatement {
  RowsStatement statement;
  std::size_t rows = 0;
};

// The rows of a table, where they could be counted to the end.
struct TableRows {
  std::string table;  // as the schema names it
  std::optional<std::int64_t> rows;
};

// A copy of a database lying beside it (check/inspect/copies_beside.h).
struct CopyBeside {
  std::string path;  // a path that finds it from where the check was run
  std::int64_t bytes = 0;
  std::int64_t written_seconds = 0;  // when it was last written
  std::optional<std::int32_t> stored_version;
  // Read through only beside a damaged database: whether SQLite's quick
  // check finds it sound; nothing where it was not read.
  std::optional<bool> sound;
  // Of a sound copy beside a damaged database: whether it is that file as
  // it was, copied byte for byte (its tables' b-trees stand where the
  // damaged file's stand), which alone tells a salvage where the rows of a
  // lost schema belong.
  bool same_pages = false;
  // Of a sound copy beside a damaged database: the rows of each table the
  // damage touches.
  std::vector<TableRows> rows;
  // Of a sound copy beside a damaged database whose damage names no table
  // (its schema lost): the rows of all its tables together.
  std::optional<std::int64_t> rows_in_all;
};

// The check of one database.
struct DatabaseReport {
  // The database of the folder it is: its row and what it must hold.
  const KnownDatabase* database = nullptr;
  FileState state = FileState::kMissing;
  // Why it cannot be read, or who holds it (kUnreadable, kInUse); the
  // first problem of a damaged one (kDamaged).
  Status problem;
  // What SQLite's quick check found (kDamaged), and the rows of each table
  // it touches that can still be counted.
  integrity::Damage damage;
  std::vector<TableRows> rows_readable;
  // The copies of it lying in the folder, by name.
  std::vector<CopyBeside> copies;
  // When the file was last written.
  std::int64_t written_seconds = 0;
  // Copies that a repair left unfinished beside the file, whatever its
  // state, by paths that find them from where the check was run; and why
  // they could not all be looked for, if they could not.
  std::vector<LeftoverCopy> leftover_copies;
  Status leftover_copies_looked_for;
  LeftoverJournal journal = LeftoverJournal::kNone;
  // The journal beside an unreadable database is what makes it so: rolled
  // back, it leaves the file unreadable (the problem), and the file
  // without it is sound.  It belongs to another state of the file.
  bool foreign_journal = false;
  // The size of the write-ahead log that was read with the file.
  std::optional<std::int64_t> log_bytes;
  // A file of no bytes, which SQLite reads as a database with no table.
  bool empty_file = false;
  // The stored version; none when it cannot be read.
  std::optional<std::int32_t> stored_version;
  // Whether the version table is there, with its row or without, and what
  // it gives.
  bool version_table_there = false;
  VersionState version_state = VersionState::kNumber;
  std::optional<std::string> product_version;  // main database only
  std::int32_t starting_version = 0;  // where a run would begin
  std::vector<std::int32_t> pending_steps;
  std::vector<ExpectedTable> missing_tables;
  std::vector<ExpectedColumn> missing_columns;
  // Tables whose columns from the catalogue do not stand in the order the
  // catalogue adds them: a column added late, after a write was refused.
  std::vector<std::string> misordered_tables;
  std::vector<ExpectedRow> missing_rows;
  std::vector<DuplicatedRow> duplicated_rows;
  // How many copies of each expected row the database holds, by where the
  // statement that inserts it stands.
  std::map<StatementAt, std::size_t> row_copies;
  // Every grid list that the upgrade renumbers, as found.
  std::vector<GridList> lists;
  std::vector<UndoneStatement> undone_renames;
  std::vector<UndoneStatement> undone_deletions;
  std::vector<UserTrigger> user_triggers;
  // The rows a salvage could not put back into their tables, where it left
  // them (its lost_and_found table); none when there is no such table.
  std::optional<std::int64_t> rows_left_lost;

  const char* file() const { return database->file(); }
  const DatabaseDescription& description() const {
    return *database->description;
  }
  const ExpectedState& expected() const { return database->expected; }
  std::int32_t target_version() const { return description().target_version; }

  // How many copies of an expected row the database holds.
  std::size_t CopiesOf(const ExpectedRow& row) const {
    return row_copies.at(row.at);
  }
  // Lists that are not as one run leaves them.
  std::vector<const GridList*> MisplacedLists() const;
};

struct FolderReport {
  std::string folder;
  bool folder_readable = false;
  // Why the folder could not be looked at, when the system could not tell
  // what the path names (no right to look, a name too long): it may well
  // be a folder.  Fine when the path names something else or nothing.
  Status folder_looked_at;
  // One for each database of the folder, in the order of the table of
  // databases; none when the folder could not be read.
  std::vector<DatabaseReport> databases;
  // Where the folder holds no main database: the folders in it that do,
  // by paths that find them from where the check was run (a client's
  // folder sent in inside another).
  std::vector<std::string> client_folders_within;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_REPORT_H_
