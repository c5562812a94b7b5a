/*
 * Builds a GridList record for a renumbered list and answers questions about where its columns
 * stand. ReadGridLists drives it: it reads the rows through the caller's Reader, takes the
 * inserted columns from the catalogue's statements, and asks for a history only where both can be
 * modelled. A position is kept twice, as stored and cut to 32 bits: the tests for a place and for
 * modelling go by the stored one, the history by the cut one. The other methods work from what was
 * read and change none of it.
 */
#include "check/inspect/grid_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>

#include "check/inspect/expected_state.h"
#include "check/inspect/sql_rows.h"

namespace dbupgrade::check {
namespace {

// The position a catalogue statement inserts a list column at: its value
// in the place of the position column among the table's columns.
std::optional<std::int32_t> InsertedPosition(
    const SqlStatement& statement, const std::vector<std::string>& columns,
    const std::string& position_column) {
  const auto* insert = std::get_if<InsertRow>(&statement);
  if (insert == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < columns.size() && i < insert->values.size(); ++i) {
    if (LowerCase(columns[i]) != LowerCase(position_column)) continue;
    const std::optional<std::int64_t> number = insert->values[i].integer;
    // A number that does not survive the cut to 32 bits is refused, not wrapped: 4294967297 would
    // come back as 1.
    if (!number.has_value() ||
        *number != static_cast<std::int32_t>(*number)) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(*number);
  }
  return std::nullopt;
}

// The columns the catalogue inserts into a list, at the positions its
// statements give; none when a position cannot be read off a statement.
std::optional<std::vector<InsertedColumn>> CatalogueColumnsOf(
    const RenumberedLists& lists, std::int32_t list,
    const std::vector<std::string>& columns, const ExpectedState& expected) {
  std::vector<InsertedColumn> inserted;
  for (const ExpectedRow& row : expected.rows) {
    // The key's two parts are the list's number and the column's name. A first part that holds no
    // integer equals no list, so its row is passed over.
    if (row.table != LowerCase(lists.table) || row.key.size() != 2 ||
        row.key[0].value.integer != list) {
      continue;
    }
    const std::optional<std::int32_t> position = InsertedPosition(
        expected.EffectAt(row.at), columns, lists.position_column);
    // One position that cannot be read gives up the whole list, since a history worked out from
    // part of the inserts could mislead.
    if (!position) return std::nullopt;
    inserted.push_back({row.key[1].value.text, *position, expected.StepAt(row.at)});
  }
  return inserted;
}

// One list's rows, by position and then by age, with one query.  The
// caption comes before the position in it, so that a table that lacks
// both is said to lack the caption, as SQLite names the first it misses.
Status ReadColumns(Reader& reader, const RenumberedLists& lists,
                   GridList* list) {
  return reader.Query(
      "select rowid, " + QuotedName(lists.name_column) + ", " +
          QuotedName(lists.position_column) + " from " +
          QuotedName(lists.table) + " where " + QuotedName(lists.list_column) +
          "=" + std::to_string(list->id()) + " order by 3, rowid",
      std::string("table ") + lists.table + " cannot be read",
      [&](sqlite3_stmt* row) {
        GridList::Column column;
        column.row.rowid = sqlite3_column_int64(row, 0);
        column.row.name = ColumnBytes(row, 1);
        column.stored_as_integer =
            sqlite3_column_type(row, 2) == SQLITE_INTEGER;
        // A NULL leaves `stored` empty, so it stays distinct from a real 0. A text '12' gives 12
        // here, but with stored_as_integer false.
        if (sqlite3_column_type(row, 2) != SQLITE_NULL) {
          column.stored = sqlite3_column_int64(row, 2);
        }
        column.row.position = static_cast<std::int32_t>(column.stored.value_or(0));
        list->shown.push_back(std::move(column));
      });
}

}  // namespace

bool GridList::Column::HasAPlace() const {
  return stored.has_value() && *stored >= 0 &&
         *stored <= std::numeric_limits<std::int32_t>::max();
}

// `shown` is in order of position, so a copy is sorted by rowid; rowids are unique, which leaves
// no ties.
std::vector<ListRow> GridList::RowsAsInserted() const {
  std::vector<ListRow> rows;
  for (const Column& column : shown) rows.push_back(column.row);
  std::sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
    return a.rowid < b.rowid;
  });
  return rows;
}

// Not the same test as HasAPlace: an integer -1 is modelled but has no place, while a text '5' has
// a place but is not modelled. An empty list is modelled.
bool GridList::Modelled() const {
  return std::all_of(shown.begin(), shown.end(), [](const Column& column) {
    const std::int64_t place = column.stored.value_or(0);
    return column.stored_as_integer &&
           place == static_cast<std::int32_t>(place);
  });
}

// Positions 3, 3 and 5 give one clash, at 3 with two names. The map puts the clashes in order of
// position.
std::vector<GridList::Clash> GridList::Clashes() const {
  std::map<std::int64_t, std::vector<std::string>> by_position;
  for (const Column& column : shown) {
    if (column.HasAPlace()) by_position[*column.stored].push_back(column.row.name);
  }
  std::vector<Clash> clashes;
  for (auto& [position, names] : by_position) {
    if (names.size() > 1) clashes.push_back({position, std::move(names)});
  }
  return clashes;
}

// The pointers lead into `shown` and hold only while it is neither changed nor destroyed.
std::vector<const GridList::Column*> GridList::Unplaced() const {
  std::vector<const Column*> unplaced;
  for (const Column& column : shown) {
    if (!column.HasAPlace()) unplaced.push_back(&column);
  }
  return unplaced;
}

std::vector<std::pair<ListRow, std::int32_t>> GridList::Elsewhere() const {
  std::vector<std::pair<ListRow, std::int32_t>> elsewhere;
  if (!history.has_value()) return elsewhere;
  for (const ListRow& row : RowsAsInserted()) {
    // A row that the single run does not know is passed over. One that stands at 7 where the run
    // leaves 5 is returned with 5.
    const auto single = history->single_run.find(row.rowid);
    if (single != history->single_run.end() && single->second != row.position) {
      elsewhere.push_back({row, single->second});
    }
  }
  return elsewhere;
}

// A due list renumbered zero times counts too, not only one renumbered twice.
bool GridList::NotAsOneRunLeavesIt() const {
  return due && history.has_value() &&
         (history->renumberings != 1 || !Elsewhere().empty());
}

Result<std::vector<GridList>> ReadGridLists(
    Reader& reader, const RenumberedLists& lists, const ExpectedState& expected,
    const std::optional<std::int32_t>& stored_version) {
  std::vector<GridList> read;
  if (lists.lists.empty()) return read;
  const Result<std::vector<std::string>> found = reader.ColumnsOf(lists.table);
  if (!found.ok()) return found.status();
  const std::vector<std::string>& columns = *found;
  if (columns.empty()) return read;
  for (const ListRenumbering* renumbering : lists.lists) {
    GridList& list = read.emplace_back();
    list.renumbering = renumbering;
    // Strictly past: at stored version 5 the renumbering of step 5 is still to come, that of step
    // 4 is due. Without a stored version none is due.
    list.due = stored_version.has_value() && *stored_version > renumbering->step;
    if (Status rows_read = ReadColumns(reader, lists, &list); !rows_read.ok()) {
      return rows_read;
    }
    const std::vector<ListRow> rows = list.RowsAsInserted();
    list.renumbering_repeated = RenumberingRepeated(*renumbering, rows);
    std::optional<std::vector<InsertedColumn>> inserted =
        CatalogueColumnsOf(lists, list.id(), columns, expected);
    // Moving the columns out leaves `inserted` holding an emptied vector, so has_value below still
    // tells whether they could be read; the history takes them from list.catalogue.
    if (inserted.has_value()) list.catalogue = std::move(*inserted);
    // A list not yet due is worked out only where the repair needs to know
    // whether a history explains it.
    if (list.Modelled() && inserted.has_value() &&
        (list.due || list.renumbering_repeated)) {
      list.history = ExplainList(*renumbering, rows, list.catalogue);
    }
  }
  return read;
}

}  // namespace dbupgrade::check
