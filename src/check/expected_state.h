// What a database at the target version must hold, read off the upgrade
// catalogues themselves: the tables their steps create, the columns they
// add, and the layout and reference rows they insert (renamed and deleted
// as later steps rename and delete them).  No second list is kept.
#ifndef DBUPGRADE_CHECK_EXPECTED_STATE_H_
#define DBUPGRADE_CHECK_EXPECTED_STATE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"

namespace dbupgrade::check {

struct ExpectedTable {
  std::string table;
  std::int32_t step;
};

struct ExpectedColumn {
  std::string table;
  std::string column;
  std::int32_t step;
};

// A row found by its key, since positions move: the values of the key
// columns, as the SQL literals the statement gives (GBK bytes).
struct ExpectedRow {
  std::string table;
  std::vector<int> key_columns;     // positions in the table's columns
  std::vector<std::string> key;     // one literal for each key column
  std::int32_t step;
};

struct ExpectedState {
  std::vector<ExpectedTable> tables;
  std::vector<ExpectedColumn> columns;
  std::vector<ExpectedRow> rows;
};

// extra_statements: statements that an operation entry sends and that leave
// rows behind (list 109's "C/S" column), with their steps.
ExpectedState DeriveExpectedState(
    std::span<const CatalogueEntry> catalogue,
    std::span<const CatalogueEntry> extra_statements = {});

// The pieces of a statement that the derivation reads; exposed for tests.
struct InsertStatement {
  std::string table;
  std::vector<std::string> values;  // literals as written
};
std::optional<InsertStatement> ParseInsert(std::string_view sql);
std::optional<std::string> ParseCreatedTable(std::string_view sql);
std::optional<std::pair<std::string, std::string>> ParseAddedColumn(
    std::string_view sql);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_EXPECTED_STATE_H_
