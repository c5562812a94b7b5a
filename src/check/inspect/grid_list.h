// A grid list that the upgrade renumbers, as one record: its rows as the
// database stores them, read by one query; the columns the catalogue
// inserts into it; whether its renumbering is due; and the history of
// inserts and renumberings that explains where its columns stand.  The
// layout a user sees, the positions held twice, the columns with no place
// and the columns one run would put elsewhere are all views of it.
#ifndef DBUPGRADE_CHECK_INSPECT_GRID_LIST_H_
#define DBUPGRADE_CHECK_INSPECT_GRID_LIST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/inspect/list_history.h"
#include "common/database_description.h"
#include "common/renumbering.h"
#include "platform/status.h"

namespace dbupgrade::check {

class Reader;
struct ExpectedState;

struct GridList {
  // One row of the list.  `row` is the row as the upgrade reads it, its
  // position a 32-bit number (NULL reads as 0); `stored` is the position
  // as the file holds it: none for NULL, and whatever number SQLite makes
  // of a value that is no integer.
  struct Column {
    ListRow row;
    std::optional<std::int64_t> stored;
    bool stored_as_integer = true;

    // Its position is a place in the list: not NULL, not below 0, not past
    // what a 32-bit number holds.  A column with no place shares none with
    // others, and neither the check nor the repair moves it or others
    // because of it.
    bool HasAPlace() const;
  };

  // Two or more columns at one position.
  struct Clash {
    std::int64_t position;
    std::vector<std::string> names;  // GBK bytes, in the order shown
  };

  const ListRenumbering* renumbering = nullptr;
  // In the order the list shows them: by stored position, then the older
  // first.
  std::vector<Column> shown;
  // The columns the catalogue inserts into it, in the catalogue's order.
  std::vector<InsertedColumn> catalogue;
  // Its renumbering is due: the stored version is past its step.
  bool due = false;
  // A column that its renumbering places or adds is there more than once.
  bool renumbering_repeated = false;
  // None when no history explains the positions (the user moved columns,
  // or a position is not a 32-bit number): nothing is told of the list.
  std::optional<ListHistory> history;

  std::int32_t id() const { return renumbering->list; }

  // Its rows as the upgrade reads them, in the order they were inserted.
  std::vector<ListRow> RowsAsInserted() const;
  // Every stored position is a 32-bit integer: a history can model it.
  bool Modelled() const;
  std::vector<Clash> Clashes() const;
  std::vector<const Column*> Unplaced() const;
  // Shows a renumbering made more than once, and no history explains where
  // its columns are: where one run puts them cannot be told.
  bool Unexplained() const { return renumbering_repeated && !history; }
  // The rows that are not where one complete run leaves them, with the
  // position it leaves each at.
  std::vector<std::pair<ListRow, std::int32_t>> Elsewhere() const;
  // Renumbered other than once, or laid out other than one run lays it
  // out: what a stopped run repeated, or a refused write undid.
  bool NotAsOneRunLeavesIt() const;
};

// Reads each list that `lists` renumbers, one query each, and works out
// what the catalogue inserts into it (`expected`), whether its
// renumbering is due (by the stored version) and its history.  None when
// the table of lists is not there; a table without a column the query
// names is a failure to read it.
Result<std::vector<GridList>> ReadGridLists(
    Reader& reader, const RenumberedLists& lists, const ExpectedState& expected,
    const std::optional<std::int32_t>& stored_version);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_GRID_LIST_H_
