/*
 * Turns the report on a database into findings, and tells from them whether the database is
 * complete and which exit status a folder gets. For each kind of finding one function reads its
 * part of the DatabaseReport and gives a long line, a short phrase, JSON and a place; RowOf ties
 * that function to its key, labels and bucket. kFindingKinds keeps these rows in report order and
 * is also indexed by id, so the two orders must agree. CountOf and GroupedLine run a kind's
 * function afresh at each call and add up the counts in the places, not the findings. ExitStatus
 * rests on UpToDateOrAbsent, that on UpToDate, and that on Complete.
 */
#include "check/findings/findings.h"

#include <algorithm>

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {

// Begins with a space, so that callers can append it directly, as in "missing table T (step 93)".
std::string StepOf(std::int32_t step) {
  return " (step " + std::to_string(step) + ")";
}

// The place is what GroupedText groups by. Rows of listcolumns are split by the first part of
// their key, so that each list is counted by itself; rows of another table all share the table's
// name. A row without a key falls back to the table too, since front() needs at least one part.
std::string RowPlace(const ExpectedRow& row) {
  if (row.table == "listcolumns" && !row.key.empty()) {
    return "listcolumns of list " + ReadableText(row.key.front().value.AsSql());
  }
  return row.table;
}

// Puts the key's values after the table, each as SQL made readable: a key of 12 and 3 in table T
// reads "T 12 3".
std::string DescribeRow(const ExpectedRow& row) {
  std::string text = row.table;
  for (const KeyPart& part : row.key) {
    text += ' ';
    text += ReadableText(part.value.AsSql());
  }
  return text;
}

namespace {

// Names a list by its number alone, unlike RowPlace, which says "listcolumns of list 12". The two
// wordings would not fall into one group if their places were ever put together.
std::string ListPlace(std::int32_t list) { return "list " + std::to_string(list); }

// The findings of one kind: one for each item, made by `describe`.
template <typename Item, typename Describe>
std::vector<Finding> Each(const std::vector<Item>& items, Describe describe) {
  // Keeps the order of the items, which later settles ties between groups of equal count.
  std::vector<Finding> findings;
  for (const Item& item : items) findings.push_back(describe(item));
  return findings;
}

std::vector<Finding> MissingTables(const DatabaseReport& r) {
  const ExpectedState& expected = r.expected();
  return Each(r.missing_tables, [&](const ExpectedTable& table) {
    // The item carries only at, and the step number is looked up with it. It has to be looked up
    // in the expected state of the same report.
    const std::int32_t step = expected.StepAt(table.at);
    return Finding{"missing table " + table.table + StepOf(step),
                   "table " + table.table + " is missing",
                   JsonTable(table, expected), {table.table, step}};
  });
}

// The place is the table and not the column, so the missing columns of one table fall into one
// group.
std::vector<Finding> MissingColumns(const DatabaseReport& r) {
  const ExpectedState& expected = r.expected();
  return Each(r.missing_columns, [&](const ExpectedColumn& column) {
    const std::int32_t step = expected.StepAt(column.at);
    const std::string name = column.table + "." + column.column;
    return Finding{"missing column " + name + StepOf(step),
                   "column " + name + " is missing",
                   JsonColumn(column, expected), {column.table, step}};
  });
}

// No single step is to blame for an order, so the place has none and the grouped line shows no
// step range. A table gives one finding, however many of its columns are out of order.
std::vector<Finding> MisorderedTables(const DatabaseReport& r) {
  return Each(r.misordered_tables, [](const std::string& table) {
    return Finding{"the columns the steps add to " + table +
                       " do not stand in the order one run adds them",
                   "the columns of " + table + " are out of order",
                   JsonText(table), {table, std::nullopt}};
  });
}

std::vector<Finding> MissingRows(const DatabaseReport& r) {
  const ExpectedState& expected = r.expected();
  return Each(r.missing_rows, [&](const ExpectedRow& row) {
    const std::int32_t step = expected.StepAt(row.at);
    return Finding{"missing row " + DescribeRow(row) + StepOf(step),
                   "row " + DescribeRow(row) + " is missing",
                   JsonRow(row, expected), {RowPlace(row), step}};
  });
}

// The texts and the JSON give all copies, but the place counts only the extra ones, as the kind's
// label does: a row held 3 times says "3 times" and adds 2 to the total. rowids must not be empty,
// because the subtraction is unsigned.
std::vector<Finding> DuplicatedRows(const DatabaseReport& r) {
  const ExpectedState& expected = r.expected();
  return Each(r.duplicated_rows, [&](const DuplicatedRow& duplicate) {
    const std::int32_t step = expected.StepAt(duplicate.row.at);
    const std::string times = std::to_string(duplicate.rowids.size());
    // Built ahead of the finding because the count is added to the row's usual JSON.
    Json json = JsonRow(duplicate.row, expected);
    json["count"] = duplicate.rowids.size();
    return Finding{DescribeRow(duplicate.row) + " inserted " + times +
                       " times" + StepOf(step),
                   "row " + DescribeRow(duplicate.row) + " is held " + times +
                       " times",
                   std::move(json),
                   {RowPlace(duplicate.row), step, duplicate.rowids.size() - 1}};
  });
}

// Makes one finding for each shared place, so a list with two such places gives two findings, both
// under the same list.
std::vector<Finding> PositionClashes(const DatabaseReport& r) {
  std::vector<Finding> findings;
  for (const GridList& list : r.lists) {
    for (const GridList::Clash& clash : list.Clashes()) {
      std::string line = "list " + std::to_string(list.id()) + ":";
      for (std::size_t i = 0; i < clash.names.size(); ++i) {
        // Three names a, b and c in list 7 at place 4 give "list 7: 'a', 'b' and 'c' share place
        // 4". The first name is tested for first, so it never gets an "and".
        line += i == 0 ? " '" : i + 1 == clash.names.size() ? " and '" : ", '";
        line += ReadableText(clash.names[i]) + "'";
      }
      line += " share place " + std::to_string(clash.position);
      findings.push_back(
          {std::move(line),
           "list " + std::to_string(list.id()) + " has place " +
               std::to_string(clash.position) + " more than once",
           Json{{"list", list.id()},
                {"position", clash.position},
                {"names", JsonArray(clash.names,
                                    [](const std::string& name) {
                                      return JsonReadable(name);
                                    })}},
           {ListPlace(list.id()), std::nullopt}});
    }
  }
  return findings;
}

std::vector<Finding> UnplacedColumns(const DatabaseReport& r) {
  std::vector<Finding> findings;
  for (const GridList& list : r.lists) {
    for (const GridList::Column* column : list.Unplaced()) {
      // The stored position is optional: without one the line says "no position" and the JSON
      // holds null, which keeps it apart from a stored 0. The short phrase is empty, as it is for
      // the other kinds in the kNote bucket.
      findings.push_back(
          {"list " + std::to_string(list.id()) + ": column '" +
               ReadableText(column->row.name) + "' has " +
               (column->stored
                    ? "position " + std::to_string(*column->stored)
                    : std::string("no position")) +
               ", no place in the list; left as it is",
           "",
           Json{{"list", list.id()},
                {"name", JsonReadable(column->row.name)},
                {"position",
                 column->stored ? Json(*column->stored) : Json(nullptr)}},
           {ListPlace(list.id()), std::nullopt}});
    }
  }
  return findings;
}

// A rename or deletion left undone, in its words.
std::vector<Finding> Undone(const DatabaseReport& r,
                            const std::vector<UndoneStatement>& undone,
                            const char* still, const char* does,
                            const char* what) {
  // still and does bring their own spaces, because the step number goes between them: "4 row(s) of
  // T still have the name that step 95 changes: " and then the statement. There is one finding for
  // each statement; its number of rows goes into the line and the JSON, but not into the place.
  const ExpectedState& expected = r.expected();
  return Each(undone, [&](const UndoneStatement& item) {
    const RowsStatement& statement = item.statement;
    const std::int32_t step = expected.StepAt(statement.at);
    const std::string& text = expected.TextAt(statement.at);
    return Finding{
        std::to_string(item.rows) + " row(s) of " + statement.table + still +
            std::to_string(step) + does + ReadableText(text),
        std::string("the ") + what + " of step " + std::to_string(step) +
            " is undone",
        Json{{"step", step},
             {"table", JsonText(statement.table)},
             {"statement", JsonReadable(text)},
             {"rows", item.rows}},
        {statement.table, step}};
  });
}

// The two fragments must read as one sentence around the step number; the last argument is the
// noun of the short phrase.
std::vector<Finding> UndoneRenames(const DatabaseReport& r) {
  return Undone(r, r.undone_renames, " still have the name that step ",
                " changes: ", "rename");
}

std::vector<Finding> UndoneDeletions(const DatabaseReport& r) {
  return Undone(r, r.undone_deletions, " are still there that step ",
                " deletes: ", "deletion");
}

// Makes one finding for each list; how many columns stand elsewhere is told in the line and the
// JSON and does not raise the count.
std::vector<Finding> MisplacedLists(const DatabaseReport& r) {
  std::vector<Finding> findings;
  for (const GridList* list : r.MisplacedLists()) {
    const std::size_t elsewhere = list->Elsewhere().size();
    // history is read without a test, so each list that MisplacedLists returns must have one.
    const int renumberings = list->history->renumberings;
    findings.push_back(
        {"list " + std::to_string(list->id()) + ": " +
             std::to_string(elsewhere) +
             " of its columns stand elsewhere than one run puts them (its "
             "columns were moved up for new ones " +
             std::to_string(renumberings) + " times, where once is right)",
         "list " + std::to_string(list->id()) +
             " still has columns out of their order",
         Json{{"list", list->id()},
              {"renumberings", renumberings},
              {"columns_elsewhere", elsewhere}},
         {ListPlace(list->id()), std::nullopt}});
  }
  return findings;
}

// The names come from the database, so the text takes them through ReadableText and the JSON takes
// the raw names through JsonReadable. The place names both trigger and table, which keeps two
// triggers on one table in separate groups.
std::vector<Finding> UserTriggers(const DatabaseReport& r) {
  return Each(r.user_triggers, [](const UserTrigger& trigger) {
    const std::string name = ReadableText(trigger.name);
    const std::string table = ReadableText(trigger.table);
    return Finding{"trigger '" + name + "' on " + table +
                       " is the user's own: a run of dbupgrade fires it as it "
                       "writes that table; the repair does not",
                   "",
                   Json{{"name", JsonReadable(trigger.name)},
                        {"table", JsonReadable(trigger.table)}},
                   {"'" + name + "' on " + table, std::nullopt}};
  });
}

std::vector<Finding> RowsLeftLost(const DatabaseReport& r) {
  // No value means no finding, but a value of 0 still gives one, saying "0 rows". There is at most
  // one finding, whatever the number of rows, which is why the label counts tables of rows.
  if (!r.rows_left_lost.has_value()) return {};
  const std::int64_t rows = *r.rows_left_lost;
  return {Finding{"lost_and_found: " + std::to_string(rows) +
                      (rows == 1 ? " row" : " rows") +
                      " a salvage could not put back into their tables "
                      "(index entries among them); they stay there, which "
                      "nothing of the client reads, for support to look at",
                  "",
                  Json{{"rows", rows}},
                  {"lost_and_found", std::nullopt}}};
}

// Each kind's row; the compiler names a kind that has none.
constexpr FindingKind RowOf(FindingKindId id) {
  using Id = FindingKindId;
  // The switch has no default, since with one the compiler would no longer warn of a kind left
  // out. The bucket matters beyond the display: Complete passes over kNote and lets every other
  // bucket make a database incomplete.
  switch (id) {
    case Id::kMissingTables:
      return {id, "missing_tables", "missing tables", "missing table", "", Bucket::kMissing,
              &MissingTables};
    case Id::kMissingColumns:
      return {id, "missing_columns", "missing columns", "missing column", "", Bucket::kMissing,
              &MissingColumns};
    case Id::kMisorderedTables:
      return {id, "misordered_tables",
              "tables whose added columns stand out of order",
              "table whose added columns stand out of order", "",
              Bucket::kNotAsOneRun, &MisorderedTables};
    case Id::kMissingRows:
      return {id, "missing_rows", "missing layout rows", "missing layout row",
              "columns, panes or alerts missing",
              Bucket::kMissing, &MissingRows};
    case Id::kDuplicatedRows:
      return {id, "duplicated_rows", "extra copies of layout rows",
              "extra copy of a layout row",
              "columns, panes or alerts shown twice",
              Bucket::kDuplicated, &DuplicatedRows};
    case Id::kPositionClashes:
      return {id, "position_clashes",
              "places in a list that more than one column stands in",
              "place in a list that more than one column stands in",
              "columns of a list in no set order", Bucket::kClashes,
              &PositionClashes};
    case Id::kUnplacedColumns:
      return {id, "unplaced_columns",
              "columns with no place in their list, left as they are",
              "column with no place in its list, left as it is", "",
              Bucket::kNote, &UnplacedColumns};
    case Id::kUndoneRenames:
      return {id, "undone_renames", "captions still under their old names",
              "caption still under its old name", "", Bucket::kNotAsOneRun, &UndoneRenames};
    case Id::kUndoneDeletions:
      return {id, "undone_deletions", "rows still there that a step deletes",
              "row still there that a step deletes", "", Bucket::kNotAsOneRun, &UndoneDeletions};
    case Id::kMisplacedLists:
      return {id, "misplaced_lists", "lists with columns out of their order",
              "list with columns out of their order",
              "columns of a list in another order",
              Bucket::kNotAsOneRun, &MisplacedLists};
    case Id::kUserTriggers:
      return {id, "user_triggers",
              "the user's own triggers, which a run fires and the repair does "
              "not",
              "trigger of the user's own, which a run fires and the repair "
              "does not",
              "", Bucket::kNote, &UserTriggers};
    case Id::kRowsLeftLost:
      return {id, "rows_left_lost",
              "tables of rows a salvage could not put back",
              "table of rows a salvage could not put back", "", Bucket::kNote,
              &RowsLeftLost};
  }
  // Reached by an id without a case. The null function is the mark by which EachKindOnceInOrder
  // tells a missing case and the end of the enum.
  return {id, "", "", "", "", Bucket::kNote, nullptr};
}

// In the order the check reports them.
constexpr FindingKind kFindingKinds[] = {
    RowOf(FindingKindId::kMissingTables),
    RowOf(FindingKindId::kMissingColumns),
    RowOf(FindingKindId::kMisorderedTables),
    RowOf(FindingKindId::kMissingRows),
    RowOf(FindingKindId::kDuplicatedRows),
    RowOf(FindingKindId::kPositionClashes),
    RowOf(FindingKindId::kUnplacedColumns),
    RowOf(FindingKindId::kUndoneRenames),
    RowOf(FindingKindId::kUndoneDeletions),
    RowOf(FindingKindId::kMisplacedLists),
    RowOf(FindingKindId::kUserTriggers),
    RowOf(FindingKindId::kRowsLeftLost),
};

// Each kind once, at its own place, and none past the last row: a kind
// added to the enum stops the build until it has its case in RowOf (the
// compiler names it) and its place in the report order here, wherever in
// the enum it stands.
constexpr bool EachKindOnceInOrder() {
  // With the twelve rows above, i goes from 0 to 11 in step with the ids and ends at 12. RowOf(12)
  // then has no case and a null find, so the result is true. A thirteenth kind with a case but no
  // row in the array would have a find there and make it false.
  std::size_t i = 0;
  for (const FindingKind& kind : kFindingKinds) {
    // i++ compares this place and moves on to the next, so a row that is swapped, repeated or left
    // out fails at the first place where id and index differ.
    if (static_cast<std::size_t>(kind.id) != i++ || kind.find == nullptr) {
      return false;
    }
  }
  return RowOf(static_cast<FindingKindId>(i)).find == nullptr;
}
// KindOf indexes by id on the strength of this check.
static_assert(EachKindOnceInOrder());

// Steps 93 and 93 give "step 93"; 93 and 109 give "steps 93-109", even if no finding belongs to a
// step between them.
std::string StepRange(std::int32_t first, std::int32_t last) {
  return first == last ? "step " + std::to_string(first)
                       : "steps " + std::to_string(first) + "-" +
                             std::to_string(last);
}

}  // namespace

// The index is not checked, so id must be one of the enum's own values.
const FindingKind& KindOf(FindingKindId id) {
  return kFindingKinds[static_cast<std::size_t>(id)];
}

// The array lives as long as the program, so the span may be kept.
std::span<const FindingKind> FindingKinds() { return kFindingKinds; }

// Only 1 takes the singular label: 0 gives "0 missing tables", 1 gives "1 missing table".
std::string CountedText(const FindingKind& kind, std::size_t count) {
  return std::to_string(count) + " " + (count == 1 ? kind.label_one : kind.label);
}

// Adds up what the places count: a row held 3 times and another held twice make 2 + 1 = 3 extra
// copies from two findings. The findings are built in full for this, so callers that need the
// number often should keep it.
std::size_t CountOf(const FindingKind& kind, const DatabaseReport& report) {
  std::size_t count = 0;
  for (const Finding& finding : kind.find(report)) count += finding.place.count;
  return count;
}

// Sums up places in one line. Single places in A at step 93, B at step 95 and A at step 94,
// labelled "missing columns", give "missing columns: 3 (steps 93-95): 2 in A, B". With no places
// the result is empty, without even the label.
std::string GroupedText(std::string_view label,
                        const std::vector<FindingPlace>& places) {
  if (places.empty()) return "";
  struct Group {
    std::string where;
    std::size_t count = 0;
  };
  // A vector searched from the front keeps the groups in the order they were first met, which the
  // stable sort below relies on.
  std::vector<Group> groups;
  std::optional<std::int32_t> first_step;
  std::optional<std::int32_t> last_step;
  std::size_t total = 0;
  for (const FindingPlace& place : places) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return g.where == place.where; });
    // insert may move the groups to new memory, so the iterator is taken anew from its result. The
    // new group starts at 0 and gets its count from the next line, as a known group does.
    if (group == groups.end()) group = groups.insert(groups.end(), {place.where});
    group->count += place.count;
    total += place.count;
    if (place.step.has_value()) {
      // The first step met is compared with itself, which sets both ends of the range. Places
      // without a step leave the range alone, and if none has one, no range is shown.
      first_step = std::min(first_step.value_or(*place.step), *place.step);
      last_step = std::max(last_step.value_or(*place.step), *place.step);
    }
  }
  // The largest groups come first, so that the ones cut off below are the smallest. Groups of
  // equal count stay in report order, and the line is the same from run to run.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.count > b.count; });
  std::string text = std::string(label) + ": " + std::to_string(total);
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
  // Counts the groups not named, not their findings: six groups show four and end with "and 2
  // more".
  if (groups.size() > kPlacesShown) {
    text += " and " + std::to_string(groups.size() - kPlacesShown) + " more";
  }
  return text;
}

// Needs only the places, so it moves them out of the findings, which are made for this call and
// then dropped. A kind that finds nothing gives an empty line.
std::string GroupedLine(const FindingKind& kind, const DatabaseReport& report) {
  std::vector<FindingPlace> places;
  for (Finding& finding : kind.find(report)) {
    places.push_back(std::move(finding.place));
  }
  return GroupedText(kind.label, places);
}

// Says whether the contents are all there and in order; the stored version plays no part here. A
// file that is missing, damaged, in use or unreadable is not complete, since its findings could
// not vouch for it.
bool Complete(const DatabaseReport& report) {
  if (report.state != FileState::kReadable) return false;
  for (const FindingKind& kind : FindingKinds()) {
    // Notes are ruled out before anything is counted: a user's trigger or rows left by a salvage
    // do not make a database incomplete.
    if (kind.bucket != Bucket::kNote && CountOf(kind, report) > 0) return false;
  }
  return true;
}

// The version must equal the target, so a database without a stored version is not up to date, and
// neither is one from a newer release, even with nothing missing.
bool UpToDate(const DatabaseReport& report) {
  return Complete(report) && report.stored_version == report.target_version();
}

// The stored version is read only after it is known to be a number and to be there; without one
// the answer is false.
bool WrittenByANewerRelease(const DatabaseReport& report) {
  return report.state == FileState::kReadable &&
         report.version_state == VersionState::kNumber &&
         report.stored_version.has_value() &&
         *report.stored_version > report.target_version();
}

// Accepts any missing file, required or not. ExitStatus therefore has to turn away a missing
// required database before it asks this.
bool UpToDateOrAbsent(const DatabaseReport& report) {
  return report.state == FileState::kMissing || UpToDate(report);
}

// Goes through the databases until one calls for 2, which outranks a 1 from an earlier database: a
// first one that lacks a row and a second one that is damaged give 2, not 1.
int ExitStatus(const FolderReport& report) {
  if (!report.folder_readable) return 2;
  bool all_up_to_date = true;
  for (const DatabaseReport& db : report.databases) {
    // A database that is not required may be missing: a client without
    // arbitrage orders, which the upgrade leaves alone, and so does the
    // check.
    const bool required = db.database->row->required;
    // A required database must be readable, so a missing one gives 2. One that is not required
    // gives 2 only when it is there but unreadable, in use or damaged; when missing, it passes on
    // and counts as up to date.
    if ((required && db.state != FileState::kReadable) ||
        db.state == FileState::kUnreadable || db.state == FileState::kInUse ||
        db.state == FileState::kDamaged) {
      return 2;
    }
    all_up_to_date = all_up_to_date && UpToDateOrAbsent(db);
  }
  return all_up_to_date ? 0 : 1;
}

}  // namespace dbupgrade::check
