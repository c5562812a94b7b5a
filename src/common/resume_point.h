// The points of a run of one database's upgrade: where it starts, and
// every statement before which it can be stopped and from which it can be
// resumed, as the upgrade sends them.
#ifndef DBUPGRADE_COMMON_RESUME_POINT_H_
#define DBUPGRADE_COMMON_RESUME_POINT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbupgrade {

struct DatabaseDescription;

// Where a run of one database's upgrade starts, or picks up again after it
// was stopped: the statements that make its version table, when the run
// still has them to send, then the catalogue from one entry on, then the
// storing of the version.
struct ResumePoint {
  enum class VersionTable : std::uint8_t {
    kThere,     // nothing to send
    kFirstRow,  // its row
    kCreate,    // the table, then its row
  };
  VersionTable version_table = VersionTable::kThere;
  std::size_t first_entry = 0;  // catalogue.size(): only the version

  friend bool operator==(const ResumePoint&, const ResumePoint&) = default;
};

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

#endif  // DBUPGRADE_COMMON_RESUME_POINT_H_
