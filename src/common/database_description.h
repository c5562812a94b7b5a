// What the program knows about each of the client's two databases: its file,
// where its schema version is kept, its upgrade steps and their target, and
// how the rows its steps insert are found again.  Said once here, for the
// upgrade and for dbupgrade-check alike.
#ifndef DBUPGRADE_COMMON_DATABASE_DESCRIPTION_H_
#define DBUPGRADE_COMMON_DATABASE_DESCRIPTION_H_

#include <cstdint>
#include <span>

#include "common/catalogue.h"
#include "common/renumbering.h"
#include "common/version_table.h"

namespace dbupgrade {

// A column by which the rows of a table are found: its place among the
// table's columns (from 0) and, where the client's schema is known to name
// it so, its name.
struct KeyColumn {
  int position;
  const char* name;  // null: known only by its place
};

// A table whose rows the steps insert, and the columns that tell them
// apart.  Positions move and identifiers are handed out by the database, so
// a row is its key, not its whole content.
struct KeyedTable {
  const char* table;  // lower case
  std::span<const KeyColumn> key;
  // The place of the column whose values the database hands out when a
  // step inserts a row (NULL into an integer key); -1: none.  Two runs
  // give the same row different values there.
  int handed_out_column = -1;
};

// Grid lists whose columns the upgrade renumbers, and where their columns
// keep list, caption and position.
struct RenumberedLists {
  const char* table;
  const char* list_column;
  const char* name_column;
  const char* position_column;
  std::span<const ListRenumbering* const> lists;
};

struct DatabaseDescription {
  const char* file;  // in the client's folder
  VersionTable version;
  std::span<const CatalogueEntry> catalogue;
  // The upgrade's own run from a point on: its steps and the storing of the
  // version, as a run sends them.
  DatabaseUpgrade (*resume)(orvexdb::Database& database,
                            const ResumePoint& from, Console& console);
  // Stored after the last step: one more than its number.
  std::int32_t target_version;
  std::span<const KeyedTable> keyed_tables;
  RenumberedLists renumbered;  // no lists: nothing is renumbered
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_DATABASE_DESCRIPTION_H_
