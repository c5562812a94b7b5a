#ifndef DBUPGRADE_MAINDB_MAIN_UPGRADE_H_
#define DBUPGRADE_MAINDB_MAIN_UPGRADE_H_

#include <cstdint>

#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// How long the closing text stays on screen.
inline constexpr std::uint32_t kClosingPauseMilliseconds = 2000;

// Runs every catalogue step numbered at least starting_version, reporting
// each refused statement and going on, then stores the target version.
// Returns 1 in every case.
int UpgradeMainDatabase(orvexdb::Database& database,
                        std::int32_t starting_version, Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_MAIN_UPGRADE_H_
