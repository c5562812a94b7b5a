/*
 * Runs the real upgrade against private views of a client folder and works out what it would leave
 * behind. PlanRun leads: on a first view it runs the upgrade and compares each database before and
 * after; on a second, fresh view it finishes stopped runs and mends. It takes a fingerprint of
 * both ends while their views still exist. Comparing the two fingerprints then decides whether a
 * plain run, a starting version or the repair is advised.
 */
#include "check/plan.h"

#include <memory>

#include "arbdb/arbitrage_upgrade.h"
#include "check/lowest_start.h"
#include "component/sqlite_database.h"
#include "driver/run.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// Hands the driver the component's databases, opened on the view instead
// of the folder.  After `objects` objects it hands out none: a run planned
// for the main database alone then ends before the arbitrage phase.
class ViewBinder final : public ComponentBinder {
 public:
  // Keeps a reference to the view, which must outlive the binder.
  ViewBinder(const FolderView& view, std::size_t objects)
      : view_(view), objects_(objects) {}

  // The factory captures this binder and returns raw pointers that the binder owns, so the binder
  // must live until the run has ended. Holding each database by unique_ptr keeps those pointers
  // valid when the vector grows.
  DatabaseFactory Bind(std::string* /*failure*/) override {
    return [this]() -> orvexdb::Database* {
      if (databases_.size() >= objects_) return nullptr;
      databases_.push_back(
          std::make_unique<orvexdb::SqliteDatabase>(view_.vfs_name()));
      return databases_.back().get();
    };
  }

 private:
  const FolderView& view_;
  std::size_t objects_;
  std::vector<std::unique_ptr<orvexdb::SqliteDatabase>> databases_;
};

enum class Phases { kBoth, kMainOnly };

RunOutcome RunOnView(const FolderView& view,
                     const std::vector<std::string>& arguments,
                     Phases phases) {
  // The limit counts objects handed out: with 1, the first request gets a database and the second
  // gets null.
  ViewBinder binder(view, phases == Phases::kBoth ? 2 : 1);
  QuietConsole console;
  return RunUpgrade(arguments, binder, console);
}

// The plan of one database from the check before the run, the check after
// it, and what the run said of itself.
DatabasePlan Compare(const DatabaseReport& before, const DatabaseReport& after,
                     const ExpectedState& expected) {
  DatabasePlan plan;
  plan.runs = true;
  plan.target_version = after.target_version;
  plan.version_before = before.stored_version;
  if (after.state != FileState::kReadable) {
    // A missing file may come with no text, but Leftovers recognises an unreadable result by a
    // problem that is not empty, so one is always filled in.
    plan.problem = after.problem.empty() ? "it is not there" : after.problem;
    return plan;
  }
  plan.version_after = after.stored_version;
  // row_copies runs parallel to expected.rows, so both reports must come from the same
  // expectations; at() throws if one is shorter.
  for (std::size_t i = 0; i < expected.rows.size(); ++i) {
    const std::size_t copies_before = before.row_copies.at(i);
    const std::size_t copies_after = after.row_copies.at(i);
    // Going from 1 copy to 2 is listed, and so is 0 to 2. Going from 0 to 1 is an ordinary insert,
    // and 2 to 2 was doubled before the run.
    if (copies_after > 1 && copies_after > copies_before) {
      plan.would_duplicate.push_back(
          {expected.rows[i], copies_before, copies_after});
    }
  }
  // Taken from the state afterwards without comparing, so clashes the folder already had are
  // included.
  plan.would_clash = after.position_clashes;
  plan.missing_tables = after.missing_tables;
  plan.missing_columns = after.missing_columns;
  plan.missing_rows = after.missing_rows;
  plan.rows_held_twice_after = after.duplicated_rows.size();
  return plan;
}

DatabasePlan PlanMain(const DatabaseReport& before, const FolderView& view,
                      const ExpectedState& expected, const RunOutcome& run) {
  // The view must already hold the result of the run. What was refused and where it stopped come
  // from the run's own account.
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
  // The run never reached this database. runs stays false, which Leftovers turns into
  // kCannotBeRead, so callers that accept an untouched database have to test runs first.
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

unsigned DatabasePlan::Leftovers() const {
  // Returned alone, because the fields tested below were not filled in for such a plan.
  if (!runs || !problem.empty()) return kCannotBeRead;
  // The bits add up: a row held twice and a version not stored give 1 | 8 = 9.
  unsigned leftovers = 0;
  if (rows_held_twice_after > 0) leftovers |= kRowsHeldTwice;
  if (!would_clash.empty()) leftovers |= kPositionClashes;
  if (!missing_tables.empty() || !missing_columns.empty() ||
      !missing_rows.empty()) {
    leftovers |= kSomethingMissing;
  }
  // The run's word is not enough: the version read back must match too. An empty version_after
  // also differs from the target.
  if (!version_stored || version_after != target_version) {
    leftovers |= kVersionNotStored;
  }
  return leftovers;
}

// False when either version is unknown; 120 ending as 119 is a lowering.
bool DatabasePlan::LowersVersion() const {
  return version_before.has_value() && version_after.has_value() &&
         *version_after < *version_before;
}

bool DatabasePlan::Clean() const { return Leftovers() == 0; }

namespace {

// Both databases of the view, to compare two ends of the folder by.
struct FolderPrint {
  std::optional<std::string> main;
  std::optional<std::string> arbitrage;

  FolderPrint(const FolderView& view, const Expectations& expected)
      : main(FingerprintInView(view, MainDatabase(), expected.main)),
        arbitrage(
            FingerprintInView(view, ArbitrageDatabase(), expected.arbitrage)) {}

  bool Readable() const { return main.has_value() && arbitrage.has_value(); }
  bool Same(const FolderPrint& other) const {
    // Without the Readable test, two databases that both failed to give a fingerprint would
    // compare equal as empty optionals.
    return Readable() && main == other.main && arbitrage == other.arbitrage;
  }
};

// Finishes one database on the view, as the repair would.
DatabaseFinish FinishOnView(const FolderView& view,
                            const DatabaseDescription& database,
                            const ExpectedState& expected,
                            const DatabaseReport& report,
                            std::optional<StoppedRun> run) {
  DatabaseFinish finish;
  finish.run = std::move(run);
  std::optional<RunToFinish> rest;
  if (finish.run.has_value()) rest = finish.run->rest;
  finish.needed = NeedsFinishing(report, database, rest);
  if (finish.needed) {
    // Opened through the view's VFS, so the mends land in the view and not in the folder.
    orvexdb::SqliteDatabase opened(view.vfs_name());
    if (opened.Open(database.file, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
      finish.outcome =
          FinishDatabase(opened, database, expected, rest, false, nullptr);
      opened.Close();
    }
  }
  // Inspected even when nothing was needed; the report then shows the database as this view found
  // it.
  finish.after = InspectInView(view, database, expected);
  return finish;
}

// A missing database counts as up to date here, as there is nothing in it to finish.
bool UpToDate(const DatabaseReport& report) {
  return report.state == FileState::kMissing || report.UpToDate();
}

}  // namespace

FolderPlan PlanRun(const std::string& folder, const Expectations& expected,
                   const FolderReport& report,
                   const std::vector<std::string>& arguments,
                   Planning planning) {
  FolderPlan plan;
  plan.arguments = arguments;
  // A database that another program is writing would be planned from a
  // state that is not yet a state.
  if (report.main.state != FileState::kReadable ||
      report.arbitrage.state == FileState::kInUse) {
    return plan;
  }
  plan.planned = true;
  // Optional because it is filled inside the block, where the view lives, and read after the view
  // is gone.
  std::optional<FolderPrint> plain;
  {
    // Kept in its own scope: finishing below starts from the folder as it is, on another view, not
    // from what this run made of it.
    const FolderView view(folder);
    const RunOutcome run = RunOnView(view, arguments, Phases::kBoth);
    plan.main = PlanMain(report.main, view, expected.main, run);
    plan.arbitrage =
        PlanArbitrage(report.arbitrage, view, expected.arbitrage, run);
    plain.emplace(view, expected);
  }
  // A run with arguments is planned for its own sake; finishing and advice are worked out only for
  // a plain run.
  if (!arguments.empty()) return plan;

  std::optional<StoppedRun> main_run =
      FindStoppedRun(folder, MainDatabase(), expected.main, report.main);
  std::optional<StoppedRun> arbitrage_run = FindStoppedRun(
      folder, ArbitrageDatabase(), expected.arbitrage, report.arbitrage);
  // An untouched run has done no work yet, so it does not count as stopped. This must be read
  // before both runs are moved from below.
  plan.run_stopped = (main_run && !main_run->Untouched()) ||
                     (arbitrage_run && !arbitrage_run->Untouched());
  std::optional<FolderPrint> finished;
  {
    const FolderView view(folder);
    // Both databases are finished on one view, so that a single fingerprint covers the folder's
    // end state.
    plan.main_finish = FinishOnView(view, MainDatabase(), expected.main,
                                    report.main, std::move(main_run));
    plan.arbitrage_finish =
        FinishOnView(view, ArbitrageDatabase(), expected.arbitrage,
                     report.arbitrage, std::move(arbitrage_run));
    finished.emplace(view, expected);
  }
  // The advice stays kNothing, either because nothing is wrong or because the repair asked for
  // finishing alone.
  if (report.ExitStatus() == 0 || planning == Planning::kFinishing) {
    return plan;
  }
  // Requiring Readable here is also what makes it valid to dereference finished->main further
  // down.
  const bool finishing_completes = UpToDate(plan.main_finish.after) &&
                                   UpToDate(plan.arbitrage_finish.after) &&
                                   finished->Readable();
  if (!finishing_completes) {
    // What finishing leaves alone, such as a stored version above the
    // target, a plain run may still settle.
    plan.advice = plan.main.Clean() && (!plan.arbitrage.runs ||
                                        plan.arbitrage.Clean())
                      ? FolderPlan::Advice::kPlainRun
                      : FolderPlan::Advice::kNothingCompletes;
    return plan;
  }
  // The simplest remedy is tried first: a plain run, then a starting version, and the repair last.
  if (plain->Same(*finished)) {
    plan.advice = FolderPlan::Advice::kPlainRun;
    return plan;
  }
  // A starting version changes only what a run sends to the main database:
  // the arbitrage database ends as the plain run leaves it, and so no run
  // does what finishing does unless the plain run does it there.
  if (plain->arbitrage == finished->arbitrage) {
    plan.suggested_starting_version =
        LowestStartingVersion(folder, expected.main, report.main,
                              plan.main_finish.after, *finished->main);
  }
  // Empty either because the arbitrage databases ended differently and no search was made, or
  // because the search found no version.
  plan.advice = plan.suggested_starting_version.has_value()
                    ? FolderPlan::Advice::kStartingVersion
                    : FolderPlan::Advice::kRepair;
  return plan;
}

}  // namespace dbupgrade::check
