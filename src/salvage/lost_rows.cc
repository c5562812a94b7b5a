/*
 * Asks the lost-and-found table its questions in SQL, so that SQLite does the grouping and each
 * function makes one pass with one statement. ReadLostGroups sums up the rows under each root
 * page, and GroupsRefusedBy turns a table's shape into a condition and returns the roots of the
 * groups with a row that meets it. LostFieldCount tells how many field columns that condition may
 * name.
 */
#include "salvage/lost_rows.h"

#include <algorithm>

#include "common/sql_quoting.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {
namespace {

// The condition on a row that the table's columns refuse; empty when they
// refuse none.
std::string RefusedRow(const TableShape& shape, int lost_fields) {
  std::string refused;
  // The lost table has no column past its own fields, and a condition that named one would fail to
  // prepare.
  const auto fields =
      std::min(static_cast<std::size_t>(lost_fields), shape.columns.size());
  for (std::size_t field = 0; field < fields; ++field) {
    const bool rowid = shape.rowid_column == field;
    if (!rowid && !shape.not_null[field]) continue;
    const std::string number = std::to_string(field);
    // The test on nfield spares rows too short to hold the field: a NULL there means absent, not
    // stored. With the rowid in column 0 and NOT NULL on column 1 this gives "(nfield > 0 AND c0
    // IS NOT NULL) OR (nfield > 1 AND c1 IS NULL)".
    refused.append(refused.empty() ? "" : " OR ")
        .append("(nfield > ")
        .append(number)
        .append(" AND c")
        .append(number)
        .append(rowid ? " IS NOT NULL)" : " IS NULL)");
  }
  return refused;
}

}  // namespace

Result<std::vector<LostGroup>> ReadLostGroups(sqlite3* out,
                                              const std::string& lost) {
  // count(id) skips NULLs, so the two counts are equal just when each row has a rowid. min and max
  // skip them too, and read as 0 when the group has no rowid at all.
  Result<Statement> groups =
      Prepare(out,
              "SELECT rootpgno, max(nfield), count(*) = count(id),"
              " min(id), max(id) FROM main." +
                  QuotedName(lost) + " GROUP BY rootpgno");
  if (!groups.ok()) return groups.status();
  std::vector<LostGroup> found;
  for (;;) {
    const Result<bool> row = Step(groups->get());
    if (!row.ok()) return row.status();
    if (!*row) return found;
    sqlite3_stmt* group = groups->get();
    found.push_back(
        {sqlite3_column_int64(group, 0), sqlite3_column_int64(group, 1),
         sqlite3_column_int(group, 2) != 0, sqlite3_column_int64(group, 3),
         sqlite3_column_int64(group, 4)});
  }
}

Result<int> LostFieldCount(sqlite3* out, const std::string& lost) {
  const Result<std::int64_t> columns =
      QueryInteger(out, "SELECT count(*) FROM pragma_table_xinfo(" +
                            SqlTextLiteral(lost) + ", 'main')");
  if (!columns.ok()) return columns.status();
  return static_cast<int>(*columns) - kLeadingLostColumns;
}

Result<std::set<std::int64_t>> GroupsRefusedBy(sqlite3* out,
                                               const std::string& lost,
                                               int lost_fields,
                                               const TableShape& shape) {
  const std::string refused = RefusedRow(shape, lost_fields);
  std::set<std::int64_t> roots;
  // An empty condition would leave a bare WHERE, which is no valid SQL.
  if (refused.empty()) return roots;
  Result<Statement> groups =
      Prepare(out, "SELECT DISTINCT rootpgno FROM main." + QuotedName(lost) +
                       " WHERE " + refused);
  if (!groups.ok()) return groups.status();
  for (;;) {
    const Result<bool> row = Step(groups->get());
    if (!row.ok()) return row.status();
    if (!*row) return roots;
    roots.insert(sqlite3_column_int64(groups->get(), 0));
  }
}

}  // namespace dbupgrade::salvage
