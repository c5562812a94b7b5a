/*
 * Disturbs a copy of a client folder, follows each way support may complete it, and records how
 * the folder ends, for comparison with one uninterrupted run. A StartingFolder is built first: its
 * measured calls and writes bound the cases SweepCases makes, and its view is what the ends are
 * compared with. FollowEveryPath then applies one case and gives each path its own copy, so no
 * path sees another's changes. On request it also tries other starting versions, looking for a run
 * that ends the same with fewer refusals.
 */
#include "testing/support_paths.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "check/advice/advice.h"
#include "check/advice/advice_states.h"
#include "check/advice/lowest_start.h"
#include "check/answer/text_answer.h"
#include "check/inspect/folder_check.h"
#include "check/repair/repair.h"
#include "maindb/main_catalogue.h"
#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/release_folder.h"
#include "testing/sample_client.h"

namespace dbupgrade::testing {
namespace {

// Derived once, on the first call, and shared by the checks and repairs after it. If the
// derivation fails it throws, and the static stays uninitialised, so the next call tries again.
const check::Expectations& Expected() {
  static const check::Expectations expected = [] {
    Result<check::Expectations> derived = check::DeriveExpectations();
    if (!derived.ok()) throw std::runtime_error(derived.why());
    return std::move(derived).value();
  }();
  return expected;
}

void CreateBase(Base base, const std::string& folder) {
  if (base == Base::kUsersOwn) {
    CreateUsersOwnClient(DBUPGRADE_SAMPLE_DIR, folder);
    return;
  }
  CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder);
  // The historic base keeps NewArbitrage.dat from the sample and swaps only the main database, so
  // the sample has to be built first.
  if (base == Base::kHistoric134) {
    UseRelease134MainDatabase(DBUPGRADE_TESTDATA_DIR, folder);
  }
}

void RepairThenRunWhatItNames(const std::string& folder) {
  using State = check::RepairState;
  const check::FolderRepair repair = check::RepairFolder(folder, Expected());
  for (const check::DatabaseRepair& db : repair.databases) {
    // RunUpgradeIn takes the folder, not one database, so the first database whose repair names a
    // run is enough, and at most one run follows.
    if (db.state == State::kRunInstead) {
      RunUpgradeIn(folder);
      return;
    }
  }
}

// The statements a run was refused, both databases together: each is a
// failure line on the console.
std::size_t RefusedIn(const RunOutcome& run) {
  return run.main.refused.size() +
         (run.arbitrage.has_value() ? run.arbitrage->refused.size() : 0);
}

// Follows the command the check advises, as its JSON gives it to a
// script: an argument list and the folder to run it in.
bool FollowTheCheck(const std::string& folder,
                    const check::FolderAdvice& advice,
                    std::optional<std::size_t>* run_refused) {
  // Having nothing to do counts as complete, and run_refused stays empty. False means that there
  // is no command, or one that is neither a dbupgrade run nor a --repair of one folder.
  if (advice.advice == check::Advice::kNothing) return true;
  const std::optional<check::NextCommand> next =
      check::NextCommandOf(folder, advice);
  if (!next.has_value()) return false;
  const std::vector<std::string>& arguments = next->arguments;
  // The program may be named by its path.
  const std::string program =
      std::filesystem::path(arguments.front()).filename().string();
  if (program == "dbupgrade") {
    // The first argument is the program, so the run gets only those after it. Only this branch
    // fills run_refused, which is how FollowEveryPath tells later that a run was advised.
    const InProcessRun run = RunUpgradeIn(
        next->working_directory, {arguments.begin() + 1, arguments.end()});
    if (run_refused != nullptr) *run_refused = RefusedIn(run.outcome);
    return true;
  }
  if (arguments.size() == 3 && arguments[1] == "--repair") {
    RepairThenRunWhatItNames(arguments[2]);
    return true;
  }
  return false;
}

}  // namespace

const char* BaseName(Base base) {
  switch (base) {
    case Base::kSample:
      return "Sample";
    case Base::kUsersOwn:
      return "UsersOwn";
    case Base::kHistoric134:
      return "Historic";
  }
  return "";
}

StartingFolder::StartingFolder(Base base_folder, std::int32_t release_number)
    : base(base_folder), release(release_number) {
  // A later release is built from a release 92 folder, which therefore has to exist in a temporary
  // folder first. The historic base takes this branch whatever release number is given.
  if (base == Base::kHistoric134 || release <= 92) {
    CreateBase(base, folder.path());
  } else {
    const TemporaryDirectory release_92(MemoryFolder());
    CreateBase(base, release_92.path());
    BuildReleaseFolder(release_92.path(), release, folder.path());
  }
  CopyFolderFiles(folder.path(), single_run.path());
  {
    // One run gives both the view to compare with and the counts that bound the sweeps: stops go
    // from 1 to calls, refused writes from 1 to writes.
    FullDisk counting(0);
    calls = RunUpgradeIn(single_run.path()).calls;
    writes = counting.writes();
  }
  single = SeenInFolder(single_run.path());
}

UserView SeenInFolder(const std::string& folder) {
  UserView seen;
  for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
    for (auto& [part, lines] : WhatUsersSee(folder + "/" + file)) {
      // The file name goes in front because both databases have a schema entry, which would
      // otherwise overwrite each other; a key reads like orvexdb.dat schema.
      seen[std::string(file) + " " + part] = std::move(lines);
    }
  }
  return seen;
}

std::string Differences(const UserView& seen, const UserView& single) {
  std::string text;
  for (const auto& [part, lines] : single) {
    const auto found = seen.find(part);
    if (found == seen.end()) {
      text += "  no " + part + "\n";
    } else if (found->second != lines) {
      text += "  " + part + " differs\n";
    }
  }
  for (const auto& [part, lines] : seen) {
    if (!single.contains(part)) text += "  " + part + " is not in one run's\n";
  }
  return text;
}

UserView SeenOrWhyNot(const std::string& folder) {
  try {
    return SeenInFolder(folder);
  } catch (const std::exception& error) {
    // An unreadable folder becomes a view with a key that SeenInFolder never makes, as its keys
    // start with a file name. It therefore compares unequal to a real view, and the sweep can go
    // on.
    return {{"cannot be read", {error.what()}}};
  }
}

const char* PathName(SupportPath path) {
  switch (path) {
    case SupportPath::kFollowTheCheck:
      return "path 1, what the check advises";
    case SupportPath::kPlainRunThenRepair:
      return "path 2, a plain run, then the repair";
    case SupportPath::kRepairFirst:
      return "path 3, the repair first";
  }
  return "";
}

// The check's advice on the folder; with answer_lines, the lines of its
// default text answer too, made as the program makes it.
check::FolderAdvice Advise(const std::string& folder,
                           std::size_t* answer_lines) {
  const check::FolderReport report = check::CheckClientFolder(folder, Expected());
  const check::FolderPlan plan = check::PlanRun(folder, report);
  check::FolderAdvice advice = check::AdviseFolder(folder, report, plan);
  if (answer_lines != nullptr) {
    const std::optional<check::FolderPlan> advised =
        check::PlanAdvisedRun(folder, report, advice);
    const std::string text =
        check::TextReport(report, plan, advice, check::Detail::kGrouped,
                          advised.has_value() ? &*advised : nullptr);
    *answer_lines = static_cast<std::size_t>(
        std::count(text.begin(), text.end(), '\n'));
  }
  return advice;
}

bool FollowPath(SupportPath path, const std::string& folder,
                const check::FolderAdvice* advice,
                std::optional<std::size_t>* run_refused) {
  switch (path) {
    case SupportPath::kFollowTheCheck:
      // Without advice from the caller, the check runs here on the folder as it is now. The other
      // two paths ignore both advice and run_refused.
      return FollowTheCheck(
          folder, advice != nullptr ? *advice : Advise(folder), run_refused);
    case SupportPath::kPlainRunThenRepair:
      RunUpgradeIn(folder);
      RepairThenRunWhatItNames(folder);
      return true;
    case SupportPath::kRepairFirst:
      RepairThenRunWhatItNames(folder);
      return true;
  }
  return false;
}

CaseEnds FollowEveryPath(const StartingFolder& start,
                         const Disturbance& disturb, TryStarts try_starts) {
  const TemporaryDirectory disturbed(MemoryFolder());
  CopyFolderFiles(start.folder.path(), disturbed.path());
  CaseEnds ends;
  ends.disturbed = disturb(disturbed.path());
  ends.advice = Advise(disturbed.path(), &ends.answer_lines);
  for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
    const TemporaryDirectory folder(MemoryFolder());
    CopyFolderFiles(disturbed.path(), folder.path());
    // Index 0 must be kFollowTheCheck in kSupportPaths, since only that path can fill the refused
    // count.
    ends.completes[path] =
        FollowPath(kSupportPaths[path], folder.path(), &ends.advice,
                   path == 0 ? &ends.followed_run_refused : nullptr);
    ends.seen[path] = SeenOrWhyNot(folder.path());
  }
  if (try_starts == TryStarts::kNo) return ends;
  // An advised run sets the count to beat, and the search accepts only fewer refusals. If the
  // advice led to no run, as with a repair, kEvery searches without passing such a count, unless
  // the check advised nothing at all.
  if (ends.followed_run_refused.has_value()) {
    // Only a run that ends as one run does is one to be quieter than.
    if (ends.Exact(static_cast<std::size_t>(SupportPath::kFollowTheCheck),
                   start.single)) {
      ends.quieter_exact_start = QuietestExactStart(
          disturbed.path(), start.single, *ends.followed_run_refused);
    }
  } else if (try_starts == TryStarts::kEvery &&
             ends.advice.advice != check::Advice::kNothing) {
    ends.quieter_exact_start =
        QuietestExactStart(disturbed.path(), start.single);
  }
  return ends;
}

std::vector<std::int32_t> ReleasesOf(Base base) {
  if (base == Base::kHistoric134) return {134};
  std::vector<std::int32_t> releases = {92};
  for (const std::int32_t release : ReleasesWithSteps()) {
    releases.push_back(release);
  }
  return releases;
}

namespace {

std::vector<long> Taken(long count, long stride, std::size_t index,
                        std::size_t releases) {
  std::vector<long> taken;
  if (count < 1 || stride < 1) return taken;
  // Spreads the first case of each release over one stride, so that the releases together cover
  // more positions. With stride 10, count 100 and 4 releases, indexes 0 to 3 get offsets 0, 2, 5
  // and 7. The remainder keeps the first k within count: for count 3, index 3 gives 7 % 3 = 1 and
  // so k = 2. Releases must not be 0.
  const long offset = static_cast<long>(index) * stride /
                      static_cast<long>(releases) % std::min(stride, count);
  for (long k = 1 + offset; k <= count; k += stride) taken.push_back(k);
  return taken;
}

// The calls of a plain re-run after a run stopped before its k-th call.
long CallsOfTheRerun(const StartingFolder& start, long k) {
  const TemporaryDirectory folder(MemoryFolder());
  CopyFolderFiles(start.folder.path(), folder.path());
  RunUpgradeIn(folder.path(), {}, k);
  return RunUpgradeIn(folder.path()).calls;
}

std::string Of(long k, long count) {
  return std::to_string(k) + " of " + std::to_string(count);
}

}  // namespace

std::vector<SweepCase> SweepCases(const StartingFolder& start, Sweep sweep,
                                  long stride, std::size_t index,
                                  std::size_t releases) {
  std::vector<SweepCase> cases;
  switch (sweep) {
    case Sweep::kStoppedRun:
      for (const long k : Taken(start.calls, stride, index, releases)) {
        cases.push_back(
            {"run stopped before call " + Of(k, start.calls),
             [k](const std::string& folder) {
               return RunUpgradeIn(folder, {}, k).stopped;
             }});
      }
      break;
    case Sweep::kRefusedWrite:
      for (const long n : Taken(start.writes, stride, index, releases)) {
        cases.push_back({"write " + Of(n, start.writes) + " refused",
                         [n](const std::string& folder) {
                           // The FullDisk has to exist before the run starts, and it is asked
                           // afterwards, so the case counts as having happened only if a write was
                           // refused.
                           FullDisk disk(n);
                           RunUpgradeIn(folder);
                           return disk.refused();
                         }});
      }
      break;
    case Sweep::kTwiceStopped:
      for (const long k : Taken(start.calls, stride, index, releases)) {
        const long rerun = CallsOfTheRerun(start, k);
        // Adding k to the index shifts the second stop along with the first. With stride 10, 4
        // releases and index 0, k = 1 starts j at 3 and k = 11 starts it at 8, if the re-run has
        // at least 10 calls.
        for (const long j : Taken(rerun, stride,
                                  index + static_cast<std::size_t>(k),
                                  releases)) {
          cases.push_back({"run stopped before call " + Of(k, start.calls) +
                               ", its re-run before call " + Of(j, rerun),
                           [k, j](const std::string& folder) {
                             // The second run starts only if the first was stopped, and the case
                             // holds only if both were.
                             return RunUpgradeIn(folder, {}, k).stopped &&
                                    RunUpgradeIn(folder, {}, j).stopped;
                           }});
        }
      }
      break;
  }
  return cases;
}

std::optional<ExactStart> QuietestExactStart(const std::string& folder,
                                             const UserView& single,
                                             std::size_t fewer_than) {
  std::optional<ExactStart> quietest;
  for (const std::int32_t version :
       check::StartingVersionClasses(MainDatabase())) {
    if (fewer_than == 0) break;  // none can be refused fewer
    const TemporaryDirectory copy(MemoryFolder());
    CopyFolderFiles(folder, copy.path());
    const std::size_t refused =
        RefusedIn(RunUpgradeIn(copy.path(), {std::to_string(version)}).outcome);
    // The strict limit keeps the earlier version on a tie, and a run that cannot win is dropped
    // before its folder is read. If three versions end exactly with 5, 3 and 3 refusals, the limit
    // falls to 5, then 3, and the second version is returned.
    if (refused >= fewer_than || SeenOrWhyNot(copy.path()) != single) continue;
    quietest = ExactStart{version, refused};
    fewer_than = refused;
  }
  return quietest;
}

}  // namespace dbupgrade::testing
