// The damaged file's own schema, read from the rows its schema b-tree (from
// page 1) still holds, with each table's root page: what the recovery
// rebuilds the tables from, and what names the table of a row it could not
// place.
#ifndef DBUPGRADE_SALVAGE_DAMAGED_SCHEMA_H_
#define DBUPGRADE_SALVAGE_DAMAGED_SCHEMA_H_

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "salvage/page_walk.h"

namespace dbupgrade::salvage {

struct SchemaEntry {
  std::string type;  // "table", "index", "view", "trigger"
  std::string name;
  std::int64_t root_page = 0;  // 0 where it has none
};

// Nothing when page 1 cannot be read as the schema's b-tree page: then the
// file's own schema is lost, and only the recovery's reading of the pages,
// or tables known from elsewhere, name tables.  The rows of a schema
// b-tree damaged further down are the ones that can still be read.
Result<std::optional<std::vector<SchemaEntry>>> ReadDamagedSchema(
    sqlite3* damaged, PageReader& pages);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_DAMAGED_SCHEMA_H_
