/*
 * Lists the points of a run in the order it passes them and gives the first back through start as
 * well.
 */
#include "check/plan/points_of_a_run.h"

#include "common/catalogue.h"
#include "common/database_description.h"

namespace dbupgrade {

std::vector<ResumePoint> PointsOfARun(const DatabaseDescription& database,
                                      std::int32_t starting_version,
                                      VersionTableFound version_table,
                                      ResumePoint* start) {
  using Table = ResumePoint::VersionTable;
  const std::size_t first = FirstEntryFor(database.catalogue, starting_version);
  // Without a create statement, the run starts at its first entry whatever was found of the
  // version table.
  const bool made_by_the_run = database.version.create != nullptr;
  std::vector<ResumePoint> points;
  if (made_by_the_run && version_table == VersionTableFound::kUnreadable) {
    // The run makes the table and its row before anything else.
    *start = {Table::kCreate, first};
    points.push_back(*start);
  } else {
    *start = {Table::kThere, first};
    if (made_by_the_run && version_table == VersionTableFound::kWithoutRow) {
      // Stopped between making the table and inserting its row.
      points.push_back({Table::kFirstRow, first});
    }
    points.push_back(*start);
  }
  // The first entry is already covered by start. With 5 entries and first at 3 this adds 4 and 5,
  // where 5, one past the last entry, stands for storing the version.
  for (std::size_t entry = first + 1; entry <= database.catalogue.size();
       ++entry) {
    points.push_back({Table::kThere, entry});
  }
  return points;
}

}  // namespace dbupgrade
