// Reads the upgrade's own SQL statements to learn what each one does to a
// database: the table it creates, the column it adds, the row it inserts,
// the rows it renames or deletes.  It reads the SQL the catalogues write and
// nothing more: keywords in any case, bare names, NULL, numbers and texts,
// one row of values for every column in order, conditions joined by AND.
// Whatever else SQL allows (comments, quoted names, column lists, several
// rows, IF NOT EXISTS, table constraints, ...) it refuses, saying why, so
// that a statement added to a catalogue in a form the check has never seen
// stops the check's tests instead of being read as something it is not.
// It also reads a table's definition as a database keeps it, in whatever
// form SQLite takes, to tell whether a change of the table's columns asks
// SQLite to look at the rows already there.
#ifndef DBUPGRADE_CHECK_INSPECT_SQL_READER_H_
#define DBUPGRADE_CHECK_INSPECT_SQL_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::check {

// A literal value.  Texts hold their bytes without the quotes; numbers their
// digits as written, with a sign only when negative.
struct SqlValue {
  enum class Kind : std::uint8_t { kNull, kNumber, kText };
  Kind kind = Kind::kNull;
  std::string text;

  // The value written back as SQL: NULL, the number, or the text quoted.
  std::string AsSql() const;

  friend bool operator==(const SqlValue&, const SqlValue&) = default;
};

// "column = value"
struct ColumnValue {
  std::string column;
  SqlValue value;
};

struct CreateTable {
  std::string table;
  std::vector<std::string> columns;
  // A CHECK constraint or a generated column: SQLite works out an
  // expression on every row when a column is added or a row is updated.
  bool checks_rows = false;
};

struct AddColumn {
  std::string table;
  std::string column;
  // The column is a type and at most a literal DEFAULT: adding it asks
  // nothing of the rows already there, and no value is refused for it.
  bool unconstrained = false;
};

// One row, with a value for every column of the table in order.
struct InsertRow {
  std::string table;
  std::vector<SqlValue> values;
};

struct UpdateRows {
  std::string table;
  std::vector<ColumnValue> assignments;  // one
  std::vector<ColumnValue> where;  // all must hold; empty: every row
};

struct DeleteRows {
  std::string table;
  std::vector<ColumnValue> where;  // all must hold; empty: every row
};

// BEGIN, COMMIT or ROLLBACK TRANSACTION: changes no schema and no row by
// itself.
struct TransactionControl {};

using SqlStatement = std::variant<CreateTable, AddColumn, InsertRow,
                                  UpdateRows, DeleteRows, TransactionControl>;

// A catalogue's statement, or why it cannot be read.
Result<SqlStatement> ReadSqlStatement(std::string_view sql);

// The CREATE TABLE statement a database keeps for one of its tables (the
// "sql" of its schema row), or why it cannot be read.
Result<CreateTable> ReadTableDefinition(std::string_view sql);

// Lower-cased ASCII letters, for names that SQL compares without case.
std::string LowerCase(std::string_view name);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_SQL_READER_H_
