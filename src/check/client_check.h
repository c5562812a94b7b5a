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

namespace dbupgrade::check {

enum class FileState : std::uint8_t { kMissing, kUnreadable, kReadable };

struct DuplicatedRow {
  ExpectedRow row;
  int count;
};

// Two or more columns of a grid list at one position.
struct PositionClash {
  int list;
  std::int32_t position;
  std::vector<std::string> names;  // GBK bytes
};

struct DatabaseReport {
  std::string file;
  FileState state = FileState::kMissing;
  std::string problem;  // why it is unreadable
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
  std::vector<PositionClash> position_clashes;
  std::size_t tables_checked = 0;
  std::size_t columns_checked = 0;
  std::size_t rows_checked = 0;

  bool UpToDate() const;
};

struct FolderReport {
  std::string folder;
  bool folder_readable = false;
  DatabaseReport main;
  DatabaseReport arbitrage;

  // 0: everything the target expects is there; 1: something is missing,
  // duplicated or pending; 2: the folder or a database cannot be read.
  int ExitStatus() const;
};

FolderReport CheckClientFolder(const std::string& folder);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_CLIENT_CHECK_H_
