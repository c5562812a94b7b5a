/*
 * Turns the findings of a DatabaseReport into lines, short phrases, JSON and places, and decides
 * whether the report is complete. Each kind of finding is one FindingKind constant: a key, a
 * label, a bucket and functions that read the report. FindingKinds() hands out the table of them,
 * so code that walks it needs no case for a single kind. GroupedLine takes a kind's places and
 * GroupedText folds them into one line, while Complete() walks the same table and looks at buckets
 * and counts. The functions here only read the report, and several kinds compute their findings
 * anew on each call.
 */
#include "check/inspect/findings.h"

#include <algorithm>
#include <type_traits>

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {
// Starts with a space, so that it can be appended straight to a description: "missing table
// Holiday" becomes "missing table Holiday (step 110)".
std::string StepOf(std::int32_t step) {
  return " (step " + std::to_string(step) + ")";
}

namespace {

// The lines, phrases or JSON items of a report's findings of one kind.
template <typename Item, typename Describe>
auto Each(const std::vector<Item>& items, Describe describe) {
  // The element type follows from what describe returns, so the same helper builds strings and
  // FindingPlaces. Order is kept, one result for each item, and no items give an empty vector.
  std::vector<std::invoke_result_t<Describe, const Item&>> texts;
  for (const Item& item : items) texts.push_back(describe(item));
  return texts;
}

// The columns with no place in their list, with the list of each.
std::vector<std::pair<std::int32_t, const ListColumn*>> Unplaced(
    const DatabaseReport& report) {
  // A column is held by pointer and not copied, so the result is for use while the report is still
  // there. The list number travels with it because the texts and places built from it name the
  // list.
  std::vector<std::pair<std::int32_t, const ListColumn*>> unplaced;
  for (const ListLayout& list : report.lists) {
    for (const ListColumn* column : list.Unplaced()) {
      unplaced.emplace_back(list.list, column);
    }
  }
  return unplaced;
}


// Shared by undone renames and undone deletions, which both pair a statement with the number of
// rows it still selects.
Json Undone(const std::pair<RowsStatement, std::size_t>& item) {
  return Json{{"step", item.first.step},
              {"table", JsonText(item.first.table)},
              {"statement", JsonReadable(item.first.statement)},
              {"rows", item.second}};
}

// The initializers go by position, and the kinds below follow the same order: key, label, bucket,
// count, full lines, short phrases, JSON, places. Several of the functions have the same shape, so
// two swapped by mistake may well compile and show up only in the output. The full line names the
// step; the short phrase leaves it out.
constexpr FindingKind kMissingTables{
    "missing_tables", "missing tables", Bucket::kMissing,
    [](const DatabaseReport& r) { return r.missing_tables.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_tables, [](const ExpectedTable& table) {
        return "missing table " + table.table + StepOf(table.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_tables, [](const ExpectedTable& table) {
        return "table " + table.table + " is missing";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.missing_tables, JsonTable); },
    [](const DatabaseReport& r) {
      return Each(r.missing_tables, [](const ExpectedTable& table) {
        return FindingPlace{table.table, table.step};
      });
    },
};

// The line and the phrase name a column as table.column, but its place is the table alone, so
// GroupedText gathers three missing columns of one table as "3 in" that table.
constexpr FindingKind kMissingColumns{
    "missing_columns", "missing columns", Bucket::kMissing,
    [](const DatabaseReport& r) { return r.missing_columns.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_columns, [](const ExpectedColumn& column) {
        return "missing column " + column.table + "." + column.column +
               StepOf(column.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_columns, [](const ExpectedColumn& column) {
        return "column " + column.table + "." + column.column + " is missing";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.missing_columns, JsonColumn);
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_columns, [](const ExpectedColumn& column) {
        return FindingPlace{column.table, column.step};
      });
    },
};

// The finding is about a table as a whole, whose columns may come from several steps, so its place
// has no step and adds nothing to the range of steps that GroupedText shows.
constexpr FindingKind kMisorderedTables{
    "misordered_tables", "tables whose added columns stand out of order", Bucket::kNotAsOneRun,
    [](const DatabaseReport& r) { return r.misordered_tables.size(); },
    [](const DatabaseReport& r) {
      return Each(r.misordered_tables, [](const std::string& table) {
        return "the columns the steps add to " + table +
               " do not stand in the order one run adds them";
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.misordered_tables, [](const std::string& table) {
        return "the columns of " + table + " are out of order";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.misordered_tables, JsonText);
    },
    [](const DatabaseReport& r) {
      return Each(r.misordered_tables, [](const std::string& table) {
        return FindingPlace{table, std::nullopt};
      });
    },
};

// A row's place comes from RowPlace, which is coarser than the row itself: missing rows of one
// list fall into one group, while the lines and phrases describe each row by itself.
constexpr FindingKind kMissingRows{
    "missing_rows", "missing rows", Bucket::kMissing,
    [](const DatabaseReport& r) { return r.missing_rows.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_rows, [](const ExpectedRow& row) {
        return "missing row " + DescribeRow(row) + StepOf(row.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_rows, [](const ExpectedRow& row) {
        return "row " + DescribeRow(row) + " is missing";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.missing_rows, JsonRow); },
    [](const DatabaseReport& r) {
      return Each(r.missing_rows, [](const ExpectedRow& row) {
        return FindingPlace{RowPlace(row), row.step};
      });
    },
};

// The number of times is the number of rowids found for the key, the expected one included. The
// count of this kind is of keys, not of surplus rows: one row held 3 times is one finding.
constexpr FindingKind kDuplicatedRows{
    "duplicated_rows", "rows held more than once", Bucket::kDuplicated,
    [](const DatabaseReport& r) { return r.duplicated_rows.size(); },
    [](const DatabaseReport& r) {
      return Each(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        return "row held " + std::to_string(duplicate.rowids.size()) +
               " times: " + DescribeRow(duplicate.row) +
               StepOf(duplicate.row.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        return "row " + DescribeRow(duplicate.row) + " is held " +
               std::to_string(duplicate.rowids.size()) + " times";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        // The same object as for a missing row, with the count added, so a change to JsonRow
        // changes both kinds.
        Json row = JsonRow(duplicate.row);
        row["count"] = duplicate.rowids.size();
        return row;
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        return FindingPlace{RowPlace(duplicate.row), duplicate.row.step};
      });
    },
};

// One finding is one position of one list, however many columns share it. The place is the list,
// so two clashes in list 109 become "2 in list 109".
constexpr FindingKind kPositionClashes{
    "position_clashes", "position clashes", Bucket::kClashes,
    [](const DatabaseReport& r) { return r.position_clashes.size(); },
    [](const DatabaseReport& r) {
      return Each(r.position_clashes, DescribeClash);
    },
    [](const DatabaseReport& r) {
      return Each(r.position_clashes, [](const PositionClash& clash) {
        return "list " + std::to_string(clash.list) + " has position " +
               std::to_string(clash.position) + " more than once";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.position_clashes, JsonClash);
    },
    [](const DatabaseReport& r) {
      return Each(r.position_clashes, [](const PositionClash& clash) {
        return FindingPlace{"list " + std::to_string(clash.list),
                            std::nullopt};
      });
    },
};

// A note: it is reported but does not make the report incomplete, and it gives no short phrases.
// Count, lines, JSON and places all go through Unplaced(), which keeps them in step with each
// other.
constexpr FindingKind kUnplacedColumns{
    "unplaced_columns", "columns with no place in their list, left as they are", Bucket::kNote,
    [](const DatabaseReport& r) { return Unplaced(r).size(); },
    [](const DatabaseReport& r) {
      return Each(Unplaced(r), [](const auto& unplaced) {
        // The test below is for whether there is a position, not for its value, so position 0 is
        // written as "position 0" and only an absent one as "no position".
        const ListColumn& column = *unplaced.second;
        return "list " + std::to_string(unplaced.first) + ": column '" +
               ReadableText(column.name) + "' has " +
               (column.position ? "position " + std::to_string(*column.position)
                                : std::string("no position")) +
               ", no place in the list; left as it is";
      });
    },
    [](const DatabaseReport&) { return std::vector<std::string>{}; },
    [](const DatabaseReport& r) {
      return JsonArray(Unplaced(r), [](const auto& unplaced) {
        const ListColumn& column = *unplaced.second;
        // An absent position is written as an explicit null, so the key is there for each column.
        return Json{{"list", unplaced.first},
                    {"name", JsonReadable(column.name)},
                    {"position", column.position ? Json(*column.position)
                                                 : Json(nullptr)}};
      });
    },
    [](const DatabaseReport& r) {
      return Each(Unplaced(r), [](const auto& unplaced) {
        return FindingPlace{"list " + std::to_string(unplaced.first),
                            std::nullopt};
      });
    },
};

// One finding is one rename statement, whatever number of rows it still selects: a rename that
// left 5 rows counts once here, and the 5 appears in the line and in the JSON.
constexpr FindingKind kUndoneRenames{
    "undone_renames", "renames undone", Bucket::kNotAsOneRun,
    [](const DatabaseReport& r) { return r.undone_renames.size(); },
    [](const DatabaseReport& r) {
      return Each(r.undone_renames, [](const auto& undone) {
        const auto& [rename, rows] = undone;
        return std::to_string(rows) + " row(s) of " + rename.table +
               " still have the name that step " + std::to_string(rename.step) +
               " changes: " + ReadableText(rename.statement);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.undone_renames, [](const auto& undone) {
        return "the rename of step " + std::to_string(undone.first.step) +
               " is undone";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.undone_renames, Undone); },
    [](const DatabaseReport& r) {
      return Each(r.undone_renames, [](const auto& undone) {
        return FindingPlace{undone.first.table, undone.first.step};
      });
    },
};

// Counts statements and not rows, as for renames. The table name comes from the statement's
// record, where it is in lower case.
constexpr FindingKind kUndoneDeletions{
    "undone_deletions", "deletions undone", Bucket::kNotAsOneRun,
    [](const DatabaseReport& r) { return r.undone_deletions.size(); },
    [](const DatabaseReport& r) {
      return Each(r.undone_deletions, [](const auto& undone) {
        const auto& [deletion, rows] = undone;
        return std::to_string(rows) + " row(s) of " + deletion.table +
               " are still there that step " + std::to_string(deletion.step) +
               " deletes: " + ReadableText(deletion.statement);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.undone_deletions, [](const auto& undone) {
        return "the deletion of step " + std::to_string(undone.first.step) +
               " is undone";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.undone_deletions, Undone);
    },
    [](const DatabaseReport& r) {
      return Each(r.undone_deletions, [](const auto& undone) {
        return FindingPlace{undone.first.table, undone.first.step};
      });
    },
};

// MisplacedLists() is worked out again in each function. The history of each list it yields is
// read without a test, so a list without one must not be among them.
constexpr FindingKind kMisplacedLists{
    "misplaced_lists", "lists not laid out as one run lays them out", Bucket::kNotAsOneRun,
    [](const DatabaseReport& r) { return r.MisplacedLists().size(); },
    [](const DatabaseReport& r) {
      return Each(r.MisplacedLists(), [](const RenumberedList* list) {
        return "list " + std::to_string(list->list) + " was renumbered " +
               std::to_string(list->history->renumberings) +
               " times (once is right): " +
               std::to_string(list->Elsewhere().size()) +
               " of its columns are not where one run puts them";
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.MisplacedLists(), [](const RenumberedList* list) {
        return "list " + std::to_string(list->list) +
               " is not laid out as one run lays it out";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.MisplacedLists(), [](const RenumberedList* list) {
        return Json{{"list", list->list},
                    {"renumberings", list->history->renumberings},
                    {"columns_elsewhere", list->Elsewhere().size()}};
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.MisplacedLists(), [](const RenumberedList* list) {
        return FindingPlace{"list " + std::to_string(list->list),
                            std::nullopt};
      });
    },
};

// Also a note, without short phrases: a trigger of the user's own leaves the report complete. Its
// place joins the trigger's name to its table, so triggers with different names on one table are
// not grouped together.
constexpr FindingKind kUserTriggers{
    "user_triggers", "the user's own triggers, which a run fires and the repair does not", Bucket::kNote,
    [](const DatabaseReport& r) { return r.user_triggers.size(); },
    [](const DatabaseReport& r) {
      return Each(r.user_triggers, [](const UserTrigger& trigger) {
        return "trigger '" + ReadableText(trigger.name) + "' on " +
               ReadableText(trigger.table) +
               " is the user's own: a run of dbupgrade fires it as it "
               "writes that table; the repair does not";
      });
    },
    [](const DatabaseReport&) { return std::vector<std::string>{}; },
    [](const DatabaseReport& r) {
      return JsonArray(r.user_triggers, [](const UserTrigger& trigger) {
        return Json{{"name", JsonReadable(trigger.name)},
                    {"table", JsonReadable(trigger.table)}};
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.user_triggers, [](const UserTrigger& trigger) {
        return FindingPlace{"'" + ReadableText(trigger.name) + "' on " +
                                ReadableText(trigger.table),
                            std::nullopt};
      });
    },
};

// The order here is the order in which FindingKinds() gives the kinds out. A kind left out of this
// table is not seen by Complete() either, so a new constant above has to be entered here to count.
constexpr FindingKind kFindingKinds[] = {
    kMissingTables,    kMissingColumns,   kMisorderedTables, kMissingRows,
    kDuplicatedRows,   kPositionClashes,  kUnplacedColumns,  kUndoneRenames,
    kUndoneDeletions,  kMisplacedLists,   kUserTriggers,
};

// Equal ends give the singular: 97 and 97 make "step 97", 97 and 100 make "steps 97-100". The
// range says nothing of whether the steps between have findings.
std::string StepRange(std::int32_t first, std::int32_t last) {
  return first == last ? "step " + std::to_string(first)
                       : "steps " + std::to_string(first) + "-" +
                             std::to_string(last);
}

}  // namespace

std::string RowPlace(const ExpectedRow& row) {
  // The first key part is taken as the list's number, which holds as long as the description puts
  // that column first in the key of listcolumns. A key of 127 and a name gives "listcolumns of
  // list 127"; rows of other tables give just the table.
  if (row.table == "listcolumns" && !row.key.empty()) {
    return "listcolumns of list " + ReadableText(row.key.front().value.AsSql());
  }
  return row.table;
}

// Five missing rows, three in listcolumns of list 127 at step 97, one in lists at step 97 and one
// in soundtip at step 100, give "missing rows: 5 (steps 97-100): 3 in listcolumns of list 127,
// lists, soundtip". No places give an empty string, not a count of 0.
std::string GroupedText(std::string_view label,
                        const std::vector<FindingPlace>& places) {
  if (places.empty()) return "";
  struct Group {
    std::string where;
    std::size_t count = 0;
  };
  std::vector<Group> groups;
  std::optional<std::int32_t> first_step;
  std::optional<std::int32_t> last_step;
  for (const FindingPlace& place : places) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return g.where == place.where; });
    // Inserting can move the vector's storage, so the iterator is taken afresh from insert. The
    // new group starts at 0 and is counted by the next line, like one already known.
    if (group == groups.end()) group = groups.insert(groups.end(), {place.where});
    ++group->count;
    if (place.step.has_value()) {
      // The first place with a step sets both ends, since value_or falls back on that step. If no
      // place has one, both stay empty and the text has no range.
      first_step = std::min(first_step.value_or(*place.step), *place.step);
      last_step = std::max(last_step.value_or(*place.step), *place.step);
    }
  }
  // Largest groups first, so that the few places shown cover the most findings. The sort is
  // stable, which leaves groups of equal size in the order the report first names them.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.count > b.count; });
  std::string text = std::string(label) + ": " + std::to_string(places.size());
  if (first_step.has_value()) {
    text += " (" + StepRange(*first_step, *last_step) + ")";
  }
  // A few places say where; the rest are counted, so that the line stays
  // one line however many there are.
  constexpr std::size_t kPlacesShown = 4;
  for (std::size_t i = 0; i < groups.size() && i < kPlacesShown; ++i) {
    text += i == 0 ? ": " : ", ";
    text += groups[i].count == 1 ? groups[i].where
                                 : std::to_string(groups[i].count) + " in " +
                                       groups[i].where;
  }
  if (groups.size() > kPlacesShown) {
    // Counts the groups not shown, not their findings: six groups give four places and "and 2
    // more".
    text += " and " + std::to_string(groups.size() - kPlacesShown) + " more";
  }
  return text;
}

// Empty when the report has no finding of this kind, so a caller can tell from the text whether
// there is a line to print.
std::string GroupedLine(const FindingKind& kind, const DatabaseReport& report) {
  return GroupedText(kind.label, kind.places(report));
}

// The span looks at a constant array that lasts as long as the program, so it may be kept.
std::span<const FindingKind> FindingKinds() { return kFindingKinds; }

std::string DescribeClash(const PositionClash& clash) {
  std::string text = "list " + std::to_string(clash.list) + ": position " +
                     std::to_string(clash.position) + " held by";
  // Names are set apart by spaces and quotes alone: "list 109: position 3 held by 'A' 'B'".
  for (const std::string& name : clash.names) {
    text += " '";
    text += ReadableText(name);
    text += '\'';
  }
  return text;
}

// Defined with the table of kinds, which says what counts against it: the
// inspection itself only reads and records.
bool DatabaseReport::Complete() const {
  // Findings tell something only about a file that was read; without this test, a report on an
  // unreadable file with no findings would pass as complete.
  if (state != FileState::kReadable) return false;
  for (const FindingKind& kind : FindingKinds()) {
    // Notes are passed over, so unplaced columns and user triggers alone leave a report complete.
    // One finding of another bucket is enough to make it incomplete.
    if (kind.bucket != Bucket::kNote && kind.count(*this) > 0) return false;
  }
  return true;
}

}  // namespace dbupgrade::check
