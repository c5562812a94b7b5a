// Reads a client folder's databases, never writing to them, and compares
// them with what the upgrade catalogues say a database at the target
// version holds.
#ifndef DBUPGRADE_CHECK_CLIENT_CHECK_H_
#define DBUPGRADE_CHECK_CLIENT_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/expected_state.h"
#include "check/folder_view.h"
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

// A rollback journal left beside a database by a run that did not end.
enum class LeftoverJournal : std::uint8_t {
  kNone,
  kEmpty,       // emptied; nothing to roll back
  kUnfinished,  // holds a transaction that the next real open rolls back
};

struct DuplicatedRow {
  ExpectedRow row;
  std::vector<std::int64_t> rowids;  // every copy, oldest first
};

// A column of a renumbered grid list as the list shows it.
struct ListColumn {
  std::int64_t rowid;
  std::optional<std::int64_t> position;  // none: the row holds NULL
  std::string name;  // GBK bytes
};

struct ListLayout {
  std::int32_t list;
  std::vector<ListColumn> columns;  // by position, then by age
};

// Two or more columns of a grid list at one position.
struct PositionClash {
  std::int32_t list;
  std::int64_t position;
  std::vector<std::string> names;  // GBK bytes
};

struct DatabaseReport {
  std::string file;
  FileState state = FileState::kMissing;
  std::string problem;  // why it cannot be read
  LeftoverJournal journal = LeftoverJournal::kNone;
  // The size of the write-ahead log that was read with the file.
  std::optional<std::int64_t> log_bytes;
  // The stored version; none when it cannot be read.
  std::optional<std::int32_t> stored_version;
  std::optional<std::string> product_version;  // main database only
  std::int32_t starting_version = 0;  // where a run would begin
  std::int32_t target_version = 0;
  std::vector<std::int32_t> pending_steps;
  std::vector<ExpectedTable> missing_tables;
  std::vector<ExpectedColumn> missing_columns;
  std::vector<ExpectedRow> missing_rows;
  std::vector<DuplicatedRow> duplicated_rows;
  // How many copies of each expected row the database holds, in the order
  // of the expected rows.
  std::vector<std::size_t> row_copies;
  std::vector<ListLayout> lists;
  std::vector<PositionClash> position_clashes;

  // Nothing that the target version expects is missing or held twice.
  bool Complete() const;
  bool UpToDate() const;
};

struct FolderReport {
  std::string folder;
  bool folder_readable = false;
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
std::optional<Expectations> DeriveExpectations(std::string* not_understood);

// Reads one database through an open connection: any SQLite connection,
// the view's or the one a repair holds.
DatabaseReport InspectDatabase(sqlite3* connection,
                               const DatabaseDescription& database,
                               const ExpectedState& expected);

// Opens one database of a view and reads it.
DatabaseReport InspectInView(const FolderView& view,
                             const DatabaseDescription& database,
                             const ExpectedState& expected);

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected);

// A name written as an SQL identifier: in double quotes, each one inside
// doubled.
std::string QuotedName(std::string_view name);

// A row as the reports show it: its table and its key's values, in UTF-8.
std::string DescribeRow(const ExpectedRow& row);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_CLIENT_CHECK_H_
