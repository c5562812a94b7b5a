// How a rowid table keeps a row, as far as putting a row back into it
// needs: its columns in the order of a row's fields, which of them take no
// NULL, the column that is its rowid (INTEGER PRIMARY KEY) if one is, whose
// field a row keeps NULL, and a name that reaches the rowid.
#ifndef DBUPGRADE_SALVAGE_TABLE_SHAPE_H_
#define DBUPGRADE_SALVAGE_TABLE_SHAPE_H_

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::salvage {

struct TableShape {
  std::vector<std::string> columns;
  std::vector<bool> not_null;
  std::optional<std::size_t> rowid_column;
  std::string rowid_name;  // "rowid", or "_rowid_" or "oid" where a column
                           // takes that name
};

// Nothing for a table the salvage does not put rows into: one that is not
// there, a WITHOUT ROWID table (its fields are stored in another order), or
// a table with generated or hidden columns (not every column is a field).
Result<std::optional<TableShape>> ShapeOfTable(sqlite3* database,
                                               const std::string& table);

// The shape of the table a CREATE TABLE statement makes, made in a scratch
// database in memory: nothing when the statement does not make a table of
// that name, or one the salvage does not put rows into.
Result<std::optional<TableShape>> ShapeOfStatement(
    const std::string& table, const std::string& create_sql);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_TABLE_SHAPE_H_
