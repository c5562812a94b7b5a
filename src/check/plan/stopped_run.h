// Where the last run of dbupgrade on a database stopped, at the granularity
// of its statements.
//
// A run that is stopped (the window closed, the power gone, a transaction
// it could not end) has sent every statement before some point and none
// after it, and has not stored its version.  The rest of that run is found
// by trying it: on a private view of the folder, the upgrade's own code is
// started from each statement of the run that begins at the stored
// version, the earliest first, and the first from which the rest sends
// nothing that was done already is where the run stopped.  Done already
// means: a table or column made again is refused because it is there, a
// row is inserted a second time, a list is renumbered that shows its
// renumbering.  Statements whose effect nothing shows (a deletion of rows
// that are gone, a rename of a caption no longer there) are sent again,
// which leaves what they left.
#ifndef DBUPGRADE_CHECK_PLAN_STOPPED_RUN_H_
#define DBUPGRADE_CHECK_PLAN_STOPPED_RUN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "common/database_description.h"

namespace dbupgrade::check {

// A statement that the database refused, with SQLite's result code.
struct RefusedStatement {
  std::string statement;
  int code = 0;

  friend bool operator==(const RefusedStatement&,
                         const RefusedStatement&) = default;
};

// The run due on a database, and where it picks up again.
struct StoppedRun {
  ResumePoint start;   // where a plain run of dbupgrade starts
  ResumePoint resume;  // the first statement that nothing shows was sent
  // What the rest of the run is refused, in the order it sends it, as a run
  // reports it (a column added to a table that is not there, say): the
  // repair expects these refusals, with these codes, and no others.
  std::vector<RefusedStatement> refused;
  // Where the database's version table gives no version (VersionState),
  // the version its schema stands at: the step of the resume point, or
  // the target when every step shows it was done.  A run can neither
  // begin there nor store its version until the table gives it, which the
  // repair does.  Where the resume point is the first entry of its step,
  // the file is as that version leaves it, and no run stopped in it.
  std::optional<std::int32_t> version_to_restore;

  // Nothing of the run was done: the rest is the whole of a plain run, as
  // when a stopped run never reached this database.
  bool Untouched() const { return resume == start; }
};

// A run of dbupgrade did part of its work and was stopped.
inline bool RunWasStopped(const std::optional<StoppedRun>& run) {
  return run.has_value() && !run->Untouched();
}

// The repair leaves a database to dbupgrade: a whole run is due on it, and
// no run stopped anywhere in the folder, which the repair would finish.
inline bool LeftToRun(const std::optional<StoppedRun>& run,
                      bool run_stopped_in_folder) {
  return run.has_value() && run->Untouched() &&
         !run->version_to_restore.has_value() && !run_stopped_in_folder;
}

// The version the schema of a database stands at, from where the rest of
// its run begins: the step of that statement, or the target.
std::int32_t SchemaVersionAt(const DatabaseDescription& description,
                             const ResumePoint& from);

// The run due on a database: none when its stored version is at or past
// the target (no run stopped before storing it), or it cannot be read.
std::optional<StoppedRun> FindStoppedRun(const std::string& folder,
                                         const DatabaseReport& report);

// Where a run picks up again, as numbers: a step and its entry (from 1)
// of the entries of that step, or a statement of the version table.
struct StopPoint {
  enum class At : std::uint8_t { kVersionTable, kVersionRow, kStep, kVersion };
  friend constexpr const char* NameOf(At at) {
    switch (at) {
      case At::kVersionTable: return "version_table";
      case At::kVersionRow: return "version_row";
      case At::kStep: return "step";
      case At::kVersion: return "version";
    }
    return "";
  }
  At at = At::kStep;
  std::int32_t step = 0;    // with kStep
  std::size_t entry = 0;    // with kStep
  std::size_t of = 0;       // the entries of the step
};
StopPoint StopPointOf(const DatabaseDescription& description,
                      const ResumePoint& from);

// Where a run stopped, after "stopped in it": the first statement that
// nothing shows it sent, as " before step 95", or " in step 113, after 3
// of its 22 statements".
std::string WhereItStopped(const DatabaseDescription& description,
                           const ResumePoint& from);

// The step and the entry (from 1) of the step where a run picks up again,
// and its statement, in UTF-8, for the report.
std::string DescribeResumePoint(const DatabaseDescription& description,
                                const ResumePoint& from);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_PLAN_STOPPED_RUN_H_
