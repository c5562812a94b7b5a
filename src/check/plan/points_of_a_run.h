// The points of a run of one database's upgrade as the upgrade sends them:
// where it starts, and every statement before which it can be stopped and
// from which it can be resumed.  dbupgrade-check finds with them where a
// stopped run stands; the upgrade itself only ever takes one.
#ifndef DBUPGRADE_CHECK_PLAN_POINTS_OF_A_RUN_H_
#define DBUPGRADE_CHECK_PLAN_POINTS_OF_A_RUN_H_

#include <cstdint>
#include <vector>

#include "common/resume_point.h"

namespace dbupgrade {

struct DatabaseDescription;

// What a run knows of the version table when it starts.
enum class VersionTableFound : std::uint8_t {
  kUnreadable,  // its query fails: a run makes the table first, if it can
  kWithoutRow,  // there, but with no row to read
  kWithRow,
};

// Where a run from this starting version begins (*start), then every point
// it can be stopped before, in the order it reaches them: the making of
// the version table and its row where the run sends them, each entry of
// the catalogue from the first it sends, and the storing of the version.
std::vector<ResumePoint> PointsOfARun(const DatabaseDescription& database,
                                      std::int32_t starting_version,
                                      VersionTableFound version_table,
                                      ResumePoint* start);

}  // namespace dbupgrade

#endif  // DBUPGRADE_CHECK_PLAN_POINTS_OF_A_RUN_H_
