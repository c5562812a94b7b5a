#ifndef DBUPGRADE_MAINDB_MAIN_UPGRADE_H_
#define DBUPGRADE_MAINDB_MAIN_UPGRADE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/catalogue.h"
#include "common/console.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// How long the closing text stays on screen.  A benchmark build sets it to
// zero so that only the upgrade's own work is timed; the shipped program
// keeps its pause.
#ifndef DBUPGRADE_CLOSING_PAUSE_MILLISECONDS
#define DBUPGRADE_CLOSING_PAUSE_MILLISECONDS 2000
#endif
inline constexpr std::uint32_t kClosingPauseMilliseconds =
    DBUPGRADE_CLOSING_PAUSE_MILLISECONDS;

struct MainUpgrade {
  bool version_stored = false;
  // Set when a step left a transaction that could be neither committed nor
  // rolled back: nothing was sent after it, and the version was not stored.
  std::optional<std::int32_t> stopped_at_step;
  // The catalogue's statements that were refused and reported.
  std::vector<Refusal> refused;
};

// Runs every catalogue step numbered at least starting_version, reporting
// each refused statement and going on, then stores the target version.
MainUpgrade UpgradeMainDatabase(orvexdb::Database& database,
                                std::int32_t starting_version,
                                Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_MAIN_UPGRADE_H_
