#include "check/advice/advice.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "check/advice/advice_states.h"
#include "check/advice/lowest_start.h"
#include "check/advice/rows_set_aside.h"
#include "check/findings/findings.h"
#include "check/inspect/fingerprint.h"
#include "check/inspect/inspection.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {

FolderAdvice NoAdvice(const FolderReport& report) {
  FolderAdvice advice;
  advice.tried.resize(report.databases.size());
  return advice;
}

TriedRepair RepairOnView(const FolderView& view, const DatabaseReport& report,
                         std::optional<StoppedRun> run) {
  TriedRepair tried;
  tried.run = std::move(run);
  const StoppedRun* stopped = tried.run.has_value() ? &*tried.run : nullptr;
  tried.needed = NeedsMending(report, stopped);
  if (tried.needed) {
    orvexdb::SqliteDatabase opened(view.vfs_name());
    if (opened.Open(report.file(), orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
      // The view keeps in memory every page the mending writes, and the
      // rows of a table whose columns it moves need not be among them.
      SetAsideRows(opened.connection(), report);
      tried.outcome = MendDatabase(opened, opened.connection(), *report.database,
                                   stopped, Refusals::kAny, nullptr);
      opened.Close();
    }
  }
  tried.after = InspectInView(view, *report.database);
  return tried;
}

namespace {

// The advice that the state of the folder's files gives before anything is
// tried: a folder that is none, has no main database, or holds a database
// that cannot be read or that another program is writing.
std::optional<Advice> AdviceOfTheFiles(const FolderReport& report) {
  if (!report.folder_readable) {
    return report.folder_looked_at.ok() ? Advice::kNotAFolder
                                        : Advice::kCannotBeRead;
  }
  const std::vector<DatabaseReport>& databases = report.databases;
  const auto any = [&](auto holds) {
    return std::any_of(databases.begin(), databases.end(), holds);
  };
  if (any([](const DatabaseReport& db) { return db.state == FileState::kInUse; })) {
    return Advice::kInUse;
  }
  // A journal that does not belong to its file is what keeps the file
  // from being read: moved aside, the folder can be checked again.
  if (any([](const DatabaseReport& db) { return db.foreign_journal; })) {
    return Advice::kMoveJournalAside;
  }
  // Nothing that writes may touch a damaged database before it is
  // salvaged: a write can spread the damage.  Where its schema is lost,
  // only a sound copy can tell the salvage which table each row was in.
  if (any([](const DatabaseReport& db) {
        return db.state == FileState::kDamaged && db.damage.schema_lost &&
               std::none_of(db.copies.begin(), db.copies.end(),
                            [](const CopyBeside& copy) {
                              return copy.sound == true && copy.same_pages;
                            });
      })) {
    return Advice::kSalvageNeedsACopy;
  }
  if (any([](const DatabaseReport& db) {
        return db.state == FileState::kDamaged;
      })) {
    return Advice::kSalvage;
  }
  if (any([](const DatabaseReport& db) {
        return db.state == FileState::kUnreadable;
      })) {
    return Advice::kCannotBeRead;
  }
  if (any([](const DatabaseReport& db) {
        return db.database->row->required && db.state == FileState::kMissing;
      })) {
    return Advice::kNotAClientFolder;
  }
  return std::nullopt;
}

// Whether every database that a run reaches would be clean after it.
bool PlainRunCleans(const FolderPlan& plan) {
  return std::all_of(plan.databases.begin(), plan.databases.end(),
                     [](const DatabasePlan& db) { return !db.runs || db.Clean(); });
}

// The repair gives a version table its version back, before it finishes
// the run from there.
bool GivesAVersionBack(const FolderAdvice& advice) {
  return std::any_of(advice.tried.begin(), advice.tried.end(),
                     [](const TriedRepair& tried) {
                       return tried.run.has_value() &&
                              tried.run->version_to_restore.has_value();
                     });
}

// The step where the run due on a database picks up: that of the first
// statement that nothing shows was sent; the target when none is due, or
// only the version is left to store.
std::int32_t StepWhereItPicksUp(const DatabaseDescription& description,
                                const std::optional<StoppedRun>& run) {
  if (!run.has_value() ||
      run->resume.first_entry >= description.catalogue.size()) {
    return description.target_version;
  }
  return description.catalogue[run->resume.first_entry].step;
}

// The starting version whose run leaves the folder as the repair does and
// is refused the fewest statements; when a plain run leaves it so too, only
// one refused fewer than the plain run, since each refusal is a failure on
// the user's console.  A starting version changes only what a run sends to
// the database it is for: the others end as the plain run leaves them and
// are refused what it is refused there, and so no run does what the repair
// does unless the plain run does it there.  With it, what the run is
// refused in every database, in their order; none where there is none.
std::optional<QuietestStart> QuietestStartOfFolder(const std::string& folder,
                                                   const FolderReport& report,
                                                   const FolderPlan& plan,
                                                   const FolderPrint& repaired,
                                                   const FolderAdvice& advice) {
  const bool plain_run_leaves_it = plan.after_run.Same(repaired);
  for (std::size_t i = 0; i < report.databases.size(); ++i) {
    const DatabaseReport& db = report.databases[i];
    if (!db.database->row->takes_starting_version) continue;
    if (!plan.after_run.SameBesides(repaired, i)) return std::nullopt;
    std::optional<QuietestStart> quietest = QuietestStartingVersion(
        folder, db, advice.tried[i].after, *repaired.databases[i],
        StepWhereItPicksUp(db.description(), advice.tried[i].run),
        plain_run_leaves_it ? plan.databases[i].refused.size()
                            : std::numeric_limits<std::size_t>::max());
    if (!quietest.has_value()) return std::nullopt;
    QuietestStart in_folder{quietest->version, {}};
    for (std::size_t j = 0; j < plan.databases.size(); ++j) {
      const std::vector<Refusal>& refused =
          j == i ? quietest->refused : plan.databases[j].refused;
      in_folder.refused.insert(in_folder.refused.end(), refused.begin(),
                               refused.end());
    }
    return in_folder;
  }
  return std::nullopt;
}

// The advice from what the folder's databases hold, as if this user could
// write everything there.
FolderAdvice AdviseOnWhatItHolds(const std::string& folder,
                                 const FolderReport& report,
                                 const FolderPlan& plan) {
  FolderAdvice advice = NoAdvice(report);
  if (!plan.planned || !plan.arguments.empty()) return advice;
  std::vector<std::optional<StoppedRun>> runs;
  for (const DatabaseReport& db : report.databases) {
    runs.push_back(FindStoppedRun(folder, db));
    advice.run_stopped = advice.run_stopped || RunWasStopped(runs.back());
  }
  FolderPrint repaired;
  {
    const FolderView view(folder);
    for (std::size_t i = 0; i < report.databases.size(); ++i) {
      advice.tried[i] =
          RepairOnView(view, report.databases[i], std::move(runs[i]));
    }
    repaired = FolderPrint(view, report);
  }
  for (TriedRepair& tried : advice.tried) {
    tried.left_to_run = LeftToRun(tried.run, advice.run_stopped);
  }
  if (ExitStatus(report) == 0) return advice;
  const bool repair_completes =
      std::all_of(advice.tried.begin(), advice.tried.end(),
                  [](const TriedRepair& tried) {
                    return UpToDateOrAbsent(tried.after);
                  }) &&
      repaired.Readable();
  if (!repair_completes) {
    // What the repair leaves alone, such as a stored version above the
    // target, a plain run may still settle.
    advice.advice =
        PlainRunCleans(plan) ? Advice::kPlainRun : Advice::kNothingCompletes;
    return advice;
  }
  if (std::optional<QuietestStart> start =
          QuietestStartOfFolder(folder, report, plan, repaired, advice)) {
    advice.advice = Advice::kStartingVersion;
    advice.suggested_starting_version = start->version;
    advice.suggested_run_refused = std::move(start->refused);
  } else {
    advice.advice = plan.after_run.Same(repaired) ? Advice::kPlainRun
                    : GivesAVersionBack(advice)   ? Advice::kRestoreVersion
                                                  : Advice::kRepair;
  }
  return advice;
}

// A command that writes is advised only where this user can write what it
// writes: the folder and each database that is there.  Otherwise it would
// be refused statement by statement, change nothing, and be advised again.
void FirstMakeWritable(const std::string& folder, const FolderReport& report,
                       FolderAdvice* advice) {
  if (!StateOf(advice->advice).writes) return;
  std::vector<std::string> files;
  for (const DatabaseReport& db : report.databases) {
    if (db.state != FileState::kMissing) files.push_back(db.file());
  }
  std::vector<Unwritable> unwritable = FindUnwritable(folder, files);
  if (unwritable.empty()) return;
  advice->then = advice->advice;
  advice->advice = UserCanMakeAllWritable(unwritable)
                       ? Advice::kMakeWritable
                       : Advice::kCannotBeWritten;
  advice->unwritable = std::move(unwritable);
}

}  // namespace

FolderAdvice AdviseFolder(const std::string& folder, const FolderReport& report,
                          const FolderPlan& plan) {
  if (const std::optional<Advice> said = AdviceOfTheFiles(report)) {
    FolderAdvice advice = NoAdvice(report);
    advice.advice = *said;
    advice.client_folders_within = report.client_folders_within;
    if (*said == Advice::kMoveJournalAside) {
      const auto foreign = std::find_if(
          report.databases.begin(), report.databases.end(),
          [](const DatabaseReport& db) { return db.foreign_journal; });
      advice.foreign_journal =
          FileOfFolder(folder, std::string(foreign->file()) + "-journal");
    }
    FirstMakeWritable(folder, report, &advice);
    return advice;
  }
  // Nothing this upgrade or its repair writes may touch a folder that a
  // newer release wrote: they would take its version back, and that
  // release would then repeat its own steps.
  if (std::any_of(report.databases.begin(), report.databases.end(),
                  WrittenByANewerRelease)) {
    FolderAdvice advice = NoAdvice(report);
    advice.advice = Advice::kNewerRelease;
    return advice;
  }
  FolderAdvice advice = AdviseOnWhatItHolds(folder, report, plan);
  FirstMakeWritable(folder, report, &advice);
  return advice;
}

std::optional<FolderPlan> PlanAdvisedRun(const std::string& folder,
                                         const FolderReport& report,
                                         const FolderAdvice& advice) {
  if (advice.advice != Advice::kStartingVersion) return std::nullopt;
  return PlanRun(folder, report,
                 {std::to_string(*advice.suggested_starting_version)});
}

Verdict VerdictOf(const DatabaseReport& db, const TriedRepair& tried) {
  switch (db.state) {
    case FileState::kMissing: return Verdict::kNotThere;
    case FileState::kUnreadable: return Verdict::kCannotBeRead;
    case FileState::kInUse: return Verdict::kInUse;
    case FileState::kDamaged: return Verdict::kDamaged;
    case FileState::kReadable: break;
  }
  if (WrittenByANewerRelease(db)) return Verdict::kNewerRelease;
  if (UpToDate(db)) return Verdict::kAsTheTargetExpects;
  if (tried.RunStopped()) return Verdict::kRunStopped;
  if (tried.run.has_value() && tried.run->version_to_restore.has_value()) {
    return Verdict::kNoVersion;
  }
  if (db.empty_file) return Verdict::kEmptyFile;
  if (!db.pending_steps.empty()) return Verdict::kNotYetUpgraded;
  if (Complete(db)) return Verdict::kOtherVersion;
  return Verdict::kNotAsOneRun;
}

}  // namespace dbupgrade::check
