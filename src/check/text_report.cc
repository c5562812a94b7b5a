#include "check/text_report.h"

#include <map>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/findings.h"
#include "check/inspect/readable_text.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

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
  std::string& text = *out;
  if (!plan.Runs()) {
    text += "  " + run + " would leave it alone: the database component "
            "cannot open it\n";
    return;
  }
  text += "  " + run + " would:\n";
  if (plan.state == PlanState::kUnreadableAfter) {
    text += "    leave it unreadable: " + ReadableText(plan.why) + "\n";
    return;
  }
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
  const std::size_t held_twice = plan.after.duplicated_rows.size();
  if (held_twice > plan.would_duplicate.size()) {
    text += "    leave the " +
            std::to_string(held_twice - plan.would_duplicate.size()) +
            " rows that are held more than once now as they are\n";
  }
  for (const PositionClash& clash : plan.after.position_clashes) {
    text += "    leave " + DescribeClash(clash) + "\n";
  }
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket != Bucket::kMissing) continue;
    for (const std::string& line : kind.lines(plan.after)) {
      text += "    leave " + line + "\n";
    }
  }
  text += "    " + WhatBecomesOfTheVersion(plan) + "\n";
  if (plan.Clean()) text += "    and leave nothing missing, held twice or clashing\n";
}

// The copies under a repair's unfinished names beside a database, whatever
// its state.  While another program writes the database, that program may
// be a repair writing one of them.
void AppendLeftoverCopiesText(const DatabaseReport& db, std::string* text) {
  for (const LeftoverCopy& copy : db.leftover_copies) {
    const std::string copy_text =
        copy.path + " (" + std::to_string(copy.bytes) + " bytes)";
    if (db.state == FileState::kInUse) {
      *text += "  copy under a repair's unfinished name: " + copy_text +
               "; the program writing the database may be a repair making "
               "it: check again once that program has ended\n";
    } else if (copy.whole) {
      *text += "  whole copy left under its unfinished name by a repair: " +
               copy_text +
               "; kept: after a power cut on Windows it may be the only copy "
               "of the file as that repair found it\n";
    } else {
      *text += "  unfinished copy left by a repair that was stopped: " +
               copy_text + "; dbupgrade-check --repair removes it\n";
    }
  }
  if (!db.leftover_copies_problem.empty()) {
    *text += "  cannot look for unfinished copies beside it: " +
             db.leftover_copies_problem + "\n";
  }
}

void AppendDatabaseText(const DatabaseReport& db, const DatabasePlan* plan,
                        const std::string& run, std::string* out) {
  std::string& text = *out;
  switch (db.state) {
    case FileState::kMissing:
      text += db.file + ": not there\n";
      break;
    case FileState::kUnreadable:
      text += db.file + ": cannot be read: " + ReadableText(db.why) + "\n";
      break;
    case FileState::kInUse:
      text += db.file + ": in use: " + db.why + "\n";
      break;
    case FileState::kReadable:
      text += db.file + ": " + DescribeVersion(db) + "\n";
      break;
  }
  AppendLeftoverCopiesText(db, &text);
  if (db.state != FileState::kReadable) return;
  if (const char* note = JournalNote(db.journal)) {
    text += "  " + std::string(note) + "\n";
  }
  if (db.log_bytes.has_value()) {
    text += "  read together with its write-ahead log " + db.file + "-wal (" +
            std::to_string(*db.log_bytes) + " bytes)\n";
  }
  text += "  steps a run of dbupgrade would take: " + Steps(db.pending_steps) +
          "\n";
  for (const FindingKind& kind : FindingKinds()) {
    for (const std::string& line : kind.lines(db)) text += "  " + line + "\n";
  }
  if (plan != nullptr) AppendPlanText(*plan, run, &text);
}

// What the repair did on the check's private view, database by database.
void AppendTriedRepairText(const TriedRepair& tried, const std::string& file,
                           std::string* text) {
  if (!tried.needed) return;
  for (const Mend& mend : tried.outcome.mends) {
    *text += "    " + file + ": " + mend.description + "\n";
  }
}

// Where a run stopped, as a line of the advice; empty when none did.
std::string StoppedRunText(const FolderAdvice& advice) {
  for (const auto& [tried, database] :
       {std::pair{&advice.main, &MainDatabase()},
        std::pair{&advice.arbitrage, &ArbitrageDatabase()}}) {
    if (!tried->run.has_value() || tried->run->Untouched()) continue;
    return std::string("  a run of dbupgrade stopped in ") + database->file +
           "; nothing shows it did " +
           DescribeResumePoint(*database, tried->run->resume) +
           " or what follows\n";
  }
  return "";
}

// What to do about the folder.
void AppendAdviceText(const FolderAdvice& advice, std::string* text) {
  using Advice = FolderAdvice::Advice;
  switch (advice.advice) {
    case Advice::kNothing:
    case Advice::kPlainRun:
      return;
    case Advice::kStartingVersion: {
      const std::string version =
          std::to_string(*advice.suggested_starting_version);
      *text += "run instead: dbupgrade " + version + "\n" +
               StoppedRunText(advice) + "  tried on a private copy of the "
               "folder, a run that starts at " + version +
               " leaves it as one uninterrupted run does (the same rows, the "
               "same columns, the columns of each list in the same order), "
               "and a run from any lower step does not\n";
      return;
    }
    case Advice::kRepair:
      *text += "finish with: dbupgrade-check --repair\n" + StoppedRunText(advice) +
               "  no run of dbupgrade leaves the folder as one uninterrupted "
               "run does; tried on a private copy of the folder, the repair:\n";
      AppendTriedRepairText(advice.main, MainDatabase().file, text);
      AppendTriedRepairText(advice.arbitrage, ArbitrageDatabase().file, text);
      return;
    case Advice::kNothingCompletes: {
      *text += "nothing completes the folder: after finishing and mending, "
               "the check would still find:\n";
      for (const TriedRepair* tried : {&advice.main, &advice.arbitrage}) {
        if (tried->after.state == FileState::kMissing) continue;
        std::string left = tried->outcome.Left();
        if (left.empty() && tried->after.state != FileState::kReadable) {
          left = ReadableText(tried->after.why);
        }
        if (left.empty() && !tried->after.UpToDate()) {
          left = "its version is not the target";
        }
        if (!left.empty()) *text += "  " + tried->after.file + ": " + left + "\n";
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
           "checked or planned\n";
  }
  return "summary: " + std::string(kVerdicts[report.ExitStatus()]) + ": " +
         std::to_string(counts[Bucket::kMissing]) + " missing, " +
         std::to_string(counts[Bucket::kDuplicated]) + " duplicated, " +
         std::to_string(counts[Bucket::kClashes]) + " position clashes" +
         (undone > 0 ? ", " + std::to_string(undone) +
                           " not as one run leaves them"
                     : std::string()) +
         "; main database pending steps: " +
         std::to_string(report.main.pending_steps.size()) + "\n";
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
  return text + Summary(report);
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
           "as found are in " + BackupsText(db.backups) + "\n";
  }
  if (db.changed && (db.state == RepairState::kNothingToMend ||
                     db.state == RepairState::kRunInstead)) {
    return "  opening the file changed it, as any open by SQLite does; the "
           "file as found is in " + BackupsText(db.backups) + "\n";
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
std::string PutBackNote(const DatabaseRepair& db) {
  if (!db.changed) return "";
  std::string file;
  std::string copies;
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    if (file.empty()) file = PutBackName(copy);  // the database's, first
    copies += (copies.empty() ? ": " : ", ") + copy + " to " + PutBackName(copy);
  }
  if (copies.empty()) return "";
  return "  to put it back as found: close the client, remove " + file +
         "-journal and " + file +
         "-wal if they are there, and copy each copy back to its name "
         "before \".backup-\"" + copies + "\n";
}

// What became of the unfinished copies that earlier repairs left.
std::string LeftoverCopiesText(const DatabaseRepair& db) {
  std::string text;
  for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
    const std::string named = "the unfinished copy " + copy.path + " (" +
                              std::to_string(copy.bytes) +
                              " bytes) that a stopped repair left";
    text += copy.removed ? "  removed " + named + "\n"
                         : "  could not remove " + named + ": " + copy.why + "\n";
  }
  if (!db.leftover_copies_problem.empty()) {
    text += "  cannot look for unfinished copies beside it: " +
            db.leftover_copies_problem + "\n";
  }
  return text;
}

}  // namespace

std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice) {
  if (!report.folder_readable) {
    return "dbupgrade-check: " + ValidUtf8(report.folder) + ": not a folder\n";
  }
  return "in short:\n"
         "  " + report.main.file + ": " + Verdict(report.main, advice.main) +
         "\n"
         "  " + report.arbitrage.file + ": " +
         Verdict(report.arbitrage, advice.arbitrage) +
         "\n"
         "  next: " + NextStep(report, plan, advice) + "\n"
         "in detail:\n" + Details(report, plan, advice);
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
    text += db->file + ": " + RepairLine(*db, *after) + "\n";
    text += OpeningNote(*db);
    text += PutBackNote(*db);
    text += LeftoverCopiesText(*db);
    for (const Mend& mend : db->mends) {
      text += "  " + mend.description +
              (mend.done ? "\n" : " (refused by the database)\n");
    }
  }
  return text + "after the repair:\n" +
         Details(repair.after, FolderPlan{}, FolderAdvice{});
}

}  // namespace dbupgrade::check
