// The new file's lost-and-found table as the put-back reads it: its rows in
// groups, one for each root page they were read under, and the questions
// asked of each group before it goes anywhere.  Each question is one pass
// over the table, whatever the number of groups.
#ifndef DBUPGRADE_SALVAGE_LOST_ROWS_H_
#define DBUPGRADE_SALVAGE_LOST_ROWS_H_

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/status.h"
#include "salvage/table_shape.h"

namespace dbupgrade::salvage {

// lost_and_found's columns before a row's fields.
inline constexpr int kLeadingLostColumns = 4;  // rootpgno, pgno, nfield, id

// The rows read under one root page.
struct LostGroup {
  std::int64_t root = 0;
  std::int64_t most_fields = 0;
  bool all_have_rowids = false;
  std::int64_t lowest_rowid = 0;
  std::int64_t highest_rowid = 0;
};

Result<std::vector<LostGroup>> ReadLostGroups(sqlite3* out,
                                              const std::string& lost);

// How many fields the table holds for each row (c0, c1, ...).
Result<int> LostFieldCount(sqlite3* out, const std::string& lost);

// The root pages of the groups with a row that a table's columns refuse:
// a value in the field of the column that is the rowid (SQLite keeps NULL
// there, the rowid being the row's key), or NULL in the field of a column
// that takes none.
Result<std::set<std::int64_t>> GroupsRefusedBy(sqlite3* out,
                                               const std::string& lost,
                                               int lost_fields,
                                               const TableShape& shape);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_LOST_ROWS_H_
