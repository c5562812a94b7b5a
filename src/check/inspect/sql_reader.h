// Reads the upgrade's own SQL statements to learn what each one does to a
// database: the table it creates, the column it adds, the row it inserts,
// the rows it renames or deletes.  It reads the SQL the catalogues write and
// nothing more: keywords in any case, bare names, NULL, numbers and texts,
// one row of values for every column in order, conditions joined by AND.
// Whatever else SQL allows (comments, quoted names, column lists, several
// rows, IF NOT EXISTS, table constraints, ...) it refuses, saying why, so
// that a statement added to a catalogue in a form the check has never seen
// stops the check's tests instead of being read as something it is not.
// What a user's own table definition holds is asked of SQLite itself, never
// read here.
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
// digits as written, with a sign only when negative, and, when written
// without a fraction and held by 64 bits, their value.
struct SqlValue {
  enum class Kind : std::uint8_t { kNull, kNumber, kText };
  Kind kind = Kind::kNull;
  std::string text;
  std::optional<std::int64_t> integer;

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

// The table a statement works on, as it writes it; empty for one that
// names none (a transaction's).
std::string TableOf(const SqlStatement& statement);

// Whether it inserts, updates or deletes rows.
bool ChangesRows(const SqlStatement& statement);

// Lower-cased ASCII letters, for names that SQL compares without case.
std::string LowerCase(std::string_view name);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_SQL_READER_H_
