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

using MainUpgrade = DatabaseUpgrade;

// Runs every catalogue step numbered at least starting_version, reporting
// each refused statement and going on, then stores the target version;
// framed by the opening and closing messages and the pause.
MainUpgrade UpgradeMainDatabase(orvexdb::Database& database,
                                std::int32_t starting_version,
                                Console& console);

// The steps and the storing of the version without the frame: a run from
// the given point on, such as the rest of a run that was stopped before
// one of its statements.  Refusals are reported as a run reports them.
MainUpgrade ResumeMainUpgrade(orvexdb::Database& database,
                              const ResumePoint& from, Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_MAINDB_MAIN_UPGRADE_H_
