// What a run of the upgrade leaves in a database that a user sees, as text
// to compare two runs by.
#ifndef DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
#define DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_

#include <string>

#include "check/inspect/folder_view.h"
#include "check/inspect/inspection.h"

struct sqlite3;

namespace dbupgrade::check {

// The schema, and every row of each table whose rows the catalogue writes,
// sorted, without the values the database hands out: the same text for two
// databases that hold the same rows, each grid list's columns at the same
// positions.  Empty when something cannot be read.
std::string Fingerprint(sqlite3* connection, const DatabaseDescription& database,
                        const ExpectedState& expected);

// Both databases of a view so; empty when one that is there cannot be
// opened or read, so that it equals no other.
std::string FolderFingerprint(const FolderView& view,
                              const Expectations& expected);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_FINGERPRINT_H_
