// What a run of dbupgrade would do to a client folder, found by running the
// program's own upgrade (its driver, catalogue runner, renumbering and
// arbitrage upgrade, with this project's SQLite component) on a private
// view of the folder, and checking the view afterwards.  The folder's files
// are only read.
#ifndef DBUPGRADE_CHECK_PLAN_PLAN_H_
#define DBUPGRADE_CHECK_PLAN_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/inspect/fingerprint.h"
#include "check/inspect/report.h"
#include "vfs/folder_view.h"
#include "common/catalogue.h"
#include "driver/run.h"

namespace dbupgrade::check {

// An expected row that the run would insert again.
struct WouldDuplicate {
  ExpectedRow row;
  std::size_t copies_before;
  std::size_t copies_after;
};

// What a run would do to one database.
struct DatabasePlan {
  // Whether the run reaches the database: not an arbitrage database that
  // the component cannot open.
  bool runs = false;
  std::vector<Refusal> refused;
  // The step at which the main phase would stop at a transaction it
  // cannot end.
  std::optional<std::int32_t> stops_at_step;
  std::vector<WouldDuplicate> would_duplicate;
  std::optional<std::int32_t> version_before;
  std::optional<std::int32_t> version_after;
  bool version_stored = false;
  std::int32_t target_version = 0;
  // The check of the database after the run: what is still missing, held
  // more than once (by this run or before it) or clashing.
  DatabaseReport after;

  // Fine when the database can be read after the run; otherwise why not.
  Status ReadAfter() const;
  bool LowersVersion() const;
  // Readable afterwards, nothing missing, held twice or clashing, and the
  // target version stored.
  bool Clean() const;
};

struct FolderPlan {
  bool planned = false;  // every required database can be read
  std::vector<std::string> arguments;  // of the run planned
  // One for each database of the folder, in the table's order; none when
  // nothing was planned.
  std::vector<DatabasePlan> databases;
  // What users see of the folder after the run.
  FolderPrint after_run;

  // The plan of a database, when there is one to show.
  const DatabasePlan* ToShow(const DatabaseReport& db, std::size_t index) const {
    return planned && db.state == FileState::kReadable ? &databases[index]
                                                       : nullptr;
  }
};

// Plans a run with the given arguments; report is the check of the folder
// as it is.
FolderPlan PlanRun(const std::string& folder, const FolderReport& report,
                   const std::vector<std::string>& arguments = {});

// The program's own run with the given arguments on a view, quietly.
RunOutcome RunOnView(const FolderView& view,
                     const std::vector<std::string>& arguments);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_PLAN_PLAN_H_
