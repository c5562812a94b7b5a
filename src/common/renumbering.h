// What a renumbering of a grid list does, as data: the rows it reads, the
// positions it gives, and how to tell that a list has been through it.  The
// upgrade's renumbering steps work by these rules (maindb/reindex.h), and
// the description of the main database names them, so that dbupgrade-check
// reasons about lists with the very rules the upgrade follows.
#ifndef DBUPGRADE_COMMON_RENUMBERING_H_
#define DBUPGRADE_COMMON_RENUMBERING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dbupgrade {

// A row of a grid list as a renumbering reads it: its caption (GBK bytes)
// and position.  Rows come in the order the database returns them, which
// is the order they were inserted in.
struct ListRow {
  std::string name;
  std::int32_t position;
};

// A caption and a position: every row with that caption gets it.
struct ColumnPosition {
  std::string name;
  std::int32_t position;
};

// What a renumbering does when the database refuses none of its statements.
struct Renumbering {
  std::vector<ColumnPosition> moves;       // in the order they are sent
  std::vector<ColumnPosition> placements;  // sent after the moves
  std::vector<ColumnPosition> inserted;    // rows it adds, after those
};

// A list's renumbering, for dbupgrade-check: the rule, and what shows that
// it was made.
struct ListRenumbering {
  std::int32_t list;
  std::int32_t step;  // the catalogue step whose operation it is
  const char* query;  // how it reads the list
  Renumbering (*plan)(const std::vector<ListRow>& rows);
  bool (*renumbered)(const std::vector<ListRow>& rows);
};

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_RENUMBERING_H_
