// Copies of a folder's databases lying beside them: the repair's and the
// salvage's copies of a file as they found it, a user's own `*.bak`, or any
// file of the folder whose header shows an SQLite database and whose
// version table or tables show one of the client's.  They are named in the
// answer with their version and time; beside a damaged database each is
// read through (SQLite's quick check), since a sound one is a way out
// beside the salvage.
#ifndef DBUPGRADE_CHECK_INSPECT_COPIES_BESIDE_H_
#define DBUPGRADE_CHECK_INSPECT_COPIES_BESIDE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"

namespace dbupgrade::check {

// Finds the copies of each database of the report's folder and notes each
// under its database (DatabaseReport::copies); reads those beside a
// damaged database through, and counts the rows of the tables the damage
// touches, in the copy and in the damaged file.
void NoteCopiesBeside(const Expectations& expected, FolderReport* report);

// "2026-12-20 10:31:02", local time, of a file's time.
std::string LocalTimeText(std::int64_t seconds);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_COPIES_BESIDE_H_
