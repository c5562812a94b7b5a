#include "check/text_report.h"

#include <map>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/findings.h"
#include "check/inspect/readable_text.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// Appends one line of the answer and its end.  Every line passes through
// here, so that a control character in text from a database or a file name
// shows escaped instead of ending the line or commanding the terminal.
void AddLine(std::string* text, std::string_view line) {
  *text += WithControlsEscaped(line);
  *text += '\n';
}

std::string Steps(const std::vector<std::int32_t>& steps) {
  if (steps.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t end = i;
    while (end + 1 < steps.size() && steps[end + 1] == steps[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(steps[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(steps[end]);
    }
    i = end + 1;
  }
  text += " (";
  text += std::to_string(steps.size());
  text += " steps)";
  return text;
}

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

std::string VersionText(const std::optional<std::int32_t>& version) {
  return version ? std::to_string(*version) : std::string("none");
}

// What a run would do to the stored version.
std::string WhatBecomesOfTheVersion(const DatabasePlan& plan) {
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

// What a run would do, under the database's own findings.
void AppendPlanText(const DatabasePlan& plan, const std::string& run,
                    std::string* out) {
  if (!plan.Runs()) {
    AddLine(out, "  " + run + " would leave it alone: the database component "
                 "cannot open it");
    return;
  }
  AddLine(out, "  " + run + " would:");
  if (plan.state == PlanState::kUnreadableAfter) {
    AddLine(out, "    leave it unreadable: " + ReadableText(plan.why));
    return;
  }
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
  for (const WouldDuplicate& duplicate : plan.would_duplicate) {
    AddLine(out, "    insert again row " + DescribeRow(duplicate.row) +
                     StepOf(duplicate.row.step) + ": held " +
                     std::to_string(duplicate.copies_after) +
                     " times afterwards");
  }
  const std::size_t held_twice = plan.after.duplicated_rows.size();
  if (held_twice > plan.would_duplicate.size()) {
    AddLine(out, "    leave the " +
                     std::to_string(held_twice - plan.would_duplicate.size()) +
                     " rows that are held more than once now as they are");
  }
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
  for (const LeftoverCopy& copy : db.leftover_copies) {
    const std::string copy_text =
        copy.path + " (" + std::to_string(copy.bytes) + " bytes)";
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
  if (!db.leftover_copies_problem.empty()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_problem);
  }
}

void AppendDatabaseText(const DatabaseReport& db, const DatabasePlan* plan,
                        const std::string& run, std::string* out) {
  switch (db.state) {
    case FileState::kMissing:
      AddLine(out, db.file + ": not there");
      break;
    case FileState::kUnreadable:
      AddLine(out, db.file + ": cannot be read: " + ReadableText(db.why));
      break;
    case FileState::kInUse:
      AddLine(out, db.file + ": in use: " + db.why);
      break;
    case FileState::kReadable:
      AddLine(out, db.file + ": " + DescribeVersion(db));
      break;
  }
  AppendLeftoverCopiesText(db, out);
  if (db.state != FileState::kReadable) return;
  if (const char* note = JournalNote(db.journal)) {
    AddLine(out, "  " + std::string(note));
  }
  if (db.log_bytes.has_value()) {
    AddLine(out, "  read together with its write-ahead log " + db.file +
                     "-wal (" + std::to_string(*db.log_bytes) + " bytes)");
  }
  AddLine(out, "  steps a run of dbupgrade would take: " +
                   Steps(db.pending_steps));
  for (const FindingKind& kind : FindingKinds()) {
    for (const std::string& line : kind.lines(db)) AddLine(out, "  " + line);
  }
  if (plan != nullptr) AppendPlanText(*plan, run, out);
}

// What the repair did on the check's private view, database by database.
void AppendTriedRepairText(const TriedRepair& tried, const std::string& file,
                           std::string* text) {
  if (!tried.needed) return;
  for (const Mend& mend : tried.outcome.mends) {
    AddLine(text, "    " + file + ": " + mend.description);
  }
}

// Where a run stopped, as a line of the advice, when one did.
void AddStoppedRun(const FolderAdvice& advice, std::string* text) {
  for (const auto& [tried, database] :
       {std::pair{&advice.main, &MainDatabase()},
        std::pair{&advice.arbitrage, &ArbitrageDatabase()}}) {
    if (!tried->run.has_value() || tried->run->Untouched()) continue;
    AddLine(text, std::string("  a run of dbupgrade stopped in ") +
                      database->file + "; nothing shows it did " +
                      DescribeResumePoint(*database, tried->run->resume) +
                      " or what follows");
    return;
  }
}

// What to do about the folder.
void AppendAdviceText(const FolderAdvice& advice, std::string* text) {
  using Advice = FolderAdvice::Advice;
  switch (advice.advice) {
    case Advice::kNothing:
    case Advice::kPlainRun:
      return;
    // The state of the files is told in each database's lines and in the
    // summary; nothing was tried on them to add here.
    case Advice::kNotAFolder:
    case Advice::kNotAClientFolder:
    case Advice::kInUse:
    case Advice::kCannotBeRead:
    case Advice::kMakeWritable:
    case Advice::kCannotBeWritten:
    case Advice::kMoveJournalAside:
      return;
    case Advice::kStartingVersion: {
      const std::string version =
          std::to_string(*advice.suggested_starting_version);
      AddLine(text, "run instead: dbupgrade " + version);
      AddStoppedRun(advice, text);
      AddLine(text, "  tried on a private copy of the folder, a run that "
                    "starts at " + version +
                    " leaves it as one uninterrupted run does (the same rows, "
                    "the same columns, the columns of each list in the same "
                    "order), and a run from any lower step does not");
      return;
    }
    case Advice::kRepair:
      AddLine(text, "finish with: dbupgrade-check --repair");
      AddStoppedRun(advice, text);
      AddLine(text, "  no run of dbupgrade leaves the folder as one "
                    "uninterrupted run does; tried on a private copy of the "
                    "folder, the repair:");
      AppendTriedRepairText(advice.main, MainDatabase().file, text);
      AppendTriedRepairText(advice.arbitrage, ArbitrageDatabase().file, text);
      return;
    case Advice::kNothingCompletes: {
      AddLine(text, "nothing completes the folder: after finishing and "
                    "mending, the check would still find:");
      for (const TriedRepair* tried : {&advice.main, &advice.arbitrage}) {
        if (tried->after.state == FileState::kMissing) continue;
        std::string left = tried->outcome.Left();
        if (left.empty() && tried->after.state != FileState::kReadable) {
          left = ReadableText(tried->after.why);
        }
        if (left.empty() && !tried->after.UpToDate()) {
          left = "its version is not the target";
        }
        if (!left.empty()) AddLine(text, "  " + tried->after.file + ": " + left);
      }
      return;
    }
  }
}

std::string Summary(const FolderReport& report) {
  std::map<Bucket, std::size_t> counts;
  for (const DatabaseReport* db : {&report.main, &report.arbitrage}) {
    for (const FindingKind& kind : FindingKinds()) {
      counts[kind.bucket] += kind.count(*db);
    }
  }
  const std::size_t undone = counts[Bucket::kNotAsOneRun];
  static const char* const kVerdicts[] = {
      "everything the target version expects is there",
      "something is missing, duplicated or not yet upgraded",
      "a database cannot be read"};
  const bool in_use = report.main.state == FileState::kInUse ||
                      report.arbitrage.state == FileState::kInUse;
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
         "; main database pending steps: " +
         std::to_string(report.main.pending_steps.size());
}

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
  if (db.changed) {
    return "the file may have changed: the file as found is kept in " +
           BackupsText(db.backups);
  }
  if (db.backups.empty()) return "the file is as it was";
  return "the file is as it was, and a copy of it that could not be removed "
         "lies in " + BackupsText(db.backups);
}

// The state of a database in a few words.
std::string Verdict(const DatabaseReport& db, const TriedRepair& tried) {
  switch (db.state) {
    case FileState::kMissing:
      return "not there";
    case FileState::kUnreadable:
      return "cannot be read";
    case FileState::kInUse:
      return "in use by another program";
    case FileState::kReadable:
      break;
  }
  if (db.UpToDate()) return "as the target version expects";
  if (tried.run.has_value() && !tried.run->Untouched()) {
    return "a run of dbupgrade stopped in it";
  }
  if (!db.pending_steps.empty()) return "not yet upgraded";
  if (db.Complete()) {
    return "stored version " + VersionText(db.stored_version) +
           ", where the target is " + std::to_string(db.target_version);
  }
  return "not as one uninterrupted run leaves it";
}

// The one thing to do next.
std::string NextStep(const FolderReport& report, const FolderPlan& plan,
                     const FolderAdvice& advice) {
  using Advice = FolderAdvice::Advice;
  if (report.main.state == FileState::kInUse ||
      report.arbitrage.state == FileState::kInUse) {
    return "check again once the program that is writing has ended";
  }
  if (!plan.planned) return "none: the main database cannot be read";
  switch (advice.advice) {
    case Advice::kNothing:
    case Advice::kNotAFolder:
    case Advice::kNotAClientFolder:
    case Advice::kInUse:
    case Advice::kCannotBeRead:
    case Advice::kMakeWritable:
    case Advice::kCannotBeWritten:
    case Advice::kMoveJournalAside:
      return report.ExitStatus() == 0 ? "nothing to do" : "dbupgrade";
    case Advice::kPlainRun:
      return "dbupgrade";
    case Advice::kStartingVersion:
      return "dbupgrade " + std::to_string(*advice.suggested_starting_version);
    case Advice::kRepair:
      return "dbupgrade-check --repair";
    case Advice::kNothingCompletes:
      return "none completes the folder (below)";
  }
  return "";
}

// The details: each database with its findings and the plan of a run,
// the advice, and the summary.
std::string Details(const FolderReport& report, const FolderPlan& plan,
                    const FolderAdvice& advice) {
  std::string text;
  const std::string run = RunName(plan);
  AppendDatabaseText(report.main, plan.ToShow(report.main, plan.main), run,
                     &text);
  AppendDatabaseText(report.arbitrage,
                     plan.ToShow(report.arbitrage, plan.arbitrage), run, &text);
  AppendAdviceText(advice, &text);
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
  const bool rollback_left = after.journal == LeftoverJournal::kUnfinished;
  switch (db.state) {
    case State::kNotThere:
      return "not there";
    case State::kNothingToMend:
      return "nothing to mend";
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
  if (db.journal_rolled_back) {
    return "  the journal of a program that did not end was rolled back when "
           "the file was opened, as any open does; the file and that journal "
           "as found are in " + BackupsText(db.backups);
  }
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
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    if (file.empty()) file = PutBackName(copy);  // the database's, first
    copies += (copies.empty() ? ": " : ", ") + copy + " to " + PutBackName(copy);
  }
  if (copies.empty()) return;
  AddLine(text, "  to put it back as found: close the client, remove " + file +
                    "-journal and " + file +
                    "-wal if they are there, and copy each copy back to its "
                    "name before \".backup-\"" + copies);
}

// What became of the unfinished copies that earlier repairs left.
void AppendLeftoverCopiesText(const DatabaseRepair& db, std::string* text) {
  for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
    const std::string named = "the unfinished copy " + copy.path + " (" +
                              std::to_string(copy.bytes) +
                              " bytes) that a stopped repair left";
    AddLine(text, copy.removed ? "  removed " + named
                               : "  could not remove " + named + ": " + copy.why);
  }
  if (!db.leftover_copies_problem.empty()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_problem);
  }
}

}  // namespace

std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice) {
  if (!report.folder_readable) {
    std::string text;
    AddLine(&text, "dbupgrade-check: " + ValidUtf8(report.folder) +
                       ": not a folder");
    return text;
  }
  std::string text;
  AddLine(&text, "in short:");
  AddLine(&text, "  " + report.main.file + ": " +
                     Verdict(report.main, advice.main));
  AddLine(&text, "  " + report.arbitrage.file + ": " +
                     Verdict(report.arbitrage, advice.arbitrage));
  AddLine(&text, "  next: " + NextStep(report, plan, advice));
  AddLine(&text, "in detail:");
  return text + Details(report, plan, advice);
}

std::string TextRepair(const FolderRepair& repair) {
  if (!repair.folder_readable) {
    return TextReport(repair.after, FolderPlan{}, FolderAdvice{});
  }
  std::string text;
  const std::pair<const DatabaseRepair*, const DatabaseReport*> databases[] = {
      {&repair.main, &repair.after.main},
      {&repair.arbitrage, &repair.after.arbitrage}};
  for (const auto& [db, after] : databases) {
    AddLine(&text, db->file + ": " + RepairLine(*db, *after));
    if (const std::string note = OpeningNote(*db); !note.empty()) {
      AddLine(&text, note);
    }
    AppendPutBackNote(*db, &text);
    AppendLeftoverCopiesText(*db, &text);
    for (const Mend& mend : db->mends) {
      AddLine(&text, "  " + mend.description +
                         (mend.done ? "" : " (refused by the database)"));
    }
  }
  AddLine(&text, "after the repair:");
  return text + Details(repair.after, FolderPlan{}, FolderAdvice{});
}

}  // namespace dbupgrade::check
