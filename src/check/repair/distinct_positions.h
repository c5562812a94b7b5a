// The separation of clashing positions in a grid list: an algorithm of its
// own, apart from the statements that write what it works out.
#ifndef DBUPGRADE_CHECK_REPAIR_DISTINCT_POSITIONS_H_
#define DBUPGRADE_CHECK_REPAIR_DISTINCT_POSITIONS_H_

#include <cstdint>
#include <vector>

namespace dbupgrade::check {

// New positions for the columns of a grid list, given in the order the list
// shows them: every column gets its own position, the order stays, and as
// few columns as possible move; of equally few, the columns shown first
// keep theirs.  A column that moves takes the position right after the
// column in front of it (0 for the first).  No position below 0 is given.
std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_DISTINCT_POSITIONS_H_
