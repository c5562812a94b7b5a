/*
 * Puts the results of a check or a repair into plain text for a terminal. TextReport writes a
 * short verdict for both databases, the reason and the next command, then the details; TextRepair
 * writes what became of each database, then the same details taken after the repair. Both build
 * one string, to which helpers either append whole lines or supply phrases that a caller joins
 * into a sentence, so a phrase's leading blank, verb form and closing comma must fit the words
 * around it. The main database comes before the arbitrage one throughout. Nothing here opens a
 * database or chooses the advice: wording and order are settled from the reports, plans and advice
 * passed in.
 */
#include "check/text_report.h"

#include <algorithm>
#include <map>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/findings.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/write_rights.h"
#include "platform/platform.h"
#include "maindb/main_catalogue.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// Appends one line of the answer and its end.  Every line passes through
// here, so that a control character in text from a database or a file name
// shows escaped instead of ending the line or commanding the terminal.
void AddLine(std::string* text, std::string_view line) {
  *text += WithControlsEscaped(line);
  *text += '\n';
}

// Folds neighbouring steps that rise by one into ranges and puts the total after them: {3, 4, 5,
// 9} gives "3-5, 9 (4 steps)". Only neighbours are compared, so the list is expected in ascending
// order; a repeated or out-of-order step starts a new entry instead of joining a range.
std::string Steps(const std::vector<std::int32_t>& steps) {
  if (steps.empty()) return "none";
  std::string text;
  // The loop head has no increment: each pass handles a whole range and moves i past its end at
  // the bottom.
  for (std::size_t i = 0; i < steps.size();) {
    // end is the index of the last step in the current range. The bound is tested before steps[end
    // + 1] is read, so the last element is never passed.
    std::size_t end = i;
    while (end + 1 < steps.size() && steps[end + 1] == steps[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(steps[i]);
    // A range of one step has end equal to i and shows as a bare number, without a dash.
    if (end > i) {
      text += '-';
      text += std::to_string(steps[end]);
    }
    i = end + 1;
  }
  // The total counts the steps, not the ranges printed before it.
  text += " (";
  text += std::to_string(steps.size());
  text += " steps)";
  return text;
}

// Gives the sentence for a journal found beside a database, or null when there is none to mention.
// Callers must test for null before they make a std::string of it, since building one from a null
// pointer is undefined.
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
  // Reached only by a value outside the three cases. Without a default in the switch, a compiler
  // can warn when a new enumerator is left out of it.
  return nullptr;
}

// Builds the rest of a readable database's headline. A stored version 12 with target 15 gives
// "version 12; target 15"; without a stored version and with a starting version of 1 it gives "no
// readable version (a run starts at 1); target 15".
std::string DescribeVersion(const DatabaseReport& db) {
  std::string text =
      db.stored_version ? "version " + std::to_string(*db.stored_version)
                        : "no readable version (a run starts at " +
                              std::to_string(db.starting_version) + ")";
  // The product version is text, not a number, so it goes through ReadableText first; when absent
  // it leaves no gap in the line.
  if (db.product_version) {
    text += ", product version " + ReadableText(*db.product_version);
  }
  return text + "; target " + std::to_string(db.target_version);
}

// Tests whether a version is present, not its value: a stored 0 prints as "0", and only an absent
// version prints as "none".
std::string VersionText(const std::optional<std::int32_t>& version) {
  return version ? std::to_string(*version) : std::string("none");
}

// What a run would do to the stored version.
std::string WhatBecomesOfTheVersion(const DatabasePlan& plan) {
  const std::string target = std::to_string(plan.target_version);
  // Must come first: when the version is not stored, version_after is merely what was there
  // before, and the comparison with the target below would tell the wrong story.
  if (!plan.version_stored) {
    return "not store version " + target + ": the stored version stays " +
           VersionText(plan.version_after) +
           ", so every later run sends the same steps again";
  }
  // Here the version was sent, yet what can be read afterwards is not the target; the sentence
  // puts this down to a table without a row to take it.
  if (plan.version_after != plan.target_version) {
    return "store version " + target +
           " in no row: the version table holds none, so the next run starts "
           "from the beginning again";
  }
  // By now version_after equals the target, so the only thing left to tell apart is the direction.
  // With 20 stored and target 15 the line reads "lower the stored version 20 to 15, as every run
  // does".
  if (plan.LowersVersion()) {
    return "lower the stored version " + VersionText(plan.version_before) +
           " to " + target + ", as every run does";
  }
  return "store version " + target;
}

// What a run would do, grouped as the findings are.
void AppendGroupedPlanText(const DatabasePlan& plan, std::string* out) {
  // Each line from here on continues "... would:", so each starts with a bare verb such as "be
  // refused", "stop" or "leave". GroupedText gets the verb phrase and the places it applies to,
  // each with its step where it has one.
  std::vector<FindingPlace> refused;
  for (const Refusal& refusal : plan.refused) {
    // A refusal without a step number is one of the statements on the version table, and is named
    // so in place of a step.
    refused.push_back({refusal.step ? "step " + std::to_string(*refusal.step)
                                    : std::string("the version table"),
                       refusal.step});
  }
  if (!refused.empty()) {
    AddLine(out, "    " + GroupedText("be refused statements", refused));
  }
  if (plan.stops_at_step) {
    AddLine(out, "    stop at step " + std::to_string(*plan.stops_at_step) +
                     ", at a transaction the database can neither commit nor "
                     "roll back");
  }
  // WouldDuplicate rows are the ones this run would itself insert a second time; rows already held
  // twice are handled separately below.
  std::vector<FindingPlace> again;
  for (const WouldDuplicate& duplicate : plan.would_duplicate) {
    again.push_back({RowPlace(duplicate.row), duplicate.row.step});
  }
  if (!again.empty()) {
    AddLine(out, "    " + GroupedText("insert rows again", again));
  }
  // duplicated_rows counts what is held more than once after the run, including what the run
  // itself repeats. Taking those away leaves the older duplicates: 7 afterwards with 5 inserted
  // again gives "leave the 2 rows". The comparison also keeps the unsigned subtraction from
  // wrapping round.
  const std::size_t held_twice = plan.after.duplicated_rows.size();
  if (held_twice > plan.would_duplicate.size()) {
    AddLine(out, "    leave the " +
                     std::to_string(held_twice - plan.would_duplicate.size()) +
                     " rows that are held more than once now as they are");
  }
  // Only missing things and clashes are taken from the findings here. Duplicates are left out
  // because the two blocks above have already told of them, split by whether the run causes them.
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket != Bucket::kMissing && kind.bucket != Bucket::kClashes) {
      continue;
    }
    // GroupedLine gives an empty string for a kind with nothing to report, and then no line is
    // written.
    if (const std::string line = GroupedLine(kind, plan.after); !line.empty()) {
      AddLine(out, "    leave " + line);
    }
  }
  // Written for every plan that gets this far, so the list under "would:" is never empty even when
  // nothing else is wrong.
  AddLine(out, "    " + WhatBecomesOfTheVersion(plan));
  if (plan.Clean()) {
    AddLine(out, "    and leave nothing missing, held twice or clashing");
  }
}

// What a run would do, under the database's own findings.
void AppendPlanText(const DatabasePlan& plan, const std::string& run,
                    Detail detail, std::string* out) {
  // A plan that does not run has no outcome to describe, so a single line replaces the whole list.
  if (!plan.Runs()) {
    AddLine(out, "  " + run + " would leave it alone: the database component "
                 "cannot open it");
    return;
  }
  AddLine(out, "  " + run + " would:");
  // Findings from plan.after would mean nothing for a database that cannot be read afterwards, so
  // the reason is given and the list ends.
  if (plan.state == PlanState::kUnreadableAfter) {
    AddLine(out, "    leave it unreadable: " + ReadableText(plan.why));
    return;
  }
  // The grouped form is complete in itself. What follows is the same account in the same order,
  // but with a line for each refusal, row and clash.
  if (detail == Detail::kGrouped) {
    AppendGroupedPlanText(plan, out);
    return;
  }
  // Unlike the grouped form, this shows the refused statement itself, through ReadableText because
  // it is free text.
  for (const Refusal& refusal : plan.refused) {
    AddLine(out, (refusal.step ? "    be refused at step " +
                                     std::to_string(*refusal.step)
                               : std::string("    be refused on the version "
                                             "table")) +
                     ": " + ReadableText(refusal.statement));
  }
  if (plan.stops_at_step) {
    AddLine(out, "    stop at step " + std::to_string(*plan.stops_at_step) +
                     ", at a transaction the database can neither commit nor "
                     "roll back");
  }
  // copies_after is the number of copies after the run, not the number added: a row held once and
  // inserted again shows as held 2 times.
  for (const WouldDuplicate& duplicate : plan.would_duplicate) {
    AddLine(out, "    insert again row " + DescribeRow(duplicate.row) +
                     StepOf(duplicate.row.step) + ": held " +
                     std::to_string(duplicate.copies_after) +
                     " times afterwards");
  }
  // The same subtraction as in the grouped form: older duplicates are only counted, even when each
  // row is asked for, since the run does not touch them.
  const std::size_t held_twice = plan.after.duplicated_rows.size();
  if (held_twice > plan.would_duplicate.size()) {
    AddLine(out, "    leave the " +
                     std::to_string(held_twice - plan.would_duplicate.size()) +
                     " rows that are held more than once now as they are");
  }
  // Clashes are written from the plan's own list, which is why the loop below takes only the
  // missing bucket; letting it take clashes too would print them twice.
  for (const PositionClash& clash : plan.after.position_clashes) {
    AddLine(out, "    leave " + DescribeClash(clash));
  }
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket != Bucket::kMissing) continue;
    for (const std::string& line : kind.lines(plan.after)) {
      AddLine(out, "    leave " + line);
    }
  }
  AddLine(out, "    " + WhatBecomesOfTheVersion(plan));
  if (plan.Clean()) {
    AddLine(out, "    and leave nothing missing, held twice or clashing");
  }
}

// The copies under a repair's unfinished names beside a database, whatever
// its state.  While another program writes the database, that program may
// be a repair writing one of them.
void AppendLeftoverCopiesText(const DatabaseReport& db, std::string* text) {
  // This overload serves a check, where copies are only reported; the one for DatabaseRepair
  // further down tells which were removed.
  for (const LeftoverCopy& copy : db.leftover_copies) {
    const std::string copy_text =
        copy.path + " (" + std::to_string(copy.bytes) + " bytes)";
    // Has to be tested before copy.whole: a copy that is still being written may look unfinished
    // now and be whole a moment later, so neither of the other two sentences would hold.
    if (db.state == FileState::kInUse) {
      AddLine(text, "  copy under a repair's unfinished name: " + copy_text +
                        "; the program writing the database may be a repair "
                        "making it: check again once that program has ended");
    } else if (copy.whole) {
      AddLine(text,
              "  whole copy left under its unfinished name by a repair: " +
                  copy_text +
                  "; kept: after a power cut on Windows it may be the only "
                  "copy of the file as that repair found it");
    } else {
      AddLine(text, "  unfinished copy left by a repair that was stopped: " +
                        copy_text + "; dbupgrade-check --repair removes it");
    }
  }
  // Independent of the loop above: a search that failed partway can have listed some copies and
  // still have a problem to report.
  if (!db.leftover_copies_problem.empty()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_problem);
  }
}

// Writes the part of the details for one database: a headline for its state, copies lying beside
// it, and, if it is readable, its journal, log, steps, findings and plan. A null plan means that
// no plan is to be shown for it; run is the phrase that names the planned run.
void AppendDatabaseText(const DatabaseReport& db, const DatabasePlan* plan,
                        const std::string& run, Detail detail,
                        std::string* out) {
  switch (db.state) {
    case FileState::kMissing:
      AddLine(out, db.file + ": not there");
      break;
    case FileState::kUnreadable:
      AddLine(out, db.file + ": cannot be read: " + ReadableText(db.why));
      // Tells the reader that the trouble lies in the neighbouring journal and not in the file,
      // which the "cannot be read" line alone would suggest.
      if (db.foreign_journal) {
        AddLine(out, "  " + db.file + "-journal beside it does not belong to "
                     "it: without it, the file reads as a sound database");
      }
      break;
    case FileState::kInUse:
      AddLine(out, db.file + ": in use: " + db.why);
      break;
    case FileState::kReadable:
      AddLine(out, db.file + ": " + DescribeVersion(db));
      break;
  }
  // Comes before the return below because copies can lie beside a database that is missing,
  // unreadable or in use, and those are the cases where they matter most.
  AppendLeftoverCopiesText(db, out);
  // Everything after this describes contents, which only a readable database has.
  if (db.state != FileState::kReadable) return;
  if (const char* note = JournalNote(db.journal)) {
    AddLine(out, "  " + std::string(note));
  }
  // Tests for presence, not size: a write-ahead log of 0 bytes that was read still gets its line.
  if (db.log_bytes.has_value()) {
    AddLine(out, "  read together with its write-ahead log " + db.file +
                     "-wal (" + std::to_string(*db.log_bytes) + " bytes)");
  }
  AddLine(out, "  steps a run of dbupgrade would take: " +
                   Steps(db.pending_steps));
  // The order of FindingKinds sets the order of the lines in both forms. With every row asked for,
  // each kind writes as many lines as it has findings; grouped, it writes one at most.
  for (const FindingKind& kind : FindingKinds()) {
    if (detail == Detail::kEveryRow) {
      for (const std::string& line : kind.lines(db)) AddLine(out, "  " + line);
    } else if (const std::string line = GroupedLine(kind, db); !line.empty()) {
      AddLine(out, "  " + line);
    }
  }
  if (plan != nullptr) AppendPlanText(*plan, run, detail, out);
}

// A kind of mend, counted.
const char* MendKindWords(Mend::Kind kind) {
  // Plural phrases, because they are used only after a count of further mends, as in ", and 3 more
  // rows inserted".
  switch (kind) {
    case Mend::Kind::kCreateTable: return "tables made";
    case Mend::Kind::kAddColumn: return "columns added";
    case Mend::Kind::kDeleteCopy: return "later copies deleted";
    case Mend::Kind::kMoveColumn: return "columns moved";
    case Mend::Kind::kStoreVersion: return "versions stored";
    case Mend::Kind::kFinishRun: return "runs finished";
    case Mend::Kind::kInsertRow: return "rows inserted";
    case Mend::Kind::kRename: return "renames sent again";
    case Mend::Kind::kDeleteRows: return "deletions sent again";
    case Mend::Kind::kReorderColumn: return "columns put in order";
  }
  return "mends";
}

// What the repair did on the check's private view, database by database.
// Mends, made or tried, after lead: each of them, or one line for each kind, its
// words when there is one of it, how many and the first when there are
// more.  A refused mend is always named.
void AppendMendsText(const std::vector<Mend>& mends, const std::string& lead,
                     Detail detail, std::string* text) {
  // Walks the mends in the order they were made and folds only neighbours of one kind, so the
  // sequence stays visible: two added columns, an inserted row and another added column give three
  // lines, not two.
  for (std::size_t i = 0; i < mends.size();) {
    std::size_t end = i + 1;
    // Both ends of a group must be done. A refused mend therefore neither starts a group nor gets
    // swallowed by one, and keeps a line with its own description. When each row is asked for, end
    // stays at i + 1.
    if (detail == Detail::kGrouped && mends[i].done) {
      while (end < mends.size() && mends[end].done &&
             mends[end].kind == mends[i].kind) {
        ++end;
      }
    }
    std::string line = lead + mends[i].description +
                       (mends[i].done ? "" : " (refused by the database)");
    // The first mend of the group is already described in full, so it is taken off the count: a
    // group of 4 ends in ", and 3 more".
    if (end - i > 1) {
      line += ", and " + std::to_string(end - i - 1) + " more " +
              MendKindWords(mends[i].kind);
    }
    AddLine(text, line);
    i = end;
  }
}

// Writes the mends tried on one database, with the file name in front so that the two databases
// can be told apart in one list. A database that needed no repair, or whose steps are left to a
// run, adds nothing.
void AppendTriedRepairText(const TriedRepair& tried, const std::string& file,
                           Detail detail, std::string* text) {
  if (!tried.needed || tried.left_to_run) return;
  AppendMendsText(tried.outcome.mends, "    " + file + ": ", detail, text);
}
// The advised command as a person types it, for the folder as the check
// was given it; empty when there is none.
std::string CommandText(const std::string& folder, const FolderAdvice& advice) {
  const std::optional<NextCommand> next = NextCommandOf(folder, advice);
  if (!next.has_value()) return "";
  // An empty directory or "." means the command works from where the person already is; otherwise
  // the line must include the change of directory, or the arguments would be looked up in the
  // wrong place.
  if (next->working_directory.empty() || next->working_directory == ".") {
    return platform::CommandLine(next->arguments);
  }
  return platform::CommandLineIn(next->working_directory, next->arguments);
}

// Where a run stopped, as a line of the advice, when one did.
void AddStoppedRun(const FolderAdvice& advice, std::string* text) {
  // Looks at the main database first and returns after the first stopped run, so at most one line
  // is written even if runs stopped in both.
  for (const auto& [tried, database] :
       {std::pair{&advice.main, &MainDatabase()},
        std::pair{&advice.arbitrage, &ArbitrageDatabase()}}) {
    // A run that left the database untouched did not stop inside it, so it is passed over just
    // like no run at all.
    if (!tried->run.has_value() || tried->run->Untouched()) continue;
    AddLine(text, std::string("  a run of dbupgrade stopped in ") +
                      database->file + "; nothing shows it did " +
                      DescribeResumePoint(*database, tried->run->resume) +
                      " or what follows");
    return;
  }
}

// What to do about the folder.
void AppendAdviceText(const std::string& folder, const FolderAdvice& advice,
                      Detail detail, std::string* text) {
  using Advice = FolderAdvice::Advice;
  // The advice in this first group needs nothing beyond the short part of the report, which
  // already gives its reason and next step. Advice that is not listed at all ends the same way,
  // through the default.
  switch (advice.advice) {
    case Advice::kNothing:
    case Advice::kPlainRun:
    case Advice::kNotAFolder:
    case Advice::kNotAClientFolder:
    case Advice::kInUse:
    case Advice::kCannotBeRead:
      return;
    // The suggested version is read without a test, so this advice must never be given without
    // setting suggested_starting_version.
    case Advice::kStartingVersion: {
      const std::string version =
          std::to_string(*advice.suggested_starting_version);
      AddLine(text, "run instead: " + CommandText(folder, advice));
      AddStoppedRun(advice, text);
      AddLine(text, "  tried on a private copy of the folder, a run that "
                    "starts at " + version +
                    " leaves it as one uninterrupted run does (the same rows, "
                    "the same columns, the columns of each list in the same "
                    "order), and a run from any lower step does not");
      return;
    }
    case Advice::kRepair:
      AddLine(text, "finish with: " + CommandText(folder, advice));
      AddStoppedRun(advice, text);
      AddLine(text, "  no run of dbupgrade leaves the folder as one "
                    "uninterrupted run does; tried on a private copy of the "
                    "folder, the repair:");
      // Each call leaves out its own database when that one needed no mending, so the list may
      // name one file or both.
      AppendTriedRepairText(advice.main, MainDatabase().file, detail, text);
      AppendTriedRepairText(advice.arbitrage, ArbitrageDatabase().file, detail,
                            text);
      return;
    case Advice::kNothingCompletes: {
      AddLine(text, "nothing completes the folder: after finishing and "
                    "mending, the check would still find:");
      // Finds one description for each database from three sources, in order: what the tried
      // repair left, why the file cannot be read, or a version off the target. Each later source
      // is used only while left is still empty.
      for (const TriedRepair* tried : {&advice.main, &advice.arbitrage}) {
        // A database that is not there has nothing left to complete and gets no line.
        if (tried->after.state == FileState::kMissing) continue;
        std::string left = tried->outcome.Left();
        if (left.empty() && tried->after.state != FileState::kReadable) {
          left = ReadableText(tried->after.why);
        }
        if (left.empty() && !tried->after.UpToDate()) {
          left = "its version is not the target";
        }
        // Still empty means that this database is complete, and that the other one is what holds
        // the folder back.
        if (!left.empty()) AddLine(text, "  " + tried->after.file + ": " + left);
      }
      return;
    }
    default:
      return;
  }
}

// A database that is not there to read, in the summary's words.
const char* NameOfState(const DatabaseReport& db) {
  // Summary asks only about a database that is not readable; the readable case is there so that
  // the switch covers each state.
  switch (db.state) {
    case FileState::kMissing: return "not there";
    case FileState::kUnreadable: return "cannot be read";
    case FileState::kInUse: return "in use";
    case FileState::kReadable: return "readable";
  }
  return "";
}

// Adds up the findings of both databases by bucket and puts them after the verdict, for example "3
// missing, 0 duplicated, 1 position clashes". Pending steps are given for the main database alone.
std::string Summary(const FolderReport& report) {
  // Reading a bucket with operator[] creates it as zero, so a bucket without findings can be
  // printed without a test.
  std::map<Bucket, std::size_t> counts;
  for (const DatabaseReport* db : {&report.main, &report.arbitrage}) {
    for (const FindingKind& kind : FindingKinds()) {
      counts[kind.bucket] += kind.count(*db);
    }
  }
  const std::size_t undone = counts[Bucket::kNotAsOneRun];
  // Indexed by ExitStatus, so the order of these sentences must match the meaning of 0, 1 and 2,
  // and a new status needs a new sentence here before it can be returned.
  static const char* const kVerdicts[] = {
      "everything the target version expects is there",
      "something is missing, duplicated or not yet upgraded",
      "a database cannot be read"};
  const bool in_use = report.main.state == FileState::kInUse ||
                      report.arbitrage.state == FileState::kInUse;
  // Returns before the verdict is looked up: with a database in use nothing was counted, and zeros
  // would read as a good result.
  if (in_use) {
    return "summary: another program is writing a database; nothing was "
           "checked or planned";
  }
  return "summary: " + std::string(kVerdicts[report.ExitStatus()]) + ": " +
         std::to_string(counts[Bucket::kMissing]) + " missing, " +
         std::to_string(counts[Bucket::kDuplicated]) + " duplicated, " +
         std::to_string(counts[Bucket::kClashes]) + " position clashes" +
         (undone > 0 ? ", " + std::to_string(undone) +
                           " not as one run leaves them"
                     : std::string()) +
         (report.main.state == FileState::kReadable
              ? "; main database pending steps: " +
                    std::to_string(report.main.pending_steps.size())
              : "; main database " + std::string(NameOfState(report.main)));
}

// Names the run as a phrase for the start of a sentence. The arguments are joined with plain
// blanks and no quoting, as this is for reading; the command to type comes from CommandText.
std::string RunName(const FolderPlan& plan) {
  std::string run = "a run of dbupgrade";
  for (const std::string& argument : plan.arguments) run += " " + argument;
  return run;
}

// The copies of a file as found, as the report names them.
std::string BackupsText(const std::vector<std::string>& backups) {
  std::string text;
  for (const std::string& backup : backups) {
    if (!text.empty()) text += " and ";
    text += backup;
  }
  return text;
}

// What became of a file that was not repaired.
std::string FileFate(const DatabaseRepair& db) {
  // A possible change decides first, because then the backups are what the reader needs. Each
  // result is a clause beginning "the file", ready to follow "; " or " and ".
  if (db.changed) {
    return "the file may have changed: the file as found is kept in " +
           BackupsText(db.backups);
  }
  // Unchanged and without backups is the plain case. A backup of an unchanged file is only a
  // leftover, and the sentence below says where it lies.
  if (db.backups.empty()) return "the file is as it was";
  return "the file is as it was, and a copy of it that could not be removed "
         "lies in " + BackupsText(db.backups);
}

// How many findings of each kind of the buckets a database holds, after a
// verdict.
std::string CountsText(const DatabaseReport& db,
                       const std::vector<Bucket>& buckets) {
  // Stays empty when nothing is found, so the verdict before it ends cleanly. Otherwise the first
  // count brings ": " and later ones ", ", giving for example ": 2 first label, 5 second label".
  std::string text;
  for (const FindingKind& kind : FindingKinds()) {
    if (std::find(buckets.begin(), buckets.end(), kind.bucket) ==
        buckets.end()) {
      continue;
    }
    const std::size_t count = kind.count(db);
    if (count == 0) continue;
    text += text.empty() ? ": " : ", ";
    text += std::to_string(count) + " " + kind.label;
  }
  return text;
}

// Picks the description by file name; a name other than the arbitrage database's counts as the
// main database.
const DatabaseDescription& DescriptionOf(const DatabaseReport& db) {
  return db.file == ArbitrageDatabase().file ? ArbitrageDatabase()
                                             : MainDatabase();
}

// Where a stopped run stopped, after "stopped in it": the first statement
// that nothing shows it sent.
std::string StopText(const DatabaseReport& db, const StoppedRun& run) {
  const StopPoint point = StopPointOf(DescriptionOf(db), run.resume);
  switch (point.at) {
    case StopPoint::At::kVersionTable:
      return " before it made its version table";
    case StopPoint::At::kVersionRow:
      return " before it inserted its version row";
    case StopPoint::At::kVersion:
      return " before it stored its version";
    // Leaves the switch so that the sentence below, which alone uses step, entry and of, is
    // written: step 12 with entry 3 of 8 gives " before step 12, entry 3 of 8". The leading blank
    // joins it to "stopped in it" or to a file name.
    case StopPoint::At::kStep:
      break;
  }
  return " before step " + std::to_string(point.step) + ", entry " +
         std::to_string(point.entry) + " of " + std::to_string(point.of);
}

// The state of a database in a few words.
std::string VerdictText(const DatabaseReport& db, const TriedRepair& tried) {
  // Where steps are due, their missing tables, columns, rows and undone
  // statements follow from the verdict; what else is wrong is counted.
  const std::vector<Bucket> beside_due_steps = {Bucket::kDuplicated,
                                                Bucket::kClashes};
  switch (VerdictOf(db, tried)) {
    case Verdict::kNotThere:
      return "not there";
    case Verdict::kCannotBeRead:
      return "cannot be read";
    case Verdict::kInUse:
      return "in use by another program";
    case Verdict::kAsTheTargetExpects:
      return "as the target version expects";
    // Reads tried.run without a test, so VerdictOf may give this verdict only when the tried
    // repair carries a run.
    case Verdict::kRunStopped:
      return "a run of dbupgrade stopped in it" + StopText(db, *tried.run) +
             CountsText(db, beside_due_steps);
    case Verdict::kEmptyFile:
      return "an empty file (0 bytes): none of the client's tables is in it";
    case Verdict::kNotYetUpgraded:
      return "not yet upgraded: " + std::to_string(db.pending_steps.size()) +
             " steps to take" + CountsText(db, beside_due_steps);
    case Verdict::kOtherVersion:
      return "stored version " + VersionText(db.stored_version) +
             ", where the target is " + std::to_string(db.target_version);
    // Here no due steps explain the state, so all four buckets are counted, missing things
    // included.
    case Verdict::kNotAsOneRun:
      return "not as one uninterrupted run leaves it" +
             CountsText(db, {Bucket::kMissing, Bucket::kDuplicated,
                             Bucket::kClashes, Bucket::kNotAsOneRun});
  }
  return "";
}
// The one thing to do next.
std::string NextStep(const FolderReport& report, const FolderAdvice& advice) {
  using Advice = FolderAdvice::Advice;
  // A command, where there is one, is the whole answer. The sentences below are for advice that no
  // command can carry out.
  if (const std::string command = CommandText(report.folder, advice);
      !command.empty()) {
    return command;
  }
  switch (advice.advice) {
    case Advice::kInUse:
      return "check again once the program that is writing has ended";
    case Advice::kCannotBeRead:
      return "none: a database cannot be read";
    case Advice::kNotAClientFolder:
      return std::string("none: check the client's own folder, the one that "
                         "holds ") +
             MainDatabase().file;
    case Advice::kCannotBeWritten:
      return "none: only the owner of " + advice.unwritable_path +
             " or an administrator can let this user write it";
    case Advice::kNothingCompletes:
      return "none completes the folder (below)";
    default:
      return "nothing to do";
  }
}

// What a plain run of dbupgrade would leave otherwise than one
// uninterrupted run, in one phrase.
std::string WhatAPlainRunGetsWrong(const FolderPlan& plan) {
  // These four are summed over both databases and become one phrase each at the end, while wrong
  // collects phrases that belong to a single database. Those are added inside the loop and so come
  // first in the sentence.
  std::size_t refused = 0;
  std::size_t again = 0;
  std::size_t clashes = 0;
  std::size_t missing = 0;
  std::vector<std::string> wrong;
  for (const DatabasePlan* db : {&plan.main, &plan.arbitrage}) {
    if (!db->Runs()) continue;
    // A database left unreadable is fully described by that, and its other counts are not added to
    // the totals.
    if (db->state == PlanState::kUnreadableAfter) {
      wrong.push_back("leave " + db->after.file + " unreadable");
      continue;
    }
    refused += db->refused.size();
    again += db->would_duplicate.size();
    clashes += db->after.position_clashes.size();
    for (const FindingKind& kind : FindingKinds()) {
      // Clashes have their own count above, so only the missing bucket is added here.
      if (kind.bucket == Bucket::kMissing) missing += kind.count(db->after);
    }
    if (db->stops_at_step) {
      wrong.push_back("stop at step " + std::to_string(*db->stops_at_step));
    }
    if (!db->version_stored) wrong.push_back("not store the version");
  }
  if (refused > 0) wrong.push_back("be refused " + std::to_string(refused) + " statements");
  if (again > 0) wrong.push_back("insert " + std::to_string(again) + " rows again");
  if (clashes > 0) wrong.push_back("leave " + std::to_string(clashes) + " position clashes");
  if (missing > 0) wrong.push_back("leave " + std::to_string(missing) + " tables, columns or rows missing");
  // Keeps the callers' sentence whole: they write "a plain run would " in front of whatever is
  // returned, even when none of these counts shows the difference.
  if (wrong.empty()) {
    return "leave the folder otherwise than one uninterrupted run does";
  }
  std::string text;
  for (std::size_t i = 0; i < wrong.size(); ++i) {
    // Nothing before the first phrase, " and " before the last, ", " between the others: "be
    // refused 2 statements, insert 5 rows again and leave 3 position clashes". With two phrases
    // only " and " is used.
    text += i == 0 ? "" : i + 1 == wrong.size() ? " and " : ", ";
    text += wrong[i];
  }
  return text;
}

// Where a run stopped in the folder, if one did, as a clause.
std::string StoppedClause(const FolderReport& report, const FolderAdvice& advice) {
  for (const auto& [tried, db] : {std::pair{&advice.main, &report.main},
                                  std::pair{&advice.arbitrage, &report.arbitrage}}) {
    // The same choice as in AddStoppedRun, so the reason in the short part and the line in the
    // details name the same database.
    if (!tried->run.has_value() || tried->run->Untouched()) continue;
    return "a run of dbupgrade stopped in " + db->file + StopText(*db, *tried->run);
  }
  return "";
}

// Why the advice is what it is, in one line; empty when the verdicts say
// it already.
std::string Why(const FolderReport& report, const FolderPlan& plan,
                const FolderAdvice& advice) {
  using Advice = FolderAdvice::Advice;
  // lead puts the stopped run in front of the reason, as cause before consequence; without a
  // stopped run it is empty and the reason stands alone.
  const std::string stopped = StoppedClause(report, advice);
  const std::string lead = stopped.empty() ? "" : stopped + "; ";
  switch (advice.advice) {
    case Advice::kPlainRun:
      return stopped.empty()
                 ? "a plain run of dbupgrade leaves the folder as one "
                   "uninterrupted run does"
                 : lead + "a plain run finishes it as one uninterrupted run "
                          "would have";
    case Advice::kStartingVersion:
      return lead + "a plain run would " + WhatAPlainRunGetsWrong(plan) +
             "; a run from " +
             std::to_string(*advice.suggested_starting_version) +
             " leaves the folder as one uninterrupted run does";
    case Advice::kRepair:
      return lead + "no run of dbupgrade leaves the folder as one "
                    "uninterrupted run does: a plain run would " +
             WhatAPlainRunGetsWrong(plan);
    // Both cases share one text, and the last argument tells UnwritableText whether this user can
    // make the path writable.
    case Advice::kMakeWritable:
    case Advice::kCannotBeWritten:
      return UnwritableText(advice.unwritable_path, advice.unwritable_why,
                            advice.advice == Advice::kMakeWritable);
    case Advice::kMoveJournalAside:
      return ForeignJournalText(advice.foreign_journal);
    case Advice::kNotAClientFolder:
      return std::string("there is no ") + MainDatabase().file +
             " in the folder";
    case Advice::kNothingCompletes:
      return lead + "neither a run of dbupgrade nor the repair leaves the "
                    "folder as one uninterrupted run does: a plain run would " +
             WhatAPlainRunGetsWrong(plan);
    // An empty reason makes TextReport leave out its "why" line.
    default:
      return "";
  }
}
// The details: each database with its findings and the plan of a run,
// the advice, and the summary.
std::string Details(const FolderReport& report, const FolderPlan& plan,
                    const FolderAdvice& advice, Detail detail,
                    const FolderPlan* advised_plan) {
  using Advice = FolderAdvice::Advice;
  std::string text;
  // The plan shown is the advised command's: a run from the suggested
  // version, or the repair, which the advice shows itself.
  const FolderPlan& shown = advised_plan != nullptr ? *advised_plan : plan;
  // With a repair advised, no run's plan is shown under the databases: the null below suppresses
  // it, and AppendAdviceText lists the tried mends instead.
  const bool repair = advice.advice == Advice::kRepair;
  const std::string run = RunName(shown);
  for (const auto& [db, db_plan] :
       {std::pair{&report.main, &shown.main},
        std::pair{&report.arbitrage, &shown.arbitrage}}) {
    AppendDatabaseText(*db, repair ? nullptr : shown.ToShow(*db, *db_plan),
                       run, detail, &text);
  }
  AppendAdviceText(report.folder, advice, detail, &text);
  // Uses plan and not shown: this compares the advised command with a plain run, so plan must stay
  // the plain run's even when advised_plan is given.
  if (advice.advice == Advice::kStartingVersion || repair) {
    AddLine(&text, "  a plain run of dbupgrade instead would " +
                       WhatAPlainRunGetsWrong(plan));
  }
  AddLine(&text, Summary(report));
  return text;
}
// What the repair did to one database, in one line.  A disk that stays
// full refuses the rollback too: SQLite then leaves it to the next open of
// the file.  A file that is not as it was may hold what was begun (a
// commit refused only after it reached the disk): the line then says no
// more than that.
std::string RepairLine(const DatabaseRepair& db, const DatabaseReport& after) {
  using State = RepairState;
  // Read from the report made after the repair: an unfinished journal still beside the file means
  // that the rollback has yet to happen, and the sentences below must not speak of it as done.
  const bool rollback_left = after.journal == LeftoverJournal::kUnfinished;
  switch (db.state) {
    case State::kNotThere:
      return "not there";
    case State::kNothingToMend:
      return "nothing to mend";
    // db.why means something different in each state: here it is the command to run, below it is a
    // reason, what is still found, or what the database refused.
    case State::kRunInstead:
      return "not mended: its upgrade is due and no run of it was begun: run `" +
             db.why + "`, which does it";
    case State::kCannotBeTaken:
      return "not repaired: " + db.why + "; " + FileFate(db);
    case State::kRepaired:
      return "repaired; the file as it was is in " + BackupsText(db.backups);
    case State::kRolledBack:
      return "not repaired: after these mends the check still finds: " +
             db.why + "; all that they changed" +
             (rollback_left ? " is rolled back by the next open of the file, "
                              "from the journal beside it"
                            : " was rolled back") +
             ", and " + FileFate(db);
    // Each of the three middle parts ends in a comma because " and " with the file's fate follows.
    // The unfinished journal is tested first; then a changed file gets the bare comma, since it
    // cannot be said that everything was rolled back.
    case State::kRefused:
      return "not repaired: the database refused " + db.why +
             "; the repair stopped there" +
             (rollback_left ? ", what it had begun is rolled back by the next "
                              "open of the file, from the journal beside it,"
              : db.changed  ? std::string(",")
                            : ", what it had begun was rolled back,") +
             " and " + FileFate(db);
  }
  return "";
}

// What opening the file changed, where the repair's line does not say it.
std::string OpeningNote(const DatabaseRepair& db) {
  // Tested before the plain change below, because this sentence covers both the file and its
  // journal, and a rolled-back journal usually implies a changed file as well.
  if (db.journal_rolled_back) {
    return "  the journal of a program that did not end was rolled back when "
           "the file was opened, as any open does; the file and that journal "
           "as found are in " + BackupsText(db.backups);
  }
  // Only these two states need the note: their lines in RepairLine say nothing of backups, while
  // those of the repaired, refused and rolled-back states already name them.
  if (db.changed && (db.state == RepairState::kNothingToMend ||
                     db.state == RepairState::kRunInstead)) {
    return "  opening the file changed it, as any open by SQLite does; the "
           "file as found is in " + BackupsText(db.backups);
  }
  return "";
}

// Where a copy goes back: each copy is named as the file it copies, with
// ".backup-" and its stamp after it.
std::string PutBackName(const std::string& copy) {
  // Searches from the end, so a folder whose own name contains ".backup-" does not cut the path
  // short: "a.backup-1/x.db.backup-2" gives "a.backup-1/x.db". A name without the mark comes back
  // whole, as substr then takes everything.
  return copy.substr(0, copy.rfind(".backup-"));
}

// How to put a file that the repair changed back as found: the side files
// beside it now belong to the file as the repair left it, so they go
// before each copy goes back under its own name.  A copy that was never
// finished (".partial") goes nowhere.
void AppendPutBackNote(const DatabaseRepair& db, std::string* text) {
  if (!db.changed) return;
  std::string file;
  std::string copies;
  // A first pass collects the names for the sentence, since the file to clear around must be known
  // before any command is printed.
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    // The side files' names are built from this one, so the backups must list the database's copy
    // ahead of its journal's or log's.
    if (file.empty()) file = PutBackName(copy);  // the database's, first
    copies += (copies.empty() ? ": " : ", ") + copy + " to " + PutBackName(copy);
  }
  // Only unfinished copies were found, so there is nothing to put back and no instructions are
  // given.
  if (copies.empty()) return;
  AddLine(text, "  to put it back as found: close the client, remove " + file +
                    "-journal and " + file +
                    "-wal if they are there, and copy each copy back to its "
                    "name before \".backup-\"" + copies);
  // The removal is printed above the copying because the commands are meant to be run in that
  // order: a journal's own copy goes back to the same "-journal" name and would be deleted if the
  // removal came last.
  AddLine(text, "    " + platform::CommandLine(platform::RemoveFilesCommand(
                             {file + "-journal", file + "-wal"})));
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    AddLine(text, "    " + platform::CommandLine(platform::CopyBackCommand(
                               copy, PutBackName(copy))));
  }
}


// What became of the unfinished copies that earlier repairs left.
void AppendLeftoverCopiesText(const DatabaseRepair& db, std::string* text) {
  for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
    const std::string named = "the unfinished copy " + copy.path + " (" +
                              std::to_string(copy.bytes) +
                              " bytes) that a stopped repair left";
    // The reason is added only to a failed removal.
    AddLine(text, copy.removed ? "  removed " + named
                               : "  could not remove " + named + ": " + copy.why);
  }
  if (!db.leftover_copies_problem.empty()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_problem);
  }
}

}  // namespace

// Builds the whole answer of a check. plan is what a plain run would do; advised_plan, when not
// null, is what the advised command would do and replaces it in the details.
std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice, Detail detail,
                       const FolderPlan* advised_plan) {
  // Without a readable folder there is nothing to judge, so one line is the entire answer, and
  // plan and advice are not looked at. An empty problem means that the path is simply not a
  // folder.
  if (!report.folder_readable) {
    std::string text;
    AddLine(&text, "dbupgrade-check: " + ValidUtf8(report.folder) +
                       (report.folder_problem.empty()
                            ? ": not a folder"
                            : ": cannot be read: " + report.folder_problem));
    return text;
  }
  std::string text;
  AddLine(&text, "in short:");
  AddLine(&text, "  " + report.main.file + ": " +
                     VerdictText(report.main, advice.main));
  AddLine(&text, "  " + report.arbitrage.file + ": " +
                     VerdictText(report.arbitrage, advice.arbitrage));
  if (const std::string why = Why(report, plan, advice); !why.empty()) {
    AddLine(&text, "  why: " + why);
  }
  AddLine(&text, "  next: " + NextStep(report, advice));
  // Only the grouped form points to the option that lists each row, since the other form already
  // does so.
  AddLine(&text, detail == Detail::kGrouped
                     ? "in detail (dbupgrade-check --verbose lists each row):"
                     : "in detail:");
  return text + Details(report, plan, advice, detail, advised_plan);
}
// Builds the answer of a repair. For an unreadable folder it borrows the single line of
// TextReport, which reads only the report in that case, so an empty plan and advice are enough.
std::string TextRepair(const FolderRepair& repair, Detail detail) {
  if (!repair.folder_readable) {
    return TextReport(repair.after, FolderPlan{}, FolderAdvice{});
  }
  std::string text;
  // Ties each repair to the report made after it, because RepairLine needs both: what was done,
  // and whether a journal is still waiting.
  const std::pair<const DatabaseRepair*, const DatabaseReport*> databases[] = {
      {&repair.main, &repair.after.main},
      {&repair.arbitrage, &repair.after.arbitrage}};
  // For each database the result comes first, then what opening the file changed, how to put it
  // back, the old copies, and last the mends made.
  for (const auto& [db, after] : databases) {
    AddLine(&text, db->file + ": " + RepairLine(*db, *after));
    if (const std::string note = OpeningNote(*db); !note.empty()) {
      AddLine(&text, note);
    }
    AppendPutBackNote(*db, &text);
    AppendLeftoverCopiesText(*db, &text);
    AppendMendsText(db->mends, "  ", detail, &text);
  }
  AddLine(&text, "after the repair:");
  // The findings come from the state after the repair, with a default plan and advice, since none
  // was worked out for that state.
  return text + Details(repair.after, FolderPlan{}, FolderAdvice{}, detail,
                        nullptr);
}

}  // namespace dbupgrade::check
