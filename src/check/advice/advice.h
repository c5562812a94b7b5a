// The one thing to do about a client folder: nothing, a plain run of
// dbupgrade, a run from the starting version that leaves the folder as one
// uninterrupted run does and is refused the fewest statements, or the
// repair.  Found by trying, on private views of the folder, what the
// repair would leave (the rest of a stopped run and its mends) and what
// each run would leave.  What each advice says and which command it gives
// is its row of the table of advice states (advice_states.h).
#ifndef DBUPGRADE_CHECK_ADVICE_ADVICE_H_
#define DBUPGRADE_CHECK_ADVICE_ADVICE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "check/inspect/write_rights.h"
#include "check/plan/plan.h"
#include "check/plan/stopped_run.h"
#include "check/repair/mends.h"

namespace dbupgrade::check {

// What the repair would do to one database, tried on a private view.
struct TriedRepair {
  std::optional<StoppedRun> run;  // the run due on it, and where it stopped
  bool needed = false;            // a run to resume, or something to mend
  MendOutcome outcome;            // made on the view
  DatabaseReport after;           // the view once repaired
  // No run began anywhere in the folder and none is due here but a whole
  // one: the repair leaves it to dbupgrade and does nothing to it.
  bool left_to_run = false;

  // A run of dbupgrade did part of its work here and was stopped.
  bool RunStopped() const { return RunWasStopped(run); }
};

enum class Advice : std::uint8_t {
  kNothing,          // everything the target version expects is there
  kPlainRun,         // a plain run of dbupgrade completes the folder
  kStartingVersion,  // so does dbupgrade with suggested_starting_version
  kRepair,           // dbupgrade-check --repair does, and no run does
  kNothingCompletes,
  kNotAFolder,         // the path names no folder
  kNotAClientFolder,   // no main database in it
  kInUse,              // another program is writing a database
  kCannotBeRead,       // a database cannot be read
  kMakeWritable,       // first take the user's read-only mark off
  kCannotBeWritten,    // only another user or an administrator can
  kMoveJournalAside,   // a journal that does not belong to its database
  kSalvage,  // a database is damaged: dbupgrade-check --salvage rebuilds it
  // A version table gives no version, and no run can store one: the repair
  // gives it back with the version the schema stands at, and finishes the
  // upgrade from there.
  kRestoreVersion,
  // A database holds a version past this upgrade's target: a newer client
  // release wrote it, and only that release's upgrade knows its steps.
  kNewerRelease,
  // A database's schema is damaged and no sound copy of it lies beside
  // it: the salvage could not tell its rows' tables.
  kSalvageNeedsACopy,
};

struct FolderAdvice {
  // One for each database of the folder, in the table's order.
  std::vector<TriedRepair> tried;
  // A run of dbupgrade did part of its work in the folder and was stopped.
  bool run_stopped = false;
  Advice advice = Advice::kNothing;
  // The starting version whose run leaves the folder as the repair does
  // and is refused the fewest statements, when some run does that and a
  // plain run either does not or is refused more (lowest_start.h).
  std::optional<std::int32_t> suggested_starting_version;
  // What that run is refused, database by database in the order the run
  // reaches them: each is a failure line on the user's console.
  std::vector<Refusal> suggested_run_refused;
  // What the advice would have been, when something must be done first
  // (kMakeWritable, kCannotBeWritten, kMoveJournalAside): the command
  // that follows.
  Advice then = Advice::kNothing;
  // Each database, side file or folder that this user cannot write, with
  // kMakeWritable and kCannotBeWritten.
  std::vector<Unwritable> unwritable;
  // The journal whose rollback leaves its database unsound, while the
  // database without it is sound, with kMoveJournalAside.
  std::string foreign_journal;
  // The client's folders inside the one checked, with kNotAClientFolder.
  std::vector<std::string> client_folders_within;
};

// No advice, with a tried repair of nothing for each database of a report.
FolderAdvice NoAdvice(const FolderReport& report);

// The state of one database in one word, as the answers open with it.
enum class Verdict : std::uint8_t {
  kNotThere,
  kCannotBeRead,
  kInUse,
  kDamaged,  // SQLite's quick check finds damage in it
  kAsTheTargetExpects,
  kRunStopped,      // a run of dbupgrade stopped in it
  kNoVersion,       // its version table gives none; no run stopped in it
  kNewerRelease,    // its stored version is past the target
  kEmptyFile,       // no bytes: none of the client's tables
  kNotYetUpgraded,  // steps are due, and no run stopped in it
  kOtherVersion,    // all there, but the stored version is not the target
  kNotAsOneRun,     // what one uninterrupted run does not leave
};
constexpr const char* NameOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kNotThere: return "not_there";
    case Verdict::kCannotBeRead: return "cannot_be_read";
    case Verdict::kInUse: return "in_use";
    case Verdict::kDamaged: return "damaged";
    case Verdict::kAsTheTargetExpects: return "as_the_target_expects";
    case Verdict::kRunStopped: return "run_stopped";
    case Verdict::kNoVersion: return "no_version";
    case Verdict::kNewerRelease: return "newer_release";
    case Verdict::kEmptyFile: return "empty_file";
    case Verdict::kNotYetUpgraded: return "not_yet_upgraded";
    case Verdict::kOtherVersion: return "other_version";
    case Verdict::kNotAsOneRun: return "not_as_one_run";
  }
  return "";
}
Verdict VerdictOf(const DatabaseReport& db, const TriedRepair& tried);

// The plan of the run the advice names when it is not a plain run (a run
// from the suggested starting version), which the answer shows instead of
// the plain run's; none otherwise.
std::optional<FolderPlan> PlanAdvisedRun(const std::string& folder,
                                         const FolderReport& report,
                                         const FolderAdvice& advice);

// Tries the repair of one database on a view of the folder, as the advice
// does; a test hands it a view of its own, to see what the trial costs.
// report: the check of the database; run: the run due on it, if any.
TriedRepair RepairOnView(const FolderView& view, const DatabaseReport& report,
                         std::optional<StoppedRun> run);

// Advises on the folder; report is its check and plan the plain run's.
// Nothing is advised when the plain run could not be planned.
FolderAdvice AdviseFolder(const std::string& folder, const FolderReport& report,
                          const FolderPlan& plan);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_ADVICE_H_
