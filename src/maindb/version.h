#ifndef DBUPGRADE_MAINDB_VERSION_H_
#define DBUPGRADE_MAINDB_VERSION_H_

#include <cstdint>

#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// The version assumed when verinfo cannot be read.  Any value below the
// first step, 93, makes every step run; 11 is the value that the client's
// earlier releases assumed, kept so that a database without a readable
// version is treated exactly as they treated it.
inline constexpr std::int32_t kAssumedMainVersion = 11;

// Reads dbversion and productver from the first row of verinfo, prints the
// version line and returns the version; kAssumedMainVersion, with nothing
// printed, when there is no row to read.
std::int32_t ReadMainDatabaseVersion(orvexdb::Database& database,
                                     Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_VERSION_H_
