#include "check/plan.h"

#include <functional>
#include <memory>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "component/sqlite_database.h"
#include "driver/run.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// The upgrade's console during a planned run: the plan takes the run's
// results, not its text, and nothing waits for a reader.
class QuietConsole final : public Console {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
  void Pause(std::uint32_t) override {}
  void WriteError(std::string_view) override {}
};

// Hands the driver the component's databases, opened on the view instead
// of the folder.  After `objects` objects it hands out none: a run planned
// for the main database alone then ends before the arbitrage phase.
class ViewBinder final : public ComponentBinder {
 public:
  ViewBinder(const FolderView& view, std::size_t objects)
      : view_(view), objects_(objects) {}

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
    plan.problem = after.problem.empty() ? "it is not there" : after.problem;
    return plan;
  }
  plan.version_after = after.stored_version;
  for (std::size_t i = 0; i < expected.rows.size(); ++i) {
    const std::size_t copies_before = before.row_copies.at(i);
    const std::size_t copies_after = after.row_copies.at(i);
    if (copies_after > 1 && copies_after > copies_before) {
      plan.would_duplicate.push_back(
          {expected.rows[i], copies_before, copies_after});
    }
  }
  plan.would_clash = after.position_clashes;
  plan.missing_tables = after.missing_tables;
  plan.missing_columns = after.missing_columns;
  plan.missing_rows = after.missing_rows;
  plan.rows_held_twice_after = after.duplicated_rows.size();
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
  if (!runs || !problem.empty()) return kCannotBeRead;
  unsigned leftovers = 0;
  if (rows_held_twice_after > 0) leftovers |= kRowsHeldTwice;
  if (!would_clash.empty()) leftovers |= kPositionClashes;
  if (!missing_tables.empty() || !missing_columns.empty() ||
      !missing_rows.empty()) {
    leftovers |= kSomethingMissing;
  }
  if (!version_stored || version_after != target_version) {
    leftovers |= kVersionNotStored;
  }
  return leftovers;
}

bool DatabasePlan::LowersVersion() const {
  return version_before.has_value() && version_after.has_value() &&
         *version_after < *version_before;
}

bool DatabasePlan::Clean() const { return Leftovers() == 0; }

std::vector<std::int32_t> DistinctStartingVersions() {
  std::set<std::int32_t, std::greater<>> versions{
      MainDatabase().target_version};
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    versions.insert(entry.step);
  }
  return {versions.begin(), versions.end()};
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
    return plan;
  }
  plan.planned = true;
  {
    const FolderView view(folder);
    const RunOutcome run = RunOnView(view, arguments, Phases::kBoth);
    plan.main = PlanMain(report.main, view, expected.main, run);
    plan.arbitrage =
        PlanArbitrage(report.arbitrage, view, expected.arbitrage, run);
  }
  if (plan.main.Clean()) return plan;
  plan.searched = true;
  for (const std::int32_t version : DistinctStartingVersions()) {
    const FolderView view(folder);
    const RunOutcome run =
        RunOnView(view, {std::to_string(version)}, Phases::kMainOnly);
    const DatabasePlan trial = PlanMain(report.main, view, expected.main, run);
    if (trial.Clean()) {
      plan.suggested_starting_version = version;
      plan.unclean_ranges.clear();
      break;
    }
    if (!plan.unclean_ranges.empty() &&
        plan.unclean_ranges.back().leftovers == trial.Leftovers()) {
      plan.unclean_ranges.back().lowest = version;
    } else {
      plan.unclean_ranges.push_back({version, version, trial.Leftovers()});
    }
  }
  return plan;
}

}  // namespace dbupgrade::check
