// Reads one database, never writing to it, and compares it with what the
// upgrade catalogues say a database at the target version holds.
#ifndef DBUPGRADE_CHECK_INSPECT_INSPECTION_H_
#define DBUPGRADE_CHECK_INSPECT_INSPECTION_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "vfs/folder_view.h"

struct sqlite3;

namespace dbupgrade::check {

// Reads one database through an open connection: any SQLite connection,
// the view's or the one a repair holds.
DatabaseReport InspectDatabase(sqlite3* connection,
                               const KnownDatabase& database);

// A database SQLite's quick check finds damaged: nothing more of it is
// read.
DatabaseReport DamagedDatabase(const KnownDatabase& database,
                               integrity::Damage damage);

// Opens one database of a view and reads it.
DatabaseReport InspectInView(const FolderView& view,
                             const KnownDatabase& database);

// Each step of the catalogue from the starting version on, lowest first,
// once.
std::vector<std::int32_t> PendingSteps(std::span<const CatalogueEntry> catalogue,
                                       std::int32_t starting_version);

// The catalogue's columns of a table, in the catalogue's order, from the
// first that does not stand in its place in the table on (lower case);
// empty when they all do.  Moved to the table's end in this order, they
// stand as one run leaves them.
std::vector<std::string> ColumnsOutOfOrder(sqlite3* connection,
                                           const std::string& table,
                                           const ExpectedState& expected);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_INSPECTION_H_
