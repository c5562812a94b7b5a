/*
 * Turns the findings of a check, the plan of a run and the result of a repair into text for people
 * or into one line of JSON, and holds the command line that chooses between them. Main reads the
 * arguments, derives the expectations, then either repairs the folder or checks it and plans a
 * run, and hands the resulting structures to one of four renderers. The text side appends to one
 * growing string, database by database, while the JSON side builds nested values and serialises
 * them at the end. Both repair renderers finish with the ordinary report of the folder as the
 * repair left it. Several name tables here are indexed by an enum's numeric value or by the exit
 * status, so they must keep the same order as those values.
 */
#include "check/report.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "check/readable_text.h"
#include "check/repair.h"
#include "arbdb/arbitrage_upgrade.h"
#include "maindb/main_catalogue.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// Keys stay in the order the report gives them, for people reading it.
using Json = nlohmann::ordered_json;

// Folds consecutive numbers into ranges and ends with the count of steps, not of ranges: {3, 4, 5,
// 9} gives "3-5, 9 (4 steps)". The list has to be ascending for steps to be folded; others are
// written one by one in the order given.
std::string Steps(const std::vector<std::int32_t>& steps) {
  if (steps.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    // `end` moves to the last step of the range that begins at `i`. The bound is tested before the
    // next element is read, and a step with no successor leaves `end` equal to `i`, so it is
    // written without a dash.
    std::size_t end = i;
    while (end + 1 < steps.size() && steps[end + 1] == steps[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(steps[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(steps[end]);
    }
    // Continues behind the range just written. As `end` is at least `i`, the loop moves on by one
    // or more steps each time.
    i = end + 1;
  }
  text += " (";
  text += std::to_string(steps.size());
  text += " steps)";
  return text;
}

// Gives null when there is nothing to say about a journal, so a caller must test the pointer
// before it makes a string of it.
const char* JournalNote(LeftoverJournal journal) {
  switch (journal) {
    case LeftoverJournal::kNone:
      return nullptr;
    case LeftoverJournal::kEmpty:
      return "an emptied journal lies beside it: SQLite ignores it, and the "
             "next change of the file removes it";
    case LeftoverJournal::kUnfinished:
      return "the journal of a run that did not end lies beside it: the next "
             "open rolls that run's last transaction back, and this check "
             "shows the database as that leaves it";
  }
  // The switch returns for the enumerators it names, so this is reached only by a value outside
  // them and is treated as no note.
  return nullptr;
}

// Without a stored version the text names the step a run would start at instead, so that the
// reader can still tell what the pending steps follow from. The product version is text out of the
// database and therefore passes through ReadableText.
std::string DescribeVersion(const DatabaseReport& db) {
  std::string text =
      db.stored_version ? "version " + std::to_string(*db.stored_version)
                        : "no readable version (a run starts at " +
                              std::to_string(db.starting_version) + ")";
  if (db.product_version) {
    text += ", product version " + ReadableText(*db.product_version);
  }
  return text + "; target " + std::to_string(db.target_version);
}

std::string StepOf(std::int32_t step) {
  return " (step " + std::to_string(step) + ")";
}

// Gives a bare phrase without indentation or line end, because the findings and the plan each put
// their own lead before it. Position 5 of list 2 with names A and B becomes "list 2: position 5
// held by 'A' 'B'".
std::string ClashText(const PositionClash& clash) {
  std::string text = "list " + std::to_string(clash.list) + ": position " +
                     std::to_string(clash.position) + " held by";
  for (const std::string& name : clash.names) {
    text += " '";
    text += ReadableText(name);
    text += '\'';
  }
  return text;
}

// The missing tables, columns and rows, one line each after the lead.
void AppendMissing(const std::vector<ExpectedTable>& tables,
                   const std::vector<ExpectedColumn>& columns,
                   const std::vector<ExpectedRow>& rows,
                   const std::string& lead, std::string* text) {
  // The lead carries both the indentation and the verb, down to its last space: "  missing " gives
  // "  missing table T (step 7)". Empty lists add nothing, so callers need not test for them.
  for (const ExpectedTable& table : tables) {
    *text += lead + "table " + table.table + StepOf(table.step) + "\n";
  }
  for (const ExpectedColumn& column : columns) {
    *text += lead + "column " + column.table + "." + column.column +
             StepOf(column.step) + "\n";
  }
  for (const ExpectedRow& row : rows) {
    *text += lead + "row " + DescribeRow(row) + StepOf(row.step) + "\n";
  }
}

std::string VersionText(const std::optional<std::int32_t>& version) {
  return version ? std::to_string(*version) : std::string("none");
}

// What a run would do, under the database's own findings.
void AppendPlanText(const DatabasePlan& plan, const std::string& run,
                    std::string* out) {
  std::string& text = *out;
  // A plan that does not run, or whose result cannot be read, ends after one line. The lines
  // further down would otherwise describe the outcome of a run that has none to show.
  if (!plan.runs) {
    text += "  " + run + " would leave it alone: the database component "
            "cannot open it\n";
    return;
  }
  text += "  " + run + " would:\n";
  if (!plan.problem.empty()) {
    text += "    leave it unreadable: " + ReadableText(plan.problem) + "\n";
    return;
  }
  // A refusal without a step number is one met at the version table, which belongs to no step.
  for (const Refusal& refusal : plan.refused) {
    text += refusal.step ? "    be refused at step " + std::to_string(*refusal.step)
                         : std::string("    be refused on the version table");
    text += ": " + ReadableText(refusal.statement) + "\n";
  }
  if (plan.stops_at_step) {
    text += "    stop at step " + std::to_string(*plan.stops_at_step) +
            ", at a transaction the database can neither commit nor roll "
            "back\n";
  }
  for (const WouldDuplicate& duplicate : plan.would_duplicate) {
    text += "    insert again row " + DescribeRow(duplicate.row) +
            StepOf(duplicate.row.step) + ": held " +
            std::to_string(duplicate.copies_after) + " times afterwards\n";
  }
  // The total after the run includes the rows listed just above, so they are taken off: 5 rows
  // held twice afterwards with 2 of them inserted again leaves 3 to mention. The comparison also
  // keeps the unsigned subtraction from wrapping round.
  if (plan.rows_held_twice_after > plan.would_duplicate.size()) {
    text += "    leave the " +
            std::to_string(plan.rows_held_twice_after -
                           plan.would_duplicate.size()) +
            " rows that are held more than once now as they are\n";
  }
  for (const PositionClash& clash : plan.would_clash) {
    text += "    leave " + ClashText(clash) + "\n";
  }
  AppendMissing(plan.missing_tables, plan.missing_columns, plan.missing_rows,
                "    leave missing ", &text);
  const std::string target = std::to_string(plan.target_version);
  // The order of these branches matters. A version that was not stored comes first, then one that
  // was sent but reached no row, and by the time LowersVersion is asked the version afterwards is
  // known to equal the target. The last branch is thus the plain case.
  if (!plan.version_stored) {
    text += "    not store version " + target + ": the stored version stays " +
            VersionText(plan.version_after) +
            ", so every later run sends the same steps again\n";
  } else if (plan.version_after != plan.target_version) {
    text += "    store version " + target +
            " in no row: the version table holds none, so the next run "
            "starts from the beginning again\n";
  } else if (plan.LowersVersion()) {
    text += "    lower the stored version " + VersionText(plan.version_before) +
            " to " + target + ", as every run does\n";
  } else {
    text += "    store version " + target + "\n";
  }
  // Printed in addition to the version line, so a run that lowers the version can still be called
  // complete in its rows and columns if Clean says so.
  if (plan.Clean()) text += "    and leave nothing missing, held twice or clashing\n";
}

// Writes the findings of one database and, when `plan` is not null, what the run named by `run`
// would do to it. A file that is missing, unreadable or in use gets one line and nothing else,
// even if a plan is passed.
void AppendDatabaseText(const DatabaseReport& db, const DatabasePlan* plan,
                        const std::string& run, std::string* out) {
  std::string& text = *out;
  switch (db.state) {
    case FileState::kMissing:
      text += db.file + ": not there\n";
      return;
    case FileState::kUnreadable:
      text += db.file + ": cannot be read: " + ReadableText(db.problem) + "\n";
      return;
    case FileState::kInUse:
      text += db.file + ": in use: " + db.problem + "\n";
      return;
    case FileState::kReadable:
      break;
  }
  text += db.file + ": " + DescribeVersion(db) + "\n";
  if (const char* note = JournalNote(db.journal)) {
    text += "  " + std::string(note) + "\n";
  }
  // The test is for a value, not for a size, so a log of 0 bytes is named as well.
  if (db.log_bytes.has_value()) {
    text += "  read together with its write-ahead log " + db.file + "-wal (" +
            std::to_string(*db.log_bytes) + " bytes)\n";
  }
  text += "  steps a run of dbupgrade would take: " + Steps(db.pending_steps) +
          "\n";
  AppendMissing(db.missing_tables, db.missing_columns, db.missing_rows,
                "  missing ", &text);
  for (const std::string& table : db.misordered_tables) {
    text += "  the columns the steps add to " + table +
            " do not stand in the order one run adds them\n";
  }
  for (const DuplicatedRow& duplicate : db.duplicated_rows) {
    text += "  row held " + std::to_string(duplicate.rowids.size()) +
            " times: " + DescribeRow(duplicate.row) + StepOf(duplicate.row.step) +
            "\n";
  }
  for (const PositionClash& clash : db.position_clashes) {
    text += "  " + ClashText(clash) + "\n";
  }
  // A column can lack a place in its list either with a position or with none at all, and the
  // wording tells the two apart. A null position must not be dereferenced, hence the test before
  // it is printed.
  for (const ListLayout& list : db.lists) {
    for (const ListColumn* column : list.Unplaced()) {
      text += "  list " + std::to_string(list.list) + ": column '" +
              ReadableText(column->name) + "' has " +
              (column->position ? "position " + std::to_string(*column->position)
                                : std::string("no position")) +
              ", no place in the list; left as it is\n";
    }
  }
  // Pairs a statement with the number of rows it would still change. The step and the statement
  // come from the expectations; the count comes from the database.
  for (const auto& [rename, rows] : db.undone_renames) {
    text += "  " + std::to_string(rows) + " row(s) of " + rename.table +
            " still have the name that step " + std::to_string(rename.step) +
            " changes: " + ReadableText(rename.statement) + "\n";
  }
  for (const auto& [deletion, rows] : db.undone_deletions) {
    text += "  " + std::to_string(rows) + " row(s) of " + deletion.table +
            " are still there that step " + std::to_string(deletion.step) +
            " deletes: " + ReadableText(deletion.statement) + "\n";
  }
  // `history` is dereferenced without a test, so this relies on MisplacedLists returning lists
  // that have one. Elsewhere gives the columns that stand in another place than after a single
  // run, and just their number is shown.
  for (const RenumberedList* list : db.MisplacedLists()) {
    text += "  list " + std::to_string(list->list) + " was renumbered " +
            std::to_string(list->history->renumberings) + " times (once is " +
            "right): " + std::to_string(list->Elsewhere().size()) +
            " of its columns are not where one run puts them\n";
  }
  if (plan != nullptr) AppendPlanText(*plan, run, &text);
}

// What finishing the folder did on the check's private view, database by
// database.
void AppendFinishingText(const DatabaseFinish& finish, const std::string& file,
                         std::string* text) {
  // A database that needs no finishing adds no lines, which lets the caller pass both databases
  // without asking first.
  if (!finish.needed) return;
  for (const Mend& mend : finish.outcome.mends) {
    *text += "    " + file + ": " + mend.description + "\n";
  }
}

// Where a run stopped, as a line of the advice; empty when none did.
std::string StoppedRunText(const FolderPlan& plan) {
  // Looks at the main database first and returns at the first one in which a run stopped, so at
  // most one line comes out even if both were interrupted. Each finish is paired with its
  // description because the resume point can be put into words only with the steps of that
  // database.
  for (const auto& [finish, database] :
       {std::pair{&plan.main_finish, &MainDatabase()},
        std::pair{&plan.arbitrage_finish, &ArbitrageDatabase()}}) {
    // A run that left no trace counts as no run here. The test for a value has to come first,
    // since Untouched is asked of the value itself.
    if (!finish->run.has_value() || finish->run->Untouched()) continue;
    return std::string("  a run of dbupgrade stopped in ") + database->file +
           "; nothing shows it did " +
           DescribeResumePoint(*database, finish->run->rest.from) +
           " or what follows\n";
  }
  return "";
}

// What to do about the folder.
void AppendAdviceText(const FolderPlan& plan, std::string* text) {
  using Advice = FolderPlan::Advice;
  // Adds what to do after the findings and plans of both databases. When there is nothing to do,
  // or a plain run is enough, no text is added.
  switch (plan.advice) {
    case Advice::kNothing:
    case Advice::kPlainRun:
      return;
    case Advice::kStartingVersion: {
      // This advice must come with a suggested version, as the optional is dereferenced without a
      // test. The number is used both in the command to type and in the sentence that explains it.
      const std::string version =
          std::to_string(*plan.suggested_starting_version);
      *text += "run instead: dbupgrade " + version + "\n" +
               StoppedRunText(plan) + "  tried on a private copy of the "
               "folder, a run that starts at " + version +
               " leaves it as one uninterrupted run does (the same rows, the "
               "same columns, the columns of each list in the same order), "
               "and a run from any lower step does not\n";
      return;
    }
    case Advice::kRepair:
      *text += "finish with: dbupgrade-check --repair\n" + StoppedRunText(plan) +
               "  no run of dbupgrade leaves the folder as one uninterrupted "
               "run does; tried on a private copy of the folder, the repair:\n";
      // The mends are listed with the name of their file, main database first, because the two
      // lists follow one another without a heading.
      AppendFinishingText(plan.main_finish, MainDatabase().file, text);
      AppendFinishingText(plan.arbitrage_finish, ArbitrageDatabase().file, text);
      return;
    case Advice::kNothingCompletes: {
      *text += "nothing completes the folder: after finishing and mending, "
               "the check would still find:\n";
      // Gives one reason for each database at most, the first that applies: what the mending left,
      // then the problem of a file that could not be read, then a version short of the target. A
      // database with none of these gets no line, and a missing file is passed over.
      for (const DatabaseFinish* finish :
           {&plan.main_finish, &plan.arbitrage_finish}) {
        if (finish->after.state == FileState::kMissing) continue;
        // A copy, because the reasons below may replace it while the plan stays constant.
        std::string left = finish->outcome.left;
        if (left.empty() && finish->after.state != FileState::kReadable) {
          left = ReadableText(finish->after.problem);
        }
        if (left.empty() && !finish->after.UpToDate()) {
          left = "its version is not the target";
        }
        if (!left.empty()) *text += "  " + finish->after.file + ": " + left + "\n";
      }
      return;
    }
  }
}

// Adds up the findings of both databases, so 2 missing tables in one and 1 missing row in the
// other give "3 missing". The pending steps are those of the main database alone, and the line
// says so.
std::string Summary(const FolderReport& report) {
  std::size_t missing = 0;
  std::size_t duplicated = 0;
  std::size_t clashes = 0;
  std::size_t undone = 0;
  for (const DatabaseReport* db : {&report.main, &report.arbitrage}) {
    missing += db->missing_tables.size() + db->missing_columns.size() +
               db->missing_rows.size();
    duplicated += db->duplicated_rows.size();
    clashes += db->position_clashes.size();
    // Gathers what is present but differs from the result of a single run: names, deletions, list
    // places and column order. The count is shown only if it is above zero.
    undone += db->undone_renames.size() + db->undone_deletions.size() +
              db->MisplacedLists().size() + db->misordered_tables.size();
  }
  // Indexed by the exit status, so the order is that of 0, 1 and 2, and ExitStatus must stay
  // within that range.
  static const char* const kVerdicts[] = {
      "everything the target version expects is there",
      "something is missing, duplicated or not yet upgraded",
      "a database cannot be read"};
  // One database in use is enough to replace the whole summary. Counts of zero would otherwise
  // read as if both databases had been looked at and found complete.
  const bool in_use = report.main.state == FileState::kInUse ||
                      report.arbitrage.state == FileState::kInUse;
  if (in_use) {
    return "summary: another program is writing a database; nothing was "
           "checked or planned\n";
  }
  return "summary: " + std::string(kVerdicts[report.ExitStatus()]) + ": " +
         std::to_string(missing) + " missing, " + std::to_string(duplicated) +
         " duplicated, " + std::to_string(clashes) +
         " position clashes" +
         (undone > 0 ? ", " + std::to_string(undone) +
                           " not as one run leaves them"
                     : std::string()) +
         "; main database pending steps: " +
         std::to_string(report.main.pending_steps.size()) + "\n";
}

// Every report string goes through here: text that should be UTF-8, with
// bytes that are not shown as \xNN, so that any JSON reader takes it.
Json Text(std::string_view text) { return ValidUtf8(text); }

// Bytes of a database (GBK, or what a user typed) as readable text.
Json Readable(std::string_view bytes) { return Text(ReadableText(bytes)); }

// Converts the items in their order with the function given, which may be a lambda or one of the
// converters here, such as Row or Clash.
template <typename Item, typename ToJson>
Json Array(const std::vector<Item>& items, ToJson to_json) {
  // Started as an array on purpose: a default-made value is null, so an empty list would come out
  // as null instead of [].
  Json array = Json::array();
  for (const Item& item : items) array.push_back(to_json(item));
  return array;
}

// Writes null for an absent number, so that the key stays in the object and a reader need not tell
// a missing key from a missing value.
Json Optional(const std::optional<std::int32_t>& number) {
  return number ? Json(*number) : Json(nullptr);
}

// Returns an object, not an array: the library takes a braced list as an object when all its
// elements are pairs that begin with a string. An element of any other shape would turn the whole
// result into an array.
Json Row(const ExpectedRow& row) {
  return {{"table", Text(row.table)},
          {"key", Array(row.key,
                        [](const KeyPart& part) {
                          return Readable(part.value.AsSql());
                        })},
          {"step", row.step}};
}

Json Table(const ExpectedTable& table) {
  return {{"table", Text(table.table)}, {"step", table.step}};
}

Json Column(const ExpectedColumn& column) {
  return {{"table", Text(column.table)},
          {"column", Text(column.column)},
          {"step", column.step}};
}

Json Clash(const PositionClash& clash) {
  return {{"list", clash.list},
          {"position", clash.position},
          {"names", Array(clash.names, [](const std::string& name) {
             return Readable(name);
           })}};
}

// Unlike the text, this does not stop early for a plan that does not run or cannot be read. The
// remaining keys are written as the plan holds them, so a reader should look at "runs" and
// "problem" first.
Json Plan(const DatabasePlan& plan) {
  Json json = {{"runs", plan.runs}};
  if (!plan.problem.empty()) json["problem"] = Readable(plan.problem);
  json["refused"] = Array(plan.refused, [](const Refusal& refusal) {
    return Json{{"step", Optional(refusal.step)},
                {"statement", Readable(refusal.statement)}};
  });
  json["stops_at_step"] = Optional(plan.stops_at_step);
  json["would_duplicate"] =
      Array(plan.would_duplicate, [](const WouldDuplicate& duplicate) {
        // Starts from the plain row object and adds both counts, so the row has the same keys here
        // as in the other lists of rows.
        Json row = Row(duplicate.row);
        row["count_before"] = duplicate.copies_before;
        row["count_after"] = duplicate.copies_after;
        return row;
      });
  json["would_clash"] = Array(plan.would_clash, Clash);
  json["version_before"] = Optional(plan.version_before);
  json["version_after"] = Optional(plan.version_after);
  json["version_stored"] = plan.version_stored;
  json["lowers_version"] = plan.LowersVersion();
  json["still_missing"] = {{"tables", Array(plan.missing_tables, Table)},
                           {"columns", Array(plan.missing_columns, Column)},
                           {"rows", Array(plan.missing_rows, Row)}};
  json["clean"] = plan.Clean();
  return json;
}

// Writes the file name and state first, then a problem if there is one, and the findings only for
// a readable database. Keys such as "journal" or "missing_rows" are therefore absent, not empty,
// for the other states.
Json Database(const DatabaseReport& db, const DatabasePlan* plan) {
  // Indexed by the numeric value of FileState. A change in the order of that enum has to be made
  // here too, or files are reported in the wrong state.
  static const char* const kStates[] = {"missing", "unreadable", "readable",
                                        "in_use"};
  Json json = {{"file", Text(db.file)},
               {"state", kStates[static_cast<int>(db.state)]}};
  if (db.state == FileState::kUnreadable || db.state == FileState::kInUse) {
    json["problem"] = Readable(db.problem);
  }
  if (db.state != FileState::kReadable) return json;
  // Indexed by the value of LeftoverJournal, under the same rule as the states above.
  static const char* const kJournals[] = {"none", "emptied", "unfinished"};
  json["journal"] = kJournals[static_cast<int>(db.journal)];
  json["log_bytes"] = db.log_bytes ? Json(*db.log_bytes) : Json(nullptr);
  json["stored_version"] = Optional(db.stored_version);
  if (db.product_version) {
    json["product_version"] = Readable(*db.product_version);
  }
  json["target_version"] = db.target_version;
  json["pending_steps"] = db.pending_steps;
  json["missing_tables"] = Array(db.missing_tables, Table);
  json["missing_columns"] = Array(db.missing_columns, Column);
  json["misordered_tables"] = Array(db.misordered_tables, Text);
  json["missing_rows"] = Array(db.missing_rows, Row);
  json["duplicated_rows"] =
      Array(db.duplicated_rows, [](const DuplicatedRow& duplicate) {
        Json row = Row(duplicate.row);
        // Counts all rows found with this content, not just the surplus ones: two row ids give 2,
        // which agrees with "held 2 times" in the text.
        row["count"] = duplicate.rowids.size();
        return row;
      });
  json["position_clashes"] = Array(db.position_clashes, Clash);
  // The columns of all lists go into one flat array, so each entry names its list.
  Json unplaced = Json::array();
  for (const ListLayout& list : db.lists) {
    for (const ListColumn* column : list.Unplaced()) {
      unplaced.push_back(
          {{"list", list.list},
           {"name", Readable(column->name)},
           {"position", column->position ? Json(*column->position)
                                         : Json(nullptr)}});
    }
  }
  json["unplaced_columns"] = unplaced;
  // Renames and deletions are both held as a statement with a row count, so one converter serves
  // the two arrays below.
  const auto undone = [](const std::pair<RowsStatement, std::size_t>& item) {
    return Json{{"step", item.first.step},
                {"table", Text(item.first.table)},
                {"statement", Readable(item.first.statement)},
                {"rows", item.second}};
  };
  json["undone_renames"] = Array(db.undone_renames, undone);
  json["undone_deletions"] = Array(db.undone_deletions, undone);
  json["misplaced_lists"] =
      Array(db.MisplacedLists(), [](const RenumberedList* list) {
        return Json{{"list", list->list},
                    {"renumberings", list->history->renumberings},
                    {"columns_elsewhere", list->Elsewhere().size()}};
      });
  // Left out altogether when there is no plan, where the optional numbers above would be written
  // as null.
  if (plan != nullptr) json["plan"] = Plan(*plan);
  return json;
}

// "finish_from" is null both when no run was found and when the run left no trace, the same test
// as StoppedRunText makes. The mends are described under "would" because they were tried on a
// private view and not made in the folder.
Json Finish(const DatabaseFinish& finish,
           const DatabaseDescription& database) {
  return {{"finish_from",
           finish.run.has_value() && !finish.run->Untouched()
               ? Text(DescribeResumePoint(database, finish.run->rest.from))
               : Json(nullptr)},
          {"needed", finish.needed},
          {"would", Array(finish.outcome.mends,
                          [](const Mend& mend) {
                            return Text(mend.description);
                          })},
          {"left", Text(finish.outcome.left)}};
}

// The advice and what finishing each database would do, into the folder's
// object.
void AddSuggestion(const FolderPlan& plan, Json* json) {
  // Indexed by the value of Advice, so a new advice needs its name at the matching place.
  static const char* const kAdvice[] = {"nothing", "dbupgrade",
                                        "dbupgrade_with_starting_version",
                                        "repair", "nothing_completes"};
  (*json)["advice"] = kAdvice[static_cast<int>(plan.advice)];
  (*json)["suggested_starting_version"] =
      Optional(plan.suggested_starting_version);
  (*json)["finish"] = {
      {"orvexdb.dat", Finish(plan.main_finish, MainDatabase())},
      {"NewArbitrage.dat", Finish(plan.arbitrage_finish, ArbitrageDatabase())}};
}

// One line of JSON, as every --json output is.
std::string Line(const Json& json) {
  // An indent of -1 puts everything on one line, and line breaks inside strings are escaped, so
  // the final newline is the sole one. With `false`, text beyond ASCII is written as UTF-8; the
  // `replace` handler puts a replacement character where bytes are invalid instead of throwing.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The plan of a database, when there is one to show.
const DatabasePlan* PlanOf(const FolderPlan& plan, const DatabaseReport& db,
                           const DatabasePlan& database_plan) {
  // The pointer leads into the caller's plan and is null when nothing was planned or the database
  // could not be read. The plan must therefore outlive the use of the result.
  return plan.planned && db.state == FileState::kReadable ? &database_plan
                                                          : nullptr;
}

// Names the run as it would be typed: with the argument 93 it is "a run of dbupgrade 93".
std::string RunName(const FolderPlan& plan) {
  std::string run = "a run of dbupgrade";
  for (const std::string& argument : plan.arguments) run += " " + argument;
  return run;
}

}  // namespace

// Joins the two databases, the advice and the summary in that order. For a folder that cannot be
// read it returns a single line that begins with the program's name, as Main sends that text to
// the error stream.
std::string TextReport(const FolderReport& report, const FolderPlan& plan) {
  if (!report.folder_readable) {
    return "dbupgrade-check: " + ValidUtf8(report.folder) + ": not a folder\n";
  }
  std::string text;
  const std::string run = RunName(plan);
  AppendDatabaseText(report.main, PlanOf(plan, report.main, plan.main), run,
                     &text);
  AppendDatabaseText(report.arbitrage,
                     PlanOf(plan, report.arbitrage, plan.arbitrage), run,
                     &text);
  AppendAdviceText(plan, &text);
  return text + Summary(report);
}

namespace {

// Serves both as the whole answer of a check and as the "after" part of a repair. Without a
// readable folder the databases and the advice are left out, but the status is still there.
Json Folder(const FolderReport& report, const FolderPlan& plan) {
  Json json = {{"folder", Text(report.folder)},
               {"folder_readable", report.folder_readable}};
  if (report.folder_readable) {
    // This braced list becomes an array, because its elements are objects and not pairs that begin
    // with a string. The main database is the first element.
    json["databases"] = {
        Database(report.main, PlanOf(plan, report.main, plan.main)),
        Database(report.arbitrage,
                 PlanOf(plan, report.arbitrage, plan.arbitrage))};
    AddSuggestion(plan, &json);
  }
  json["status"] = report.ExitStatus();
  return json;
}

}  // namespace

std::string JsonReport(const FolderReport& report, const FolderPlan& plan) {
  return Line(Folder(report, plan));
}

// The copies of a file as found, as the report names them.
std::string BackupsText(const std::vector<std::string>& backups) {
  // Joins the names with " and ", so that a file kept together with its journal reads as one
  // phrase. An empty list gives an empty string.
  std::string text;
  for (const std::string& backup : backups) {
    if (!text.empty()) text += " and ";
    text += backup;
  }
  return text;
}

// What became of a file that was not repaired.
std::string FileFate(const DatabaseRepair& db) {
  // Says "as it was" only of a file that is not marked as changed. The repair test looks for those
  // words and expects them to be absent when the file may have changed, so the other wording must
  // not use them. Neither phrase ends in punctuation, since callers put it into a longer sentence.
  if (!db.changed) return "the file is as it was";
  return "the file may have changed: the file as found is kept in " +
         BackupsText(db.backups);
}

// Tells for each database what became of the repair, then lists its mends, then gives the usual
// report of the folder. An unreadable folder gets the one line of TextReport and no account of
// mends.
std::string TextRepair(const FolderRepair& repair) {
  if (!repair.folder_readable) return TextReport(repair.after, FolderPlan{});
  using Outcome = DatabaseRepair::Outcome;
  std::string text;
  // Each repair is paired with the report made after it, because whether a rollback is still
  // outstanding can be seen only from the journal found then.
  const std::pair<const DatabaseRepair*, const DatabaseReport*> databases[] = {
      {&repair.main, &repair.after.main},
      {&repair.arbitrage, &repair.after.arbitrage}};
  for (const auto& [db, after] : databases) {
    // A disk that stays full refuses the rollback too: SQLite then leaves
    // it to the next open of the file.
    const bool rollback_left = after->journal == LeftoverJournal::kUnfinished;
    const std::string rolled_back =
        rollback_left ? " is rolled back by the next open of the file, from "
                        "the journal beside it"
                      : " was rolled back";
    text += db->file + ": ";
    // What `detail` holds depends on the outcome: the command to run, the reason the file could
    // not be taken, the findings that remain, or what the database refused. The sentences around
    // it are made to fit, so a new outcome needs its own.
    switch (db->outcome) {
      case Outcome::kNotThere:
        text += "not there\n";
        break;
      case Outcome::kNothingToMend:
        text += "nothing to mend\n";
        break;
      case Outcome::kRunInstead:
        text += "not mended: its upgrade is due and no run of it was "
                "begun: run `" + db->detail + "`, which does it\n";
        break;
      case Outcome::kCannotBeTaken:
        text += "not repaired: " + db->detail + "; " + FileFate(*db) + "\n";
        break;
      case Outcome::kRepaired:
        text += "repaired; the file as it was is in " +
                BackupsText(db->backups) + "\n";
        break;
      case Outcome::kRolledBack:
        text += "not repaired: after these mends the check still finds: " +
                db->detail + "; all that they changed" + rolled_back +
                ", and " + FileFate(*db) + "\n";
        break;
      case Outcome::kRefused:
        text += "not repaired: the database refused " + db->detail +
                "; the repair stopped there, what it had begun" +
                rolled_back + ", and " + FileFate(*db) + "\n";
        break;
    }
    // This concerns a journal found when the repair opened the file, whereas `rollback_left` above
    // is about one still lying there afterwards. It is told apart from the outcome, since it can
    // accompany a repair that went well as much as one that did not.
    if (db->journal_rolled_back) {
      text += "  the journal of a program that did not end was rolled back "
              "when the file was opened, as any open does; the file and that "
              "journal as found are in " + BackupsText(db->backups) + "\n";
    }
    // The mends are listed for a repair that was undone as well, and the line for that outcome
    // refers to them as "these mends". "Done" thus means the database accepted the mend, not that
    // it is still in the file.
    for (const Mend& mend : db->mends) {
      text += "  " + mend.description +
              (mend.done ? "\n" : " (refused by the database)\n");
    }
  }
  return text + "after the repair:\n" + TextReport(repair.after, FolderPlan{});
}

// Gives the same facts as TextRepair as one JSON object, with an array entry for each database,
// main first. The fate of the file is left to the reader to take from "changed" and "backups".
std::string JsonRepair(const FolderRepair& repair) {
  // Indexed by the value of Outcome. The order differs from that of the cases in TextRepair, so it
  // must be taken from the enum and not from there.
  static const char* const kOutcomes[] = {
      "not_there",  "nothing_to_mend", "run_instead", "repaired",
      "rolled_back", "cannot_be_taken", "refused"};
  // Indexed by the value of the mend's kind; a name put in the wrong place would label a mend as
  // another without any error.
  static const char* const kKinds[] = {
      "create_table", "add_column",  "delete_copy", "move_column",
      "store_version", "finish_run", "insert_row",  "rename",
      "delete_rows",  "reorder_column"};
  Json databases = Json::array();
  for (const DatabaseRepair* db : {&repair.main, &repair.arbitrage}) {
    databases.push_back(
        {{"file", Text(db->file)},
         {"outcome", kOutcomes[static_cast<int>(db->outcome)]},
         {"detail", Text(db->detail)},
         {"changed", db->changed},
         {"journal_rolled_back", db->journal_rolled_back},
         {"backups", Array(db->backups, Text)},
         {"mends", Array(db->mends, [](const Mend& mend) {
            return Json{{"kind", kKinds[static_cast<int>(mend.kind)]},
                        {"description", Text(mend.description)},
                        {"done", mend.done}};
          })}});
  }
  // Two statuses can appear and may differ: the one inside "after" judges the folder as it now
  // stands, while this outer one is that of the repair and is what Main returns. A refused repair
  // gives 2 here.
  return Line({{"folder", Text(repair.folder)},
               {"repair", databases},
               {"after", Folder(repair.after, FolderPlan{})},
               {"status", repair.ExitStatus()}});
}

// Printed to the output for --help and behind the error message for a wrong command line. The exit
// statuses at its end describe what ExitStatus returns, so the two have to change together.
constexpr char kUsage[] =
    "usage: dbupgrade-check [--json] [--repair] [--] [FOLDER]\n"
    "       dbupgrade-check --help | --version\n"
    "Checks the databases of the trading client's folder FOLDER (by default\n"
    "the working directory) against what dbupgrade brings them to, plans a\n"
    "run of dbupgrade there and says which run to make, without writing.\n"
    "  --json    the same as JSON\n"
    "  --repair  mend what interrupted or repeated runs left, after a copy\n"
    "            of each database as found is on the disk beside it\n"
    "  --        the next argument is the folder, even if it begins with -\n"
    "Exit status: 0 all there, 1 something missing or to mend, 2 a database\n"
    "cannot be read or is in use, or the repair was refused.\n";

// Options may stand before or after the folder. --help and --version take effect as soon as they
// are reached, so "--bogus --help" prints the usage and returns 0, as an unknown option is
// reported only after the loop.
int Main(int argc, char** argv) {
  bool json = false;
  bool repair = false;
  bool options_ended = false;
  std::vector<std::string> folders;
  std::string unknown;
  for (const std::string& argument : platform::ProgramArguments(argc, argv)) {
    // The empty argument is tested before its first character is read. It counts as a folder, as
    // does a lone "-", and after "--" so does an argument such as "--json".
    if (options_ended || argument.empty() || argument[0] != '-' ||
        argument == "-") {
      folders.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      platform::WriteConsoleText(kUsage, platform::Stream::kOutput);
      return 0;
    } else if (argument == "--version") {
      platform::WriteConsoleText(
          std::string("dbupgrade-check ") + DBUPGRADE_VERSION + "\n",
          platform::Stream::kOutput);
      return 0;
    } else if (argument == "--json") {
      json = true;
    } else if (argument == "--repair") {
      repair = true;
    } else if (unknown.empty()) {
      // Keeps the first unknown option, which is the one the message names.
      unknown = argument;
    }
  }
  // Wrong arguments are answered in plain text on the error stream even when --json was given, and
  // before the folder is touched.
  if (!unknown.empty() || folders.size() > 1) {
    platform::WriteConsoleText(
        "dbupgrade-check: " +
            (!unknown.empty() ? "unknown option " + ValidUtf8(unknown)
                              : std::string("more than one folder")) +
            "\n" + kUsage,
        platform::Stream::kError);
    return 2;
  }
  const std::string folder = folders.empty() ? "." : folders[0];
  std::string not_understood;
  // Without the expectations there is nothing to compare a folder with, so failure ends the
  // program with 2 before any database is opened. The JSON form goes to the output so that its
  // reader still gets an object.
  const std::optional<Expectations> expected =
      DeriveExpectations(&not_understood);
  if (!expected.has_value()) {
    const std::string message = ReadableText(not_understood);
    platform::WriteConsoleText(
        json ? Line({{"folder", Text(folder)},
                     {"not_understood", Text(message)},
                     {"status", 2}})
             : "dbupgrade-check: cannot tell what this statement of its own "
               "does, " + message + "\n",
        json ? platform::Stream::kOutput : platform::Stream::kError);
    return 2;
  }
  if (repair) {
    // The repair brings its own report of the folder afterwards, so no separate check or plan is
    // made on this path.
    const FolderRepair repaired = RepairFolder(folder, *expected);
    platform::WriteConsoleText(
        json ? JsonRepair(repaired) : TextRepair(repaired),
        json || repaired.folder_readable ? platform::Stream::kOutput
                                         : platform::Stream::kError);
    return repaired.ExitStatus();
  }
  // The plan is made from the report, so the check has to come first.
  const FolderReport report = CheckClientFolder(folder, *expected);
  const FolderPlan plan = PlanRun(folder, *expected, report);
  const std::string text =
      json ? JsonReport(report, plan) : TextReport(report, plan);
  // JSON is an answer even about an unreadable folder and stays on the output; the text for that
  // case is an error message and goes to the error stream.
  const bool report_written = json || report.folder_readable;
  platform::WriteConsoleText(text, report_written ? platform::Stream::kOutput
                                                  : platform::Stream::kError);
  // The status comes from what the check found; neither the plan nor the advice alters it.
  return report.ExitStatus();
}

}  // namespace dbupgrade::check
