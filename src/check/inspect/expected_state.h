// What a database at the target version must hold, read off the upgrade
// catalogues themselves: the tables their steps create, the columns they
// add, and the layout and reference rows they insert (renamed and deleted
// as later steps rename and delete them), the statements that the
// catalogue's operations send included.  No second list is kept: each
// record names where its statement stands in the catalogue, and the
// statement's text, step and effect are looked up there.
#ifndef DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_
#define DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/inspect/catalogue_effects.h"
#include "check/inspect/sql_reader.h"
#include "common/database_description.h"

namespace dbupgrade::check {

// A table that a statement creates.
struct ExpectedTable {
  std::string table;  // as the statement writes it
  StatementAt at;
};

// A column that a statement adds.
struct ExpectedColumn {
  std::string table;
  std::string column;
  StatementAt at;
};

// One column of a row's key and the value the row holds there.
struct KeyPart {
  int position;      // among the table's columns, from 0
  std::string name;  // empty where only the position is known
  SqlValue value;

  friend bool operator==(const KeyPart&, const KeyPart&) = default;
};

// A row found by its key, since positions move.  Each statement inserts
// one row, so where its statement stands tells the row too.
struct ExpectedRow {
  std::string table;  // lower case
  std::vector<KeyPart> key;  // as later steps leave it
  StatementAt at;            // the statement that inserts it
  std::vector<KeyPart> inserted_key;  // as that statement writes it
  // The step deletes its key first and inserts it again: the row it makes
  // replaces an older one.
  bool replaces = false;
};

// A statement that changes or deletes the rows its condition selects.
struct RowsStatement {
  std::string table;  // lower case
  StatementAt at;
};

struct ExpectedState {
  // What each entry of the catalogue does, by entry.
  CatalogueEffects effects;
  std::vector<ExpectedTable> tables;
  std::vector<ExpectedColumn> columns;
  std::vector<ExpectedRow> rows;
  // Updates that give rows another key (a list column another caption),
  // in the order they are sent: once a run is over, no row is left that
  // one of them selects.
  std::vector<RowsStatement> renames;
  // Deletions that do not make room for a row the same step inserts again:
  // once a run is over, no row is left that one of them selects.
  std::vector<RowsStatement> deletions;
  // The statements that delete rows or give them another key, read for
  // what they may do to a row: every deletion, also one that makes room
  // for a row of its step, and every rename.
  std::vector<RowsStatement> row_changes;
  // Every table that a run or the repair writes, lower case: those the
  // catalogue's statements create, alter, insert into, update or delete
  // from, the version table and the renumbered lists' table.
  std::set<std::string> written_tables;

  // The statement that stands at a place, its text as sent, its step.
  const SqlStatement& EffectAt(const StatementAt& at) const;
  const std::string& TextAt(const StatementAt& at) const;
  std::int32_t StepAt(const StatementAt& at) const;
  // The condition of a statement that selects rows; empty: every row.
  const std::vector<ColumnValue>& WhereAt(const StatementAt& at) const;
  // What an update sets; empty for any other statement.
  const std::vector<ColumnValue>& AssignmentsAt(const StatementAt& at) const;

  // What the statement at a place makes, if it makes one: the one reverse
  // index from places to records.
  const ExpectedTable* TableMadeAt(const StatementAt& at) const;
  const ExpectedColumn* ColumnMadeAt(const StatementAt& at) const;
  const ExpectedRow* RowInsertedAt(const StatementAt& at) const;

  // Builds the reverse index; once the records are complete.
  void IndexPlaces();

 private:
  enum class Made : std::uint8_t { kTable, kColumn, kRow };
  std::map<StatementAt, std::pair<Made, std::size_t>> made_at_;
  const void* MadeAt(const StatementAt& at, Made what) const;
};

// The expected state, or, when a statement cannot be read or its effect on
// the rows cannot be told, which and why.
Result<ExpectedState> DeriveExpectedState(const DatabaseDescription& database);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_
