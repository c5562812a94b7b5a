// Which table, if any, the rows of lost_and_found read under one root page
// go back into.  The root page decides where a schema names it: the damaged
// file's own schema, or a known table's root page.  Elsewhere the group
// goes into a table only when exactly one is a candidate: a table that lost
// a page below which every row of the group lay (their rowids in the range
// that page held, and none of them in the table), or a known table that the
// new file lacks or the recovery left empty (only where the damaged file's
// schema is not whole: a table a whole schema does not name was never in
// the file).  A candidate must fit every
// row of the group: each row has a rowid, no more fields than the table has
// columns (rows written before an ALTER TABLE ... ADD hold fewer), and the
// table's columns refuse none of them.
#ifndef DBUPGRADE_SALVAGE_PLACEMENT_H_
#define DBUPGRADE_SALVAGE_PLACEMENT_H_

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/status.h"
#include "salvage/lost_rows.h"
#include "salvage/put_back.h"
#include "salvage/table_shape.h"

namespace dbupgrade::salvage {

// A table rows go into; create_sql when the new file lacks it.
struct Target {
  std::string table;
  TableShape shape;
  std::optional<std::string> create_sql;
};

class Placer {
 public:
  Placer(sqlite3* out, std::string lost, int lost_fields,
         const WhereRowsBelong& where)
      : out_(out),
        lost_(std::move(lost)),
        lost_fields_(lost_fields),
        where_(where) {}

  Result<std::optional<Target>> TargetOf(const LostGroup& group);

 private:
  Result<std::optional<TableShape>> ShapeInNewFile(const std::string& table);
  Result<std::optional<Target>> TargetNamed(const std::string& table);
  Result<bool> Fits(const LostGroup& group, const std::string& table,
                    const TableShape& shape);
  Status AddLostRangeCandidates(const LostGroup& group,
                                std::vector<Target>& candidates);
  Status AddKnownCandidates(const LostGroup& group,
                            std::vector<Target>& candidates);

  sqlite3* out_;
  std::string lost_;
  int lost_fields_;
  const WhereRowsBelong& where_;
  std::map<std::string, std::optional<TableShape>> shapes_;
  std::map<std::string, std::set<std::int64_t>> refused_groups_;
};

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_PLACEMENT_H_
