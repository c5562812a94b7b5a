// What a run of dbupgrade would do to a client folder, found by running the
// program's own upgrade (its driver, catalogue runner, renumbering and
// arbitrage upgrade, with this project's SQLite component) on a private
// view of the folder, and checking the view afterwards.  The folder's files
// are only read.  Then what finishing the folder leaves (the rest of a
// stopped run and the repair's mends, on another view), and the one thing
// to do that leaves the folder as one uninterrupted run does: a plain run,
// a run from the lowest starting version that gets there, or the repair.
#ifndef DBUPGRADE_CHECK_PLAN_H_
#define DBUPGRADE_CHECK_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/client_check.h"
#include "check/finish.h"
#include "check/resume.h"
#include "common/catalogue.h"

namespace dbupgrade::check {

// What a run can leave behind that keeps a database from being complete.
enum Leftover : unsigned {
  kRowsHeldTwice = 1,
  kPositionClashes = 2,
  kSomethingMissing = 4,
  kVersionNotStored = 8,
  kCannotBeRead = 16,
};

// An expected row that the run would insert again.
struct WouldDuplicate {
  ExpectedRow row;
  std::size_t copies_before;
  std::size_t copies_after;
};

struct DatabasePlan {
  // False when the run would not reach the database (an arbitrage database
  // that cannot be opened), or its state after the run cannot be read.
  bool runs = false;
  std::string problem;  // why the state after the run cannot be read
  std::vector<Refusal> refused;
  // The step at which the main phase would stop at a transaction it
  // cannot end.
  std::optional<std::int32_t> stops_at_step;
  std::vector<WouldDuplicate> would_duplicate;
  std::vector<PositionClash> would_clash;
  std::optional<std::int32_t> version_before;
  std::optional<std::int32_t> version_after;
  bool version_stored = false;
  std::int32_t target_version = 0;
  // What is still missing afterwards.
  std::vector<ExpectedTable> missing_tables;
  std::vector<ExpectedColumn> missing_columns;
  std::vector<ExpectedRow> missing_rows;
  // Expected rows held more than once afterwards, by this run or before it.
  std::size_t rows_held_twice_after = 0;

  // What the run leaves that a clean run does not, as Leftover bits.
  unsigned Leftovers() const;
  bool LowersVersion() const;
  // Nothing missing, held twice or clashing afterwards, and the target
  // version stored.
  bool Clean() const;
};

// What finishing would do to one database, found on the private view with
// the repair's own code.
struct DatabaseFinish {
  std::optional<StoppedRun> run;  // the run due on it, and where it stopped
  bool needed = false;            // a run to finish, or something to mend
  FinishOutcome outcome;          // made on the view
  DatabaseReport after;           // the view once finished
};

struct FolderPlan {
  bool planned = false;  // the main database can be read
  std::vector<std::string> arguments;  // of the run planned
  DatabasePlan main;
  DatabasePlan arbitrage;

  DatabaseFinish main_finish;
  DatabaseFinish arbitrage_finish;
  // A run of dbupgrade did part of its work here and was stopped.
  bool run_stopped = false;

  enum class Advice : std::uint8_t {
    kNothing,        // everything the target version expects is there
    kPlainRun,       // a plain run of dbupgrade completes the folder
    kStartingVersion,  // so does dbupgrade with suggested_starting_version
    kRepair,         // dbupgrade-check --repair does, and no run does
    kNothingCompletes,
  };
  Advice advice = Advice::kNothing;
  // The lowest starting version whose run leaves the folder as finishing
  // it does, when finishing is needed and some run does that.
  std::optional<std::int32_t> suggested_starting_version;
};

// What a plan without arguments works out besides the plain run.
enum class Planning : std::uint8_t {
  kAdvice,     // finishing, and the one thing to do (the check)
  kFinishing,  // finishing only (the repair, which then does it)
};

// Plans a run with the given arguments; report is the check of the folder
// as it is.  Without arguments, also finishing and, when asked, the advice.
FolderPlan PlanRun(const std::string& folder, const Expectations& expected,
                   const FolderReport& report,
                   const std::vector<std::string>& arguments = {},
                   Planning planning = Planning::kAdvice);


}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_PLAN_H_
