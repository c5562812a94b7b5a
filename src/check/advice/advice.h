// The one thing to do about a client folder: nothing, a plain run of
// dbupgrade, a run from the lowest starting version that leaves the folder
// as one uninterrupted run does, or the repair.  Found by trying, on
// private views of the folder, what the repair would leave (the rest of a
// stopped run and its mends) and what each run would leave.
#ifndef DBUPGRADE_CHECK_ADVICE_ADVICE_H_
#define DBUPGRADE_CHECK_ADVICE_ADVICE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "check/inspect/inspection.h"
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
};

struct FolderAdvice {
  TriedRepair main;
  TriedRepair arbitrage;
  // A run of dbupgrade did part of its work here and was stopped.
  bool run_stopped = false;

  enum class Advice : std::uint8_t {
    kNothing,          // everything the target version expects is there
    kPlainRun,         // a plain run of dbupgrade completes the folder
    kStartingVersion,  // so does dbupgrade with suggested_starting_version
    kRepair,           // dbupgrade-check --repair does, and no run does
    kNothingCompletes,
  };
  friend constexpr const char* NameOf(Advice advice) {
    switch (advice) {
      case Advice::kNothing: return "nothing";
      case Advice::kPlainRun: return "dbupgrade";
      case Advice::kStartingVersion: return "dbupgrade_with_starting_version";
      case Advice::kRepair: return "repair";
      case Advice::kNothingCompletes: return "nothing_completes";
    }
    return "";
  }
  Advice advice = Advice::kNothing;
  // The lowest starting version whose run leaves the folder as the repair
  // does, when the repair is needed and some run does that.
  std::optional<std::int32_t> suggested_starting_version;
};

// Tries the repair of one database on a view of the folder, as the advice
// does; a test hands it a view of its own, to see what the trial costs.
// report: the check of the database; run: the run due on it, if any.
TriedRepair RepairOnView(const FolderView& view,
                         const DatabaseDescription& database,
                         const ExpectedState& expected,
                         const DatabaseReport& report,
                         std::optional<StoppedRun> run);

// Advises on the folder; report is its check and plan the plain run's.
// Nothing is advised when the plain run could not be planned.
FolderAdvice AdviseFolder(const std::string& folder,
                          const Expectations& expected,
                          const FolderReport& report, const FolderPlan& plan);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_ADVICE_ADVICE_H_
