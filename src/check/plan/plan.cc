#include "check/plan/plan.h"

#include <memory>

#include "check/findings/findings.h"
#include "check/inspect/inspection.h"
#include "component/sqlite_database.h"
#include "driver/making_binder.h"

namespace dbupgrade::check {
namespace {

// The plan of one database from the check before the run, the check after
// it, and what the run said of itself.
DatabasePlan PlanOf(const DatabaseReport& before, const FolderView& view,
                    const DatabaseUpgrade* upgraded) {
  DatabasePlan plan;
  plan.target_version = before.target_version();
  plan.version_before = before.stored_version;
  if (upgraded == nullptr) return plan;
  plan.runs = true;
  plan.refused = upgraded->refused;
  plan.stops_at_step = upgraded->stopped_at_step;
  plan.version_stored = upgraded->version_stored;
  plan.after = InspectInView(view, *before.database);
  if (plan.after.state != FileState::kReadable) return plan;
  plan.version_after = plan.after.stored_version;
  for (const ExpectedRow& row : before.expected().rows) {
    const std::size_t copies_before = before.CopiesOf(row);
    const std::size_t copies_after = plan.after.CopiesOf(row);
    if (copies_after > 1 && copies_after > copies_before) {
      plan.would_duplicate.push_back({row, copies_before, copies_after});
    }
  }
  return plan;
}

}  // namespace

Status DatabasePlan::ReadAfter() const {
  if (after.state == FileState::kReadable) return Status();
  return Status::Failure(after.problem.ok() ? "it is not there"
                                            : after.problem.why());
}

bool DatabasePlan::LowersVersion() const {
  // A version missing on either side counts as not lowered.
  return version_before.has_value() && version_after.has_value() &&
         *version_after < *version_before;
}

bool DatabasePlan::Clean() const {
  if (!runs || !ReadAfter().ok() || !version_stored ||
      version_after != target_version) {
    return false;
  }
  for (const FindingKind& kind : FindingKinds()) {
    const bool leaves = kind.bucket == Bucket::kMissing ||
                        kind.bucket == Bucket::kDuplicated ||
                        kind.bucket == Bucket::kClashes;
    if (leaves && CountOf(kind, after) > 0) return false;
  }
  return true;
}

RunOutcome RunOnView(const FolderView& view,
                     const std::vector<std::string>& arguments) {
  // The component's databases, opened on the view instead of the folder:
  // one for each database of the folder, and no more.
  MakingBinder<orvexdb::SqliteDatabase> binder(
      [&view] {
        return std::make_unique<orvexdb::SqliteDatabase>(view.vfs_name());
      },
      FolderDatabases().size());
  QuietConsole console;
  return RunUpgrade(arguments, binder, console);
}

FolderPlan PlanRun(const std::string& folder, const FolderReport& report,
                   const std::vector<std::string>& arguments) {
  FolderPlan plan;
  plan.arguments = arguments;
  // A database that another program is writing would be planned from a
  // state that is not yet a state.
  for (const DatabaseReport& db : report.databases) {
    if ((db.database->row->required && db.state != FileState::kReadable) ||
        db.state == FileState::kInUse) {
      return plan;
    }
  }
  if (report.databases.empty()) return plan;
  plan.planned = true;
  const FolderView view(folder);
  const RunOutcome run = RunOnView(view, arguments);
  for (const DatabaseReport& db : report.databases) {
    plan.databases.push_back(PlanOf(db, view, db.database->row->upgraded(run)));
  }
  plan.after_run = FolderPrint(view, report);
  return plan;
}

}  // namespace dbupgrade::check
