#ifndef DBUPGRADE_MAINDB_VERSION_H_
#define DBUPGRADE_MAINDB_VERSION_H_

#include <cstdint>

#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The version assumed when verinfo cannot be read.  It lies below the first
// step, so that every step runs.
inline constexpr std::int32_t kAssumedMainVersion = 11;

// Reads dbversion and productver from the first row of verinfo, prints the
// version line and returns the version; kAssumedMainVersion, with nothing
// printed, when there is no row to read.
std::int32_t ReadMainDatabaseVersion(orvexdb::Database& database,
                                     Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_VERSION_H_
