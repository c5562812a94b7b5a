// What a database at the target version must hold, read off the upgrade
// catalogues themselves: the tables their steps create, the columns they
// add, and the layout and reference rows they insert (renamed and deleted
// as later steps rename and delete them), the statements that the
// catalogue's operations send included.  No second list is kept.
#ifndef DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_
#define DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/inspect/catalogue_effects.h"
#include "check/inspect/sql_reader.h"
#include "common/database_description.h"

namespace dbupgrade::check {

struct ExpectedTable {
  std::string table;  // as the statement writes it
  std::int32_t step;
  std::string statement;  // the one that creates it
  StatementAt at;         // and where it stands
};

struct ExpectedColumn {
  std::string table;
  std::string column;
  std::int32_t step;
  std::string statement;  // the one that adds it
  StatementAt at;         // and where it stands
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
  std::int32_t step;  // the step that inserts it
  std::string statement;  // the one that inserts it
  StatementAt at;         // and where it stands
  std::vector<KeyPart> inserted_key;  // as that statement writes it
  // The step deletes its key first and inserts it again: the row it makes
  // replaces an older one.
  bool replaces = false;
};

// A statement that changes or deletes the rows its condition selects.
struct RowsStatement {
  std::string table;  // lower case
  std::int32_t step;
  std::string statement;
  StatementAt at;
  std::vector<ColumnValue> where;  // empty: every row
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
  // Every table that a run or the repair writes, lower case: those the
  // catalogue's statements create, alter, insert into, update or delete
  // from, the version table and the renumbered lists' table.
  std::set<std::string> written_tables;
};

// The expected state, or, when a statement cannot be read or its effect on
// the rows cannot be told, which and why.
Result<ExpectedState> DeriveExpectedState(const DatabaseDescription& database);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_EXPECTED_STATE_H_
