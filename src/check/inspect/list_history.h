// What runs of dbupgrade did to a grid list that the upgrade renumbers, and
// what a single run leaves it as.
//
// A list's rows, in the order they were inserted (their rowids), are a
// history: the client's own columns, the columns the catalogue inserts at
// the positions its statements give, and the renumberings that moved them.
// A run that was stopped and run again, or a renumbering rolled back by a
// refused write, leaves the list as a history with the renumbering made
// twice or not at all.  The history that explains the positions found is
// worked out with the upgrade's own renumbering rule (ListRenumbering), and
// replayed as one run makes it: every column once, the renumbering once.
#ifndef DBUPGRADE_CHECK_INSPECT_LIST_HISTORY_H_
#define DBUPGRADE_CHECK_INSPECT_LIST_HISTORY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/renumbering.h"

namespace dbupgrade::check {

// A column that a step of the catalogue inserts into the list.
struct InsertedColumn {
  std::string name;
  std::int32_t position;  // as its statement inserts it
  std::int32_t step;
};

struct ListHistory {
  // How many times the renumbering was made.
  int renumberings = 0;
  // Where one complete run leaves each row that stays: every row but the
  // later copies of a column the catalogue inserts.
  std::map<std::int64_t, std::int32_t> single_run;
};

// The history that explains the rows found, given in rowid order, and the
// catalogue's columns of the list in the order it inserts them (the
// renumbering's own added rows among them).  Nothing when no history of
// inserts and renumberings explains every position, such as when the user
// has moved columns: then nothing can be told of it.
std::optional<ListHistory> ExplainList(
    const ListRenumbering& renumbering, const std::vector<ListRow>& found,
    const std::vector<InsertedColumn>& inserted);

// Whether a column that the renumbering places or adds is there more than
// once: the renumbering, or the inserts just before it, were made again.
bool RenumberingRepeated(const ListRenumbering& renumbering,
                         const std::vector<ListRow>& found);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_LIST_HISTORY_H_
