#include "check/advice/advice.h"

#include <span>
#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/fingerprint.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

using Advice = FolderAdvice::Advice;

// Tries the repair of one database on the view.
TriedRepair RepairOnView(const FolderView& view,
                         const DatabaseDescription& database,
                         const ExpectedState& expected,
                         const DatabaseReport& report,
                         std::optional<StoppedRun> run) {
  TriedRepair tried;
  tried.run = std::move(run);
  const StoppedRun* stopped = tried.run.has_value() ? &*tried.run : nullptr;
  tried.needed = NeedsMending(report, database, stopped);
  if (tried.needed) {
    orvexdb::SqliteDatabase opened(view.vfs_name());
    if (opened.Open(database.file, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
      tried.outcome = MendDatabase(opened, opened.connection(), database,
                                   expected, stopped, Refusals::kAny, nullptr);
      opened.Close();
    }
  }
  tried.after = InspectInView(view, database, expected);
  return tried;
}

bool UpToDate(const DatabaseReport& report) {
  return report.state == FileState::kMissing || report.UpToDate();
}

// The starting versions whose run may leave the main database as the
// repair does: the step where its stopped run picks up, when that is the
// first entry of a step, and every step below it, highest first.
std::vector<std::int32_t> CandidateStartingVersions(const StoppedRun& run) {
  const std::span<const CatalogueEntry> catalogue = MainDatabase().catalogue;
  const ResumePoint& from = run.resume;
  std::vector<std::int32_t> candidates;
  if (from.version_table != ResumePoint::VersionTable::kThere) return {};
  const std::size_t first = from.first_entry;
  if (first > 0 && first < catalogue.size() &&
      catalogue[first - 1].step == catalogue[first].step) {
    return {};  // within a step: no starting version gets there
  }
  candidates.push_back(first < catalogue.size() ? catalogue[first].step
                                                : MainDatabase().target_version);
  for (std::size_t i = std::min(first, catalogue.size()); i-- > 0;) {
    if (catalogue[i].step != candidates.back()) {
      candidates.push_back(catalogue[i].step);
    }
  }
  return candidates;
}

// The lowest starting version whose run leaves what the repair leaves,
// and is refused nothing more than a run from where the stopped run picks
// up: below that step, only steps whose statements the database takes
// again and that change nothing the second time, whose work the check
// cannot see, so that they are made if they were not.
std::optional<std::int32_t> LowestStartingVersion(
    const std::string& folder, const Expectations& expected,
    const StoppedRun& run, const std::string& repaired) {
  std::optional<std::int32_t> lowest;
  std::optional<std::size_t> refusals;
  for (const std::int32_t version : CandidateStartingVersions(run)) {
    const FolderView view(folder);
    const RunOutcome outcome = RunOnView(view, {std::to_string(version)});
    const std::size_t refused =
        outcome.main.refused.size() +
        (outcome.arbitrage.has_value() ? outcome.arbitrage->refused.size() : 0);
    if (FolderFingerprint(view, expected) != repaired ||
        refused != refusals.value_or(refused)) {
      break;
    }
    refusals = refused;
    lowest = version;
  }
  return lowest;
}

}  // namespace

FolderAdvice AdviseFolder(const std::string& folder,
                          const Expectations& expected,
                          const FolderReport& report, const FolderPlan& plan) {
  FolderAdvice advice;
  if (!plan.planned || !plan.arguments.empty()) return advice;
  std::optional<StoppedRun> main_run =
      FindStoppedRun(folder, MainDatabase(), expected.main, report.main);
  std::optional<StoppedRun> arbitrage_run = FindStoppedRun(
      folder, ArbitrageDatabase(), expected.arbitrage, report.arbitrage);
  advice.run_stopped = (main_run && !main_run->Untouched()) ||
                       (arbitrage_run && !arbitrage_run->Untouched());
  std::string repaired;
  {
    const FolderView view(folder);
    advice.main = RepairOnView(view, MainDatabase(), expected.main,
                               report.main, std::move(main_run));
    advice.arbitrage =
        RepairOnView(view, ArbitrageDatabase(), expected.arbitrage,
                     report.arbitrage, std::move(arbitrage_run));
    repaired = FolderFingerprint(view, expected);
  }
  if (report.ExitStatus() == 0) return advice;
  const bool repair_completes = UpToDate(advice.main.after) &&
                                UpToDate(advice.arbitrage.after) &&
                                !repaired.empty();
  if (!repair_completes) {
    // What the repair leaves alone, such as a stored version above the
    // target, a plain run may still settle.
    advice.advice =
        plan.main.Clean() && (!plan.arbitrage.Runs() || plan.arbitrage.Clean())
            ? Advice::kPlainRun
            : Advice::kNothingCompletes;
    return advice;
  }
  if (plan.fingerprint == repaired) {
    advice.advice = Advice::kPlainRun;
    return advice;
  }
  advice.advice = Advice::kRepair;
  if (!advice.main.run.has_value()) return advice;
  advice.suggested_starting_version =
      LowestStartingVersion(folder, expected, *advice.main.run, repaired);
  if (advice.suggested_starting_version.has_value()) {
    advice.advice = Advice::kStartingVersion;
  }
  return advice;
}

}  // namespace dbupgrade::check
