// Finishing a database: what dbupgrade-check --repair does to each one, and
// what the check plans on its private view, with the same code.
//
// First the rest of a stopped run, from the statement it stopped before,
// through the upgrade's own code, so that what it sends is what the run
// would have sent.  Then the mends of what runs did twice or a refused write
// left undone, each one only where the database shows its need: tables,
// columns and rows a step makes that are missing (made with that step's
// statement), renames and deletions whose rows are still there (sent
// again), lists renumbered twice or not at all (laid out as one run lays
// them out), rows held twice (the later copies deleted), and the version.
// All of it in one transaction, which is committed only when the check,
// run again inside it, finds nothing left that it set out to mend.
#ifndef DBUPGRADE_CHECK_FINISH_H_
#define DBUPGRADE_CHECK_FINISH_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/client_check.h"
#include "common/catalogue.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {

struct Mend {
  enum class Kind : std::uint8_t {
    kCreateTable,
    kAddColumn,
    kDeleteCopy,
    kMoveColumn,
    kStoreVersion,
    kFinishRun,
    kInsertRow,
    kRename,
    kDeleteRows,
    kReorderColumn,
  };
  Kind kind;
  std::string description;  // UTF-8, for the report
  bool done = false;        // the database accepted its statements
};

// Called before each statement that finishing sends: a test uses it to end
// the process at a chosen point.
using StatementGate = std::function<void(const std::string& statement)>;

// Where one database's run picks up again, as the plan found it.
struct RunToFinish {
  ResumePoint from;
  // Nothing of the run was done: the rest is all of it, as when a stopped
  // run never reached this database.
  bool whole = false;
  // The statements that the rest of the run is refused, as a run reports
  // them (a column added to a table that is not there, say); the finishing
  // expects these and no others.
  std::vector<std::string> refused;
};

struct FinishOutcome {
  bool committed = false;
  // What the check still finds, in UTF-8, when the mends were not enough.
  std::string left;
  // The statement the database refused unexpectedly, with SQLite's reason;
  // finishing stopped there and rolled back what was open.
  std::optional<std::string> refusal;
  // The statements the finished run refused, as a run reports them.
  std::vector<std::string> run_refused;
  std::vector<Mend> mends;
};

// Finishes one open database in one transaction of its own.  run: the rest
// of a stopped run to send first, if any; with expected refusals, any other
// refusal of the run ends finishing.
FinishOutcome FinishDatabase(orvexdb::SqliteDatabase& database,
                             const DatabaseDescription& description,
                             const ExpectedState& expected,
                             const std::optional<RunToFinish>& run,
                             bool refusals_known, const StatementGate& gate);

// Whether anything is to be done: a run to finish, or a mend.
bool NeedsFinishing(const DatabaseReport& report,
                    const DatabaseDescription& description,
                    const std::optional<RunToFinish>& run);

// New positions for the columns of a grid list, given in the order the list
// shows them: every column gets its own position, the order stays, and as
// few columns as possible move; of equally few, the columns shown first
// keep theirs.  A column that moves takes the position right after the
// column in front of it (0 for the first).  No position below 0 is given.
std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown);

// The step and the entry (from 1) of the step where a run picks up again,
// and its statement, in UTF-8, for the report.
std::string DescribeResumePoint(const DatabaseDescription& description,
                                const ResumePoint& from);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINISH_H_
