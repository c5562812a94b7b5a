/*
 * Turns a finished check of a client folder into the text of its answer: a block for each
 * database, then the advice's own details, then a one-line summary. Nothing here opens a database.
 * The helpers read the report and the plan and append lines to one string, so the order of the
 * calls is the order on the page. Two choices run through them: the state of the file, which
 * decides how much of a block can be written, and the level of detail, which either groups
 * findings of a kind in one line or gives each its own.
 */
#include "check/answer/details.h"

#include <algorithm>
#include <map>
#include <vector>

#include "check/advice/advice_states.h"
#include "check/answer/lines.h"
#include "check/findings/counted.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/copies_beside.h"
#include "check/inspect/readable_text.h"

namespace dbupgrade::check {
namespace {

// Folds neighbouring step numbers into ranges and ends with their count: 93, 94, 95, 97 becomes
// "93-95, 97" followed by the count of 4 steps. Only numbers that follow each other by exactly one
// in the vector are joined, so the steps must come in ascending order to fold well; a gap or a
// repeated number starts a new entry.
std::string Steps(const std::vector<std::int32_t>& steps) {
  if (steps.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t end = i;
    while (end + 1 < steps.size() && steps[end + 1] == steps[end] + 1) ++end;
    // A separator is due once something is written. The text is a better test than the index,
    // since i jumps over whole ranges.
    if (!text.empty()) text += ", ";
    text += std::to_string(steps[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(steps[end]);
    }
    // end is the last step already written, so the next range starts one past it. With 93, 94, 95,
    // 97 the loop runs with i at 0 and then at 3.
    i = end + 1;
  }
  return text + " (" + Counted(steps.size(), "step", "steps") + ")";
}

// A null pointer means there is nothing to say, and the caller tests for it before building a
// string from the note. The switch names each state without a default, and the return after it
// serves only a value outside those cases.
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
  return nullptr;
}

std::string VersionText(const std::optional<std::int32_t>& version) {
  return version ? std::to_string(*version) : std::string("none");
}

// Without a stored version the line names the version a run would start at instead, so the reader
// can see why the steps listed below it begin where they do. The product version is left out when
// there is none, while the target always closes the line.
std::string DescribeVersion(const DatabaseReport& db) {
  std::string text =
      db.stored_version ? "version " + std::to_string(*db.stored_version)
                        : "no readable version (a run starts at " +
                              std::to_string(db.starting_version) + ")";
  if (db.product_version) {
    text += ", product version " + ReadableText(*db.product_version);
  }
  return text + "; target " + std::to_string(db.target_version());
}

// What a run would do to the stored version.
std::string WhatBecomesOfTheVersion(const DatabasePlan& plan) {
  // The order of the cases matters. A version that is not stored at all comes first; then a store
  // that went through yet left another version behind, because the table has no row to take it;
  // and only then a store that took effect, where lowering is told apart from the plain case. With
  // the lowering test first, a plan could be said to lower a version it never writes.
  const std::string target = std::to_string(plan.target_version);
  if (!plan.version_stored) {
    return "not store version " + target + ": the stored version stays " +
           VersionText(plan.version_after) +
           ", so every later run sends the same steps again";
  }
  if (plan.version_after != plan.target_version) {
    return "store version " + target +
           " in no row: the version table holds none, so the next run starts "
           "from the beginning again";
  }
  if (plan.LowersVersion()) {
    return "lower the stored version " + VersionText(plan.version_before) +
           " to " + target + ", as every run does";
  }
  return "store version " + target;
}

// The findings of one kind, grouped in one line or each in its own.
std::vector<std::string> KindLines(const FindingKind& kind,
                                   const DatabaseReport& report,
                                   Detail detail) {
  // An empty grouped line means the kind has no findings. It must become an empty list, not a list
  // of one empty line, because the callers put an indent or the word "leave" before each line they
  // get.
  if (detail == Detail::kGrouped) {
    std::string line = GroupedLine(kind, report);
    if (line.empty()) return {};
    return {std::move(line)};
  }
  std::vector<std::string> lines;
  for (Finding& finding : kind.find(report)) {
    lines.push_back(std::move(finding.line));
  }
  return lines;
}

// What the run is refused and what it inserts again.
void AppendRunLines(const DatabasePlan& plan, Detail detail,
                    std::vector<std::string>* lines) {
  // The rows a run would insert again carry only their place among the expected effects. The
  // expectations of the state after the run turn that place into a step number, in both forms of
  // the answer.
  const ExpectedState& expected = plan.after.expected();
  if (detail == Detail::kGrouped) {
    std::vector<FindingPlace> refused;
    // A refusal without a step is one on the version table, which belongs to no step. Both forms
    // make that distinction, the grouped one in the name of the place and the other in the
    // sentence itself.
    for (const Refusal& refusal : plan.refused) {
      refused.push_back({refusal.step ? "step " + std::to_string(*refusal.step)
                                      : std::string("the version table"),
                         refusal.step});
    }
    if (!refused.empty()) {
      lines->push_back(GroupedText("be refused statements", refused));
    }
  } else {
    for (const Refusal& refusal : plan.refused) {
      lines->push_back((refusal.step ? "be refused at step " +
                                           std::to_string(*refusal.step)
                                     : std::string("be refused on the version "
                                                   "table")) +
                       ": " + ReadableText(refusal.statement));
    }
  }
  if (plan.stops_at_step) {
    lines->push_back("stop at step " + std::to_string(*plan.stops_at_step) +
                     ", at a transaction the database can neither commit nor "
                     "roll back");
  }
  if (detail == Detail::kGrouped) {
    std::vector<FindingPlace> again;
    for (const WouldDuplicate& duplicate : plan.would_duplicate) {
      again.push_back(
          {RowPlace(duplicate.row), expected.StepAt(duplicate.row.at)});
    }
    if (!again.empty()) lines->push_back(GroupedText("insert rows again", again));
  } else {
    for (const WouldDuplicate& duplicate : plan.would_duplicate) {
      lines->push_back("insert again row " + DescribeRow(duplicate.row) +
                       StepOf(expected.StepAt(duplicate.row.at)) + ": held " +
                       std::to_string(duplicate.copies_after) +
                       " times afterwards");
    }
  }
}

// What a run would do, under the database's own findings.
void AppendPlanText(const DatabasePlan& plan, const std::string& run,
                    Detail detail, std::string* out) {
  // A run that cannot open the database changes nothing in it, so none of the plan's other fields
  // are worth a line and the text ends here.
  if (!plan.runs) {
    AddLine(out, "  " + run + " would leave it alone: the database component "
                 "cannot open it");
    return;
  }
  AddLine(out, "  " + run + " would:");
  // The findings further down come from the database as the run would leave it. When that state
  // cannot be read they would say nothing reliable, so the reason is given in their place.
  if (const Status read = plan.ReadAfter(); !read.ok()) {
    AddLine(out, "    leave it unreadable: " + ReadableText(read.why()));
    return;
  }
  std::vector<std::string> lines;
  AppendRunLines(plan, detail, &lines);
  // Rows held more than once after the run include those the run itself inserts again, which
  // already have their lines. With 5 held twice afterwards and 2 inserted again, 3 are reported as
  // left as they are. The comparison also guards the subtraction: the sizes are unsigned, and a
  // smaller first number would wrap to a huge count.
  const std::size_t held_twice = plan.after.duplicated_rows.size();
  if (held_twice > plan.would_duplicate.size()) {
    lines.push_back("leave the " +
                    std::to_string(held_twice - plan.would_duplicate.size()) +
                    " rows that are held more than once now as they are");
  }
  // What the run leaves missing or clashing; every row lists the clashes
  // first, the grouped lines in the order of the kinds.
  std::vector<const FindingKind*> left;
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket == Bucket::kMissing) left.push_back(&kind);
  }
  // The loop above takes only the kinds in the missing bucket, so the clashes are added by hand,
  // at the end or at the front according to the detail.
  const FindingKind* clashes = &KindOf(FindingKindId::kPositionClashes);
  left.insert(detail == Detail::kGrouped ? left.end() : left.begin(), clashes);
  for (const FindingKind* kind : left) {
    for (const std::string& line : KindLines(*kind, plan.after, detail)) {
      lines.push_back("leave " + line);
    }
  }
  lines.push_back(WhatBecomesOfTheVersion(plan));
  if (plan.Clean()) {
    lines.push_back("and leave nothing missing, held twice or clashing");
  }
  for (const std::string& line : lines) AddLine(out, "    " + line);
}

// The copies under a repair's or a salvage's unfinished names beside a
// database, whatever its state.  While another program writes the
// database, that program may be a repair or a salvage writing one of them.
void AppendLeftoverCopiesText(const DatabaseReport& db, std::string* text) {
  // The state of the database is asked before the copy is judged whole or unfinished: while a
  // writer is at work the copy may still be growing, and a verdict on it could be wrong a moment
  // later. Of the other two cases, only the unfinished copy is announced as one the repair
  // removes; a whole one is kept.
  for (const LeftoverCopy& copy : db.leftover_copies) {
    const std::string copy_text =
        copy.path + " (" + std::to_string(copy.bytes) + " bytes)";
    const std::string maker = NameOf(copy.maker);
    if (db.state == FileState::kInUse) {
      AddLine(text, "  copy under a " + maker + "'s unfinished name: " +
                        copy_text + "; the program writing the database may "
                        "be a " + maker + " making it: check again once that "
                        "program has ended");
    } else if (copy.whole) {
      AddLine(text, "  whole copy left under its unfinished name by a " +
                        maker + ": " + copy_text +
                        "; kept: after a power cut on Windows it may be the "
                        "only copy of the file as that " + maker +
                        " found it");
    } else {
      AddLine(text, "  unfinished copy left by a " + maker +
                        " that was stopped: " + copy_text +
                        "; dbupgrade-check --repair removes it");
    }
  }
  // A failed search is reported beside whatever it did find. Without this line, an empty list
  // would read as if no copies were there.
  if (!db.leftover_copies_looked_for.ok()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_looked_for.why());
  }
}

// What SQLite's quick check found in a damaged database: the tables it
// touches and its first problems, as many as fit the grouped answer.
void AppendDamageText(const DatabaseReport& db, Detail detail,
                      std::string* out) {
  constexpr std::size_t kGroupedProblems = 3;
  const integrity::Damage& damage = db.damage;
  const std::string tables = TablesTouched(damage);
  AddLine(out, std::string(db.file()) + ": damaged" +
                   (tables.empty() ? "" : " in " + tables) +
                   ": SQLite finds:");
  // Grouped, at most three problems are shown: of 5, the first 3 and then "and 2 more". In the
  // full form all are shown, so the line with the remainder never appears there.
  const std::size_t shown =
      detail == Detail::kGrouped
          ? std::min(kGroupedProblems, damage.problems.size())
          : damage.problems.size();
  for (std::size_t i = 0; i < shown; ++i) {
    AddLine(out, "  " + ReadableText(damage.problems[i]));
  }
  if (shown < damage.problems.size()) {
    AddLine(out, "  and " + std::to_string(damage.problems.size() - shown) +
                     " more (--verbose lists them)");
  }
}

// A damaged database's tables as a sound copy holds them, against what the
// damaged file still reads of them.
std::string RowsAgainstTheDamaged(const CopyBeside& copy,
                                  const DatabaseReport& db) {
  std::string text;
  for (const TableRows& table : copy.rows) {
    const auto readable =
        std::find_if(db.rows_readable.begin(), db.rows_readable.end(),
                     [&](const TableRows& rows) {
                       return rows.table == table.table;
                     });
    // Two cases end as "cannot count them": a table the damaged file does not list at all, and one
    // listed without a count. A count of 0 is different and is printed as a number.
    const std::optional<std::int64_t> now =
        readable != db.rows_readable.end() ? readable->rows : std::nullopt;
    text += (text.empty() ? "" : ", ") + ReadableText(table.table) + " " +
            (table.rows ? std::to_string(*table.rows) : "?") + " rows (" +
            (now ? "the damaged file reads " + std::to_string(*now)
                 : std::string("the damaged file cannot count them")) +
            ")";
  }
  return text;
}

// Each copy of the database lying beside it, the newest first; beside a
// damaged one, whether it is sound and what putting it back would bring
// back and lose.
void AppendCopiesText(const DatabaseReport& db, std::string* out) {
  // Whether a copy is sound has three answers, yes, no and not known, which is why it is compared
  // with true and false explicitly. When it is not known, the line ends after the path, version,
  // time and size, and promises nothing about putting the copy back.
  for (const CopyBeside& copy : db.copies) {
    std::string line = "  copy beside it: " + copy.path + " (version " +
                       (copy.stored_version
                            ? std::to_string(*copy.stored_version)
                            : std::string("unknown")) +
                       ", written " + LocalTimeText(copy.written_seconds) +
                       ", " + std::to_string(copy.bytes) + " bytes)";
    if (copy.sound == false) line += ": damaged too";
    // Rows are set against the damaged file only if the copy has the same pages or the damage
    // still names tables. Otherwise the text falls through to the weaker promise below, that the
    // copy brings back just the rows it holds.
    if (copy.sound == true && (copy.same_pages || !db.damage.tables.empty())) {
      line += ": sound; put back, it brings back " +
              (copy.rows.empty() ? std::string("the file")
                                 : RowsAgainstTheDamaged(copy, db)) +
              " as it stood then, and loses whatever was written to " +
              db.file() + " since (last written " +
              LocalTimeText(db.written_seconds) + ")";
    } else if (copy.sound == true) {
      // The damaged file's schema is lost, and the copy is not the file
      // as it was: nothing tells that it ever was this file.
      line += std::string(": sound, but not ") + db.file() +
              " as it was, copied byte for byte (a vacuumed or dumped copy, "
              "or another database of the client's); put back, it brings "
              "back only the " +
              (copy.rows_in_all ? std::to_string(*copy.rows_in_all) + " "
                                : std::string()) +
              "rows it holds, and loses every other row of " + db.file();
    }
    AddLine(out, line);
  }
}

void AppendDatabaseText(const DatabaseReport& db, const DatabasePlan* plan,
                        const std::string& run, Detail detail,
                        std::string* out) {
  const std::string file = db.file();
  switch (db.state) {
    case FileState::kMissing:
      AddLine(out, file + ": not there");
      break;
    case FileState::kUnreadable:
      AddLine(out, file + ": cannot be read: " + ReadableText(db.problem.why()));
      if (db.foreign_journal) {
        AddLine(out, "  " + file + "-journal beside it does not belong to "
                     "it: without it, the file reads as a sound database");
      }
      break;
    case FileState::kInUse:
      AddLine(out, file + ": in use: " + db.problem.why());
      break;
    case FileState::kDamaged:
      AppendDamageText(db, detail, out);
      break;
    case FileState::kReadable:
      AddLine(out, file + ": " + DescribeVersion(db));
      break;
  }
  // Copies are listed before the return for files that were not read, since a damaged or missing
  // database is where they matter most. What follows the return, from the journal to the plan, is
  // written for a readable database only.
  AppendLeftoverCopiesText(db, out);
  AppendCopiesText(db, out);
  if (db.state != FileState::kReadable) return;
  if (const char* note = JournalNote(db.journal)) {
    AddLine(out, "  " + std::string(note));
  }
  if (db.log_bytes.has_value()) {
    AddLine(out, "  read together with its write-ahead log " + file +
                     "-wal (" + std::to_string(*db.log_bytes) + " bytes)");
  }
  AddLine(out, "  steps a run of dbupgrade would take: " +
                   Steps(db.pending_steps));
  for (const FindingKind& kind : FindingKinds()) {
    for (const std::string& line : KindLines(kind, db, detail)) {
      AddLine(out, "  " + line);
    }
  }
  if (plan != nullptr) AppendPlanText(*plan, run, detail, out);
}

// Where a database stands against its target, when its findings do not
// say it: the steps due, or a stored version that is not the target.
std::string VersionPart(const DatabaseReport& db) {
  // At most one reason is given, and steps due win over a differing version, since taking them is
  // what would bring the version forward. An absent stored version compares unequal to any target,
  // so it is reported as "none" and not passed over.
  if (db.state != FileState::kReadable) return "";
  if (!db.pending_steps.empty()) {
    return std::string(db.file()) + ": " +
           Counted(db.pending_steps.size(), "step", "steps") + " to take";
  }
  if (db.stored_version != db.target_version()) {
    return std::string(db.file()) + ": version " +
           (db.stored_version ? std::to_string(*db.stored_version)
                              : std::string("none")) +
           ", where the target is " + std::to_string(db.target_version());
  }
  return "";
}

// One line for the folder: what keeps it from the target, each count said
// once and as the repair counts it, none that is 0.
std::string Summary(const FolderReport& report) {
  // Each state is sought in all databases before the next one is tried, so the order of the loops
  // ranks the obstacles: in use, then damaged, then unreadable or missing. A second database in
  // use is therefore named even when the first is damaged. A missing database counts only if it is
  // required.
  for (const DatabaseReport& db : report.databases) {
    if (db.state == FileState::kInUse) {
      return "summary: another program is writing " + std::string(db.file()) +
             ": it was not read, and nothing was planned";
    }
  }
  for (const DatabaseReport& db : report.databases) {
    if (db.state == FileState::kDamaged) {
      return "summary: " + std::string(db.file()) +
             " is damaged: nothing more of it was read, and nothing was "
             "planned";
    }
  }
  for (const DatabaseReport& db : report.databases) {
    if (db.state == FileState::kUnreadable ||
        (db.database->row->required && db.state == FileState::kMissing)) {
      return "summary: " + std::string(db.file()) +
             (db.state == FileState::kMissing ? " is not there"
                                              : " cannot be read") +
             ": nothing was planned";
    }
  }
  const int status = ExitStatus(report);
  if (status == 0) {
    return "summary: everything the target version expects is there";
  }
  std::vector<std::string> parts;
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket == Bucket::kNote) continue;
    // Counts are summed over the databases, but each is filtered by its own steps. If one database
    // has steps due and 4 findings of a missing kind, and the other has no steps due and 2, the
    // line says 2; the first is covered by its number of steps, added after the kinds.
    std::size_t count = 0;
    for (const DatabaseReport& db : report.databases) {
      // Where steps are due, what they make and undo is still to come: the
      // steps say it.  Rows held twice and shared places are not.
      if (!db.pending_steps.empty() && kind.bucket != Bucket::kDuplicated &&
          kind.bucket != Bucket::kClashes) {
        continue;
      }
      count += CountOf(kind, db);
    }
    if (count > 0) parts.push_back(CountedText(kind, count));
  }
  for (const DatabaseReport& db : report.databases) {
    if (std::string part = VersionPart(db); !part.empty()) {
      parts.push_back(std::move(part));
    }
  }
  std::string text = status == 2 ? "summary: a database cannot be read"
                                 : "summary: not as the target version expects";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? ": " : "; ") + parts[i];
  }
  return text;
}

// Names the command with its arguments in order, so a plan with the single argument 120 reads "a
// run of dbupgrade 120". It must be given the same plan whose effects are printed under it.
std::string RunName(const FolderPlan& plan) {
  std::string run = "a run of dbupgrade";
  for (const std::string& argument : plan.arguments) run += " " + argument;
  return run;
}

}  // namespace

// The advised plan, when there is one, replaces the plain plan for both the run's name and its
// effects, so the two cannot disagree. The advice's own details still receive the plain plan.
std::string Details(const FolderReport& report, const FolderPlan& plan,
                    const FolderAdvice& advice, Detail detail,
                    const FolderPlan* advised_plan) {
  std::string text;
  // The plan shown is the advised command's: a run from the suggested
  // version, or the repair, which the advice shows itself.
  const FolderPlan& shown = advised_plan != nullptr ? *advised_plan : plan;
  const AdviceState& state = StateOf(advice.advice);
  const std::string run = RunName(shown);
  for (std::size_t i = 0; i < report.databases.size(); ++i) {
    const DatabaseReport& db = report.databases[i];
    // A null plan leaves out the part on what a run would do, for advice whose state does not show
    // the run. Plans are asked for by the database's index as well as its report, so i must count
    // along the report's own list.
    AppendDatabaseText(db, state.shows_the_run ? shown.ToShow(db, i) : nullptr,
                       run, detail, &text);
  }
  AddLines(&text, state.details({report, plan, advice}, detail));
  AddLine(&text, Summary(report));
  return text;
}

}  // namespace dbupgrade::check
