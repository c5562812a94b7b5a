// Reads the upgrade's own SQL statements to learn what each one does to a
// database: the table it creates, the column it adds, the rows it inserts,
// renames or deletes.  It reads SQL as SQL has it (keywords in any case,
// quoted names, NULL, column lists, several rows of values, comments) and
// refuses every statement it cannot take apart completely, saying why,
// rather than guess at its effect.  It also tells whether a change of a
// table's columns asks SQLite to look at the rows already there, read off
// the table's own CREATE statement and the definition of the column added.
#ifndef DBUPGRADE_CHECK_INSPECT_SQL_READER_H_
#define DBUPGRADE_CHECK_INSPECT_SQL_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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

struct InsertRows {
  std::string table;
  std::vector<std::string> columns;  // empty: values for every column in order
  std::vector<std::vector<SqlValue>> rows;
};

struct UpdateRows {
  std::string table;
  std::vector<ColumnValue> assignments;
  std::vector<ColumnValue> where;  // all must hold; empty: every row
};

struct DeleteRows {
  std::string table;
  std::vector<ColumnValue> where;  // all must hold; empty: every row
};

// BEGIN, COMMIT or ROLLBACK: changes no schema and no row by itself.
struct TransactionControl {};

using SqlStatement = std::variant<CreateTable, AddColumn, InsertRows,
                                  UpdateRows, DeleteRows, TransactionControl>;

// The statement, or nothing with the reason in *not_understood.
std::optional<SqlStatement> ReadSqlStatement(std::string_view sql,
                                             std::string* not_understood);

// Lower-cased ASCII letters, for names that SQL compares without case.
std::string LowerCase(std::string_view name);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_SQL_READER_H_
