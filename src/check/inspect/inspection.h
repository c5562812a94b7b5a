// Reads a client folder's databases, never writing to them, and compares
// them with what the upgrade catalogues say a database at the target
// version holds.
#ifndef DBUPGRADE_CHECK_INSPECT_INSPECTION_H_
#define DBUPGRADE_CHECK_INSPECT_INSPECTION_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/inspect/expected_state.h"
#include "vfs/folder_view.h"
#include "check/inspect/leftover_copies.h"
#include "check/inspect/list_history.h"
#include "check/inspect/outcome.h"
#include "common/database_description.h"

struct sqlite3;

namespace dbupgrade::check {

enum class FileState : std::uint8_t {
  kMissing,
  kUnreadable,
  kReadable,
  // Another program holds it for writing: what could be read now may mix
  // moments of its work, so nothing is read into the report.
  kInUse,
};

constexpr const char* NameOf(FileState state) {
  switch (state) {
    case FileState::kMissing: return "missing";
    case FileState::kUnreadable: return "unreadable";
    case FileState::kReadable: return "readable";
    case FileState::kInUse: return "in_use";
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

struct DuplicatedRow {
  ExpectedRow row;
  std::vector<std::int64_t> rowids;  // every copy, oldest first
};

// A row of a renumbered grid list with its position as the database
// stores it, which may be no 32-bit number or NULL.
struct ListColumn {
  std::int64_t rowid;
  std::optional<std::int64_t> position;  // none: the row holds NULL
  std::string name;  // GBK bytes

  // Whether its position is a place in the list: not NULL, not below 0,
  // not past what a 32-bit number holds.  A column with no place shares
  // none with others, and neither the check nor the repair moves it or
  // others because of it.
  bool HasAPlace() const;
};

struct ListLayout {
  std::int32_t list;
  std::vector<ListColumn> columns;  // by position, then by age

  // Columns whose position is no place in the list.
  std::vector<const ListColumn*> Unplaced() const;
};

// A list that the upgrade renumbers, as found, and the history of inserts
// and renumberings that explains it.
struct RenumberedList {
  std::int32_t list;
  // Its renumbering is due: the stored version is past its step.
  bool due = false;
  std::vector<ListRow> found;  // by rowid
  // None when no history explains the positions (the user moved columns,
  // or a position is not a 32-bit number): nothing is told of the list.
  std::optional<ListHistory> history;
  // A column that its renumbering places or adds is there more than once.
  bool renumbering_repeated = false;

  // Shows a renumbering made more than once, and no history explains where
  // its columns are: where one run puts them cannot be told.
  bool Unexplained() const { return renumbering_repeated && !history; }

  // The rows that are not where one complete run leaves them.
  std::vector<std::pair<ListRow, std::int32_t>> Elsewhere() const;
  // Renumbered other than once, or laid out other than one run lays it
  // out: what a stopped run repeated, or a refused write undid.
  bool NotAsOneRunLeavesIt() const;
};

// Two or more columns of a grid list at one position.
struct PositionClash {
  std::int32_t list;
  std::int64_t position;
  std::vector<std::string> names;  // GBK bytes
};

// A trigger of the user's (no catalogue makes one) on a table that a run or
// the repair writes: a run of dbupgrade fires it, the repair does not.
struct UserTrigger {
  std::string name;   // as the schema holds it
  std::string table;  // as the schema holds it
};

// The check of one database: its state, and why it cannot be read or is in
// use, then what it holds.
struct DatabaseReport : Outcome<FileState> {
  std::string file;
  // Copies that a repair left unfinished beside the file, whatever its
  // state, by paths that find them from where the check was run; and why
  // they could not all be looked for, if they could not.
  std::vector<LeftoverCopy> leftover_copies;
  std::string leftover_copies_problem;
  LeftoverJournal journal = LeftoverJournal::kNone;
  // The journal beside an unreadable database is what makes it so: rolled
  // back, it leaves the file unreadable (why), and the file without it is
  // sound.  It belongs to another state of the file.
  bool foreign_journal = false;
  // The size of the write-ahead log that was read with the file.
  std::optional<std::int64_t> log_bytes;
  // A file of no bytes, which SQLite reads as a database with no table.
  bool empty_file = false;
  // The stored version; none when it cannot be read.
  std::optional<std::int32_t> stored_version;
  // Whether the version table is there, with its row or without.
  bool version_table_there = false;
  std::optional<std::string> product_version;  // main database only
  std::int32_t starting_version = 0;  // where a run would begin
  std::int32_t target_version = 0;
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

  // How many copies of an expected row the database holds.
  std::size_t CopiesOf(const ExpectedRow& row) const {
    return row_copies.at(row.at);
  }
  std::vector<ListLayout> lists;
  std::vector<PositionClash> position_clashes;
  // Every list that the upgrade renumbers, as found.
  std::vector<RenumberedList> renumbered_lists;
  // Renames and deletions of the catalogue whose rows are still there, as
  // if their step had never run, with how many rows each selects.
  std::vector<std::pair<RowsStatement, std::size_t>> undone_renames;
  std::vector<std::pair<RowsStatement, std::size_t>> undone_deletions;
  std::vector<UserTrigger> user_triggers;

  // Lists that are not as one run leaves them.
  std::vector<const RenumberedList*> MisplacedLists() const;

  // Nothing that the target version expects is missing, held twice, out
  // of its order or place, or left undone: no finding of a kind that
  // counts against it in the table of kinds (findings.cc, where this is
  // defined).
  bool Complete() const;
  bool UpToDate() const;
};

struct FolderReport {
  std::string folder;
  bool folder_readable = false;
  // Why the folder could not be looked at, when the system could not tell
  // what the path names (no right to look, a name too long): it may well
  // be a folder.  Empty when the path names something else or nothing.
  std::string folder_problem;
  DatabaseReport main;
  DatabaseReport arbitrage;

  // 0: everything the target expects is there; 1: something is missing,
  // duplicated or pending; 2: the folder or a database cannot be read, or
  // another program is writing a database.
  int ExitStatus() const;
};

// What each database must hold; derived once from the catalogues.
struct Expectations {
  ExpectedState main;
  ExpectedState arbitrage;
};
Result<Expectations> DeriveExpectations();

// Reads one database through an open connection: any SQLite connection,
// the view's or the one a repair holds.
DatabaseReport InspectDatabase(sqlite3* connection,
                               const DatabaseDescription& database,
                               const ExpectedState& expected);

// Opens one database of a view and reads it.
DatabaseReport InspectInView(const FolderView& view,
                             const DatabaseDescription& database,
                             const ExpectedState& expected);

// Why the files of a database that is there cannot be read, in the words
// of the check and the repair: the database, or a journal, write-ahead log
// or shared memory that SQLite keeps beside it, is a folder, a pipe, a
// device or a socket, or the system refuses to show or open it.  Told
// without opening any that is not a file of data.  Empty when each is a
// file of data that can be read, or absent.
std::string WhyFilesCannotBeRead(const std::string& database);

// Whether a journal that does not belong to the database lies beside it
// (DatabaseReport::foreign_journal), asked on private views: the file and
// the journal keep their bytes.
bool ForeignJournalBeside(const std::string& folder,
                          const DatabaseDescription& database,
                          const ExpectedState& expected);

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected);

// The same, for a folder some of whose databases the caller has read
// already through connections it held (the repair, before it lets go of
// them): those reports stand as read, whatever another program does with
// the files since, and get the notes on the files beside them (journal,
// log, unfinished copies) as the folder holds them now.
struct ReadAlready {
  std::optional<DatabaseReport> main;
  std::optional<DatabaseReport> arbitrage;
};
FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected,
                               const ReadAlready& read);

// The catalogue's columns of a table, in the catalogue's order, from the
// first that does not stand in its place in the table on (lower case);
// empty when they all do.  Moved to the table's end in this order, they
// stand as one run leaves them.
// Each step of the catalogue from the starting version on, lowest first,
// once.
std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version);

std::vector<std::string> ColumnsOutOfOrder(sqlite3* connection,
                                           const std::string& table,
                                           const ExpectedState& expected);

// A row as the reports show it: its table and its key's values, in UTF-8.
std::string DescribeRow(const ExpectedRow& row);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_INSPECTION_H_
