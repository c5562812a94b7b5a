// The steps that bring the main database from one schema version to the
// next, held as a constant table of catalogue entries in the order they are
// sent.
#ifndef DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_
#define DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_

#include <cstdint>
#include <span>

#include "common/catalogue.h"
#include "common/database_description.h"

namespace dbupgrade {

// orvexdb.dat: its file, version table, catalogue (every entry of every
// step, steps in ascending order), target version (one past the last step)
// and keyed rows.
const DatabaseDescription& MainDatabase();

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_MAIN_CATALOGUE_H_
