/*
 * Rehearses an upgrade by letting it run for real on a view of the folder, then compares the
 * reports from before with inspections of that same view. PlanRun makes the view and RunOnView
 * sends the run to it. PlanMain and PlanArbitrage then inspect the view and add what the run said
 * of itself. The order matters: an inspection or print taken before the run would show the folder
 * unchanged.
 */
#include "check/plan/plan.h"

#include <functional>
#include <memory>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/findings.h"
#include "check/inspect/fingerprint.h"
#include "component/sqlite_database.h"
#include "driver/making_binder.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// The plan of one database from the check before the run, the check after
// it, and what the run said of itself.
DatabasePlan Compare(const DatabaseReport& before, const DatabaseReport& after,
                     const ExpectedState& expected) {
  DatabasePlan plan;
  plan.state = PlanState::kPlanned;
  plan.target_version = after.target_version;
  plan.version_before = before.stored_version;
  // On this return version_after and would_duplicate stay empty, so LowersVersion() answers false
  // for such a plan.
  if (after.state != FileState::kReadable) {
    plan.state = PlanState::kUnreadableAfter;
    plan.why = after.why.empty() ? "it is not there" : after.why;
    return plan;
  }
  plan.version_after = after.stored_version;
  for (const ExpectedRow& row : expected.rows) {
    const std::size_t copies_before = before.CopiesOf(row);
    const std::size_t copies_after = after.CopiesOf(row);
    // Only copies the run added count. Going from 0 to 1 is the normal insert and 2 to 2 was there
    // before the run, but 1 to 2 is listed.
    if (copies_after > 1 && copies_after > copies_before) {
      plan.would_duplicate.push_back({row, copies_before, copies_after});
    }
  }
  plan.after = after;
  return plan;
}

DatabasePlan PlanMain(const DatabaseReport& before, const FolderView& view,
                      const ExpectedState& expected, const RunOutcome& run) {
  DatabasePlan plan =
      Compare(before, InspectInView(view, MainDatabase(), expected), expected);
  plan.refused = run.main.refused;
  plan.stops_at_step = run.main.stopped_at_step;
  plan.version_stored = run.main.version_stored;
  return plan;
}

DatabasePlan PlanArbitrage(const DatabaseReport& before,
                           const FolderView& view,
                           const ExpectedState& expected,
                           const RunOutcome& run) {
  // With no arbitrage outcome there is nothing to inspect. version_stored stays false, so Clean()
  // is false for this plan too.
  if (!run.arbitrage.has_value()) {
    DatabasePlan untouched;
    untouched.target_version = ArbitrageDatabase().target_version;
    untouched.version_before = before.stored_version;
    return untouched;
  }
  DatabasePlan plan = Compare(
      before, InspectInView(view, ArbitrageDatabase(), expected), expected);
  plan.refused = run.arbitrage->refused;
  plan.version_stored = run.arbitrage->version_stored;
  return plan;
}

}  // namespace

bool DatabasePlan::LowersVersion() const {
  // A version missing on either side counts as not lowered.
  return version_before.has_value() && version_after.has_value() &&
         *version_after < *version_before;
}

bool DatabasePlan::Clean() const {
  // An empty version_after never equals the target, so a database left without a version fails
  // here.
  if (state != PlanState::kPlanned || !version_stored ||
      version_after != target_version) {
    return false;
  }
  for (const FindingKind& kind : FindingKinds()) {
    // Findings in other buckets do not stop a plan from being clean.
    const bool leaves = kind.bucket == Bucket::kMissing ||
                        kind.bucket == Bucket::kDuplicated ||
                        kind.bucket == Bucket::kClashes;
    if (leaves && kind.count(after) > 0) return false;
  }
  return true;
}

RunOutcome RunOnView(const FolderView& view,
                     const std::vector<std::string>& arguments) {
  // The component's databases, opened on the view instead of the folder:
  // the main one and the arbitrage one, and no more.
  MakingBinder<orvexdb::SqliteDatabase> binder(
      [&view] {
        // The lambda holds the view by reference, so the binder must not outlive it.
        return std::make_unique<orvexdb::SqliteDatabase>(view.vfs_name());
      },
      2);
  QuietConsole console;
  return RunUpgrade(arguments, binder, console);
}

FolderPlan PlanRun(const std::string& folder, const Expectations& expected,
                   const FolderReport& report,
                   const std::vector<std::string>& arguments) {
  FolderPlan plan;
  plan.arguments = arguments;
  // A database that another program is writing would be planned from a
  // state that is not yet a state.
  if (report.main.state != FileState::kReadable ||
      report.arbitrage.state == FileState::kInUse) {
    // The arguments are already filled in, but planned stays false and ToShow() then gives null
    // for both databases.
    return plan;
  }
  plan.planned = true;
  // One view serves the run, both inspections and the print, so the later steps see what the run
  // wrote.
  const FolderView view(folder);
  const RunOutcome run = RunOnView(view, arguments);
  plan.main = PlanMain(report.main, view, expected.main, run);
  plan.arbitrage = PlanArbitrage(report.arbitrage, view, expected.arbitrage, run);
  plan.after_run = FolderPrint(view, expected);
  return plan;
}

}  // namespace dbupgrade::check

