// Where a run of one database's upgrade starts, or picks up again: the
// upgrade takes one; dbupgrade-check works out every one a run passes
// (check/plan/points_of_a_run.h).
#ifndef DBUPGRADE_COMMON_RESUME_POINT_H_
#define DBUPGRADE_COMMON_RESUME_POINT_H_

#include <cstddef>
#include <cstdint>

namespace dbupgrade {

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

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_RESUME_POINT_H_
