#include "check/advice/advice.h"

#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/advice/lowest_start.h"
#include "check/advice/rows_set_aside.h"
#include "check/inspect/fingerprint.h"
#include "check/inspect/write_rights.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

using Advice = FolderAdvice::Advice;

}  // namespace

TriedRepair RepairOnView(const FolderView& view,
                         const DatabaseDescription& database,
                         const ExpectedState& expected,
                         const DatabaseReport& report,
                         std::optional<StoppedRun> run) {
  TriedRepair tried;
  tried.run = std::move(run);
  const StoppedRun* stopped = tried.run.has_value() ? &*tried.run : nullptr;
  tried.needed = NeedsMending(report, database, stopped);
  if (tried.needed) {
    orvexdb::SqliteDatabase opened(view.vfs_name());
    if (opened.Open(database.file, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
      // The view keeps in memory every page the mending writes, and the
      // rows of a table whose columns it moves need not be among them.
      SetAsideRows(opened.connection(), database, expected, report);
      tried.outcome = MendDatabase(opened, opened.connection(), database,
                                   expected, stopped, Refusals::kAny, nullptr);
      opened.Close();
    }
  }
  tried.after = InspectInView(view, database, expected);
  return tried;
}

namespace {

// The advice that the state of the folder's files gives before anything is
// tried: a folder that is none, has no main database, or holds a database
// that cannot be read or that another program is writing.
std::optional<Advice> AdviceOfTheFiles(const FolderReport& report) {
  if (!report.folder_readable) {
    return report.folder_problem.empty() ? Advice::kNotAFolder
                                         : Advice::kCannotBeRead;
  }
  const DatabaseReport* databases[] = {&report.main, &report.arbitrage};
  for (const DatabaseReport* db : databases) {
    if (db->state == FileState::kInUse) return Advice::kInUse;
  }
  // A journal that does not belong to its file is what keeps the file
  // from being read: moved aside, the folder can be checked again.
  for (const DatabaseReport* db : databases) {
    if (db->foreign_journal) return Advice::kMoveJournalAside;
  }
  for (const DatabaseReport* db : databases) {
    if (db->state == FileState::kUnreadable) return Advice::kCannotBeRead;
  }
  if (report.main.state == FileState::kMissing) {
    return Advice::kNotAClientFolder;
  }
  return std::nullopt;
}

bool UpToDate(const DatabaseReport& report) {
  return report.state == FileState::kMissing || report.UpToDate();
}

// The advice from what the folder's databases hold, as if this user could
// write everything there.
FolderAdvice AdviseOnWhatItHolds(const std::string& folder,
                                 const Expectations& expected,
                                 const FolderReport& report,
                                 const FolderPlan& plan) {
  FolderAdvice advice;
  if (!plan.planned || !plan.arguments.empty()) return advice;
  std::optional<StoppedRun> main_run =
      FindStoppedRun(folder, MainDatabase(), expected.main, report.main);
  std::optional<StoppedRun> arbitrage_run = FindStoppedRun(
      folder, ArbitrageDatabase(), expected.arbitrage, report.arbitrage);
  advice.run_stopped = (main_run && !main_run->Untouched()) ||
                       (arbitrage_run && !arbitrage_run->Untouched());
  FolderPrint repaired;
  {
    const FolderView view(folder);
    advice.main = RepairOnView(view, MainDatabase(), expected.main,
                               report.main, std::move(main_run));
    advice.arbitrage =
        RepairOnView(view, ArbitrageDatabase(), expected.arbitrage,
                     report.arbitrage, std::move(arbitrage_run));
    repaired = FolderPrint(view, expected);
  }
  for (TriedRepair* tried : {&advice.main, &advice.arbitrage}) {
    tried->left_to_run = !advice.run_stopped && tried->run.has_value() &&
                         tried->run->Untouched();
  }
  if (report.ExitStatus() == 0) return advice;
  const bool repair_completes = UpToDate(advice.main.after) &&
                                UpToDate(advice.arbitrage.after) &&
                                repaired.Readable();
  if (!repair_completes) {
    // What the repair leaves alone, such as a stored version above the
    // target, a plain run may still settle.
    advice.advice =
        plan.main.Clean() && (!plan.arbitrage.Runs() || plan.arbitrage.Clean())
            ? Advice::kPlainRun
            : Advice::kNothingCompletes;
    return advice;
  }
  if (plan.after_run.Same(repaired)) {
    advice.advice = Advice::kPlainRun;
    return advice;
  }
  // A starting version changes only what a run sends to the main database:
  // the arbitrage database ends as the plain run leaves it, and so no run
  // does what the repair does unless the plain run does it there.
  if (plan.after_run.arbitrage == repaired.arbitrage) {
    advice.suggested_starting_version = LowestStartingVersion(
        folder, expected.main, report.main, advice.main.after, *repaired.main);
  }
  advice.advice = advice.suggested_starting_version.has_value()
                      ? Advice::kStartingVersion
                      : Advice::kRepair;
  return advice;
}

// Whether the command advised writes the folder: its databases, and the
// journal of a run or the copies of the repair beside them.
bool Writes(Advice advice) {
  return advice == Advice::kPlainRun || advice == Advice::kStartingVersion ||
         advice == Advice::kRepair;
}

// A command that writes is advised only where this user can write what it
// writes: the folder and each database that is there.  Otherwise it would
// be refused statement by statement, change nothing, and be advised again.
void FirstMakeWritable(const std::string& folder, const FolderReport& report,
                       FolderAdvice* advice) {
  if (!Writes(advice->advice)) return;
  std::vector<std::string> files;
  for (const DatabaseReport* db : {&report.main, &report.arbitrage}) {
    if (db->state != FileState::kMissing) files.push_back(db->file);
  }
  const std::optional<Unwritable> unwritable = FindUnwritable(folder, files);
  if (!unwritable.has_value()) return;
  advice->then = advice->advice;
  advice->advice = UserCanMakeWritable(*unwritable) ? Advice::kMakeWritable
                                                    : Advice::kCannotBeWritten;
  advice->unwritable_path = unwritable->path;
  advice->unwritable_why = unwritable->why;
}

}  // namespace

FolderAdvice AdviseFolder(const std::string& folder,
                          const Expectations& expected,
                          const FolderReport& report, const FolderPlan& plan) {
  if (const std::optional<Advice> said = AdviceOfTheFiles(report)) {
    FolderAdvice advice;
    advice.advice = *said;
    if (*said == Advice::kMoveJournalAside) {
      const DatabaseReport& db =
          report.main.foreign_journal ? report.main : report.arbitrage;
      advice.foreign_journal = FileOfFolder(folder, db.file + "-journal");
    }
    return advice;
  }
  FolderAdvice advice = AdviseOnWhatItHolds(folder, expected, report, plan);
  FirstMakeWritable(folder, report, &advice);
  return advice;
}

std::optional<FolderPlan> PlanAdvisedRun(const std::string& folder,
                                         const Expectations& expected,
                                         const FolderReport& report,
                                         const FolderAdvice& advice) {
  if (advice.advice != Advice::kStartingVersion) return std::nullopt;
  return PlanRun(folder, expected, report,
                 {std::to_string(*advice.suggested_starting_version)});
}

Verdict VerdictOf(const DatabaseReport& db, const TriedRepair& tried) {
  switch (db.state) {
    case FileState::kMissing: return Verdict::kNotThere;
    case FileState::kUnreadable: return Verdict::kCannotBeRead;
    case FileState::kInUse: return Verdict::kInUse;
    case FileState::kReadable: break;
  }
  if (db.UpToDate()) return Verdict::kAsTheTargetExpects;
  if (tried.run.has_value() && !tried.run->Untouched()) {
    return Verdict::kRunStopped;
  }
  if (db.empty_file) return Verdict::kEmptyFile;
  if (!db.pending_steps.empty()) return Verdict::kNotYetUpgraded;
  if (db.Complete()) return Verdict::kOtherVersion;
  return Verdict::kNotAsOneRun;
}

std::optional<NextCommand> NextCommandOf(const std::string& folder,
                                         const FolderAdvice& advice) {
  switch (advice.advice) {
    case Advice::kPlainRun:
      return NextCommand{{"dbupgrade"}, folder};
    case Advice::kStartingVersion:
      return NextCommand{
          {"dbupgrade", std::to_string(*advice.suggested_starting_version)},
          folder};
    case Advice::kRepair:
      return NextCommand{
          {"dbupgrade-check", "--repair", platform::PathArgument(folder)}, ""};
    case Advice::kMakeWritable:
      return NextCommand{platform::MakeWritableCommand(advice.unwritable_path),
                         ""};
    case Advice::kMoveJournalAside:
      return NextCommand{platform::MoveAsideCommand(
                             advice.foreign_journal,
                             FreeAsideName(advice.foreign_journal)),
                         ""};
    default:
      return std::nullopt;
  }
}

}  // namespace dbupgrade::check
