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
#include "check/salvage/known_tables.h"
#include "platform/status.h"
#include "salvage/salvage.h"

namespace dbupgrade::check {

// Makes, empty, each table of a sound copy of the file (a known table with
// its root page) that the new file at path lacks: where the damaged file's
// schema is lost, a table that no row came back into is not in the new
// file, although the copy shows it was there.  The tables made, by name.
Result<std::vector<std::string>> MakeTablesOfTheCopy(
    const std::string& path, std::span<const salvage::KnownTable> known);

// The indexes the salvage made in the new file, and those it could not
// make, each with why (a unique index that the rows salvaged break).
struct IndexesMade {
  std::vector<std::string> made;
  std::vector<std::string> not_made;
};

// Makes each index of a sound copy of the file whose table the new file at
// path holds and which it lacks: where the damaged file's schema is lost,
// the recovery knows none of them.
Result<IndexesMade> MakeIndexesOfTheCopy(const std::string& path,
                                         std::span<const CopyIndex> indexes);

// The new file at path passes PRAGMA integrity_check, holds the database's
// version table (where the upgrade reads where it stands), and each table
// that a step below the version it stores creates (a run from there makes
// only those of its own steps).  A failure says what it lacks.
Status CheckNewDatabase(const std::string& path, const KnownDatabase& known);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_NEW_FILE_CHECK_H_
