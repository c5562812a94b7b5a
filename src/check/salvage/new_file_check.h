// Whether the new database that the salvage built may take the damaged
// one's place: SQLite's integrity check finds nothing wrong in it, and it
// holds what its release expects at the version it stores, so that a run
// of dbupgrade or the repair can take it on from there.
#ifndef DBUPGRADE_CHECK_SALVAGE_NEW_FILE_CHECK_H_
#define DBUPGRADE_CHECK_SALVAGE_NEW_FILE_CHECK_H_

#include <span>
#include <string>
#include <vector>

#include "check/inspect/databases.h"
#include "platform/status.h"
#include "salvage/salvage.h"

namespace dbupgrade::check {

// Makes, empty, each table of a sound copy of the file (a known table with
// its root page) that the new file at path lacks: where the damaged file's
// schema is lost, a table that no row came back into is not in the new
// file, although the copy shows it was there.  The tables made, by name.
Result<std::vector<std::string>> MakeTablesOfTheCopy(
    const std::string& path, std::span<const salvage::KnownTable> known);

// The new file at path passes PRAGMA integrity_check, holds the database's
// version table (where the upgrade reads where it stands), and each table
// that a step below the version it stores creates (a run from there makes
// only those of its own steps).  A failure says what it lacks.
Status CheckNewDatabase(const std::string& path, const KnownDatabase& known);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_NEW_FILE_CHECK_H_
