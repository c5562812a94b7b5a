// Support's three ways of finishing an upgrade that did not go through,
// followed in the test's own process on folders kept in memory, and what
// each leaves compared with one uninterrupted run:
//   1. what dbupgrade-check advises (a run of dbupgrade, with or without a
//      starting version, or dbupgrade-check --repair);
//   2. a plain run of dbupgrade, as users start it again, then --repair;
//   3. --repair first, then the run it names, if any.
// Shared by the sweeps of src/check/ and the tool that counts their ends.
// Nothing here depends on the test framework.
#ifndef DBUPGRADE_TESTING_SUPPORT_PATHS_H_
#define DBUPGRADE_TESTING_SUPPORT_PATHS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "check/advice/advice.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {

// Where the runs start.
enum class Base : std::uint8_t {
  kSample,        // the bundled sample, release 92
  kUsersOwn,      // CreateUsersOwnClient's release-92 folder
  kHistoric134,   // testdata/orvexdb.134.sql beside the sample's arbitrage
};
const char* BaseName(Base base);

// The folder a release left (BuildReleaseFolder; release 92 is the base
// itself, kHistoric134 only as release 134), and what one uninterrupted
// plain run leaves there.
struct StartingFolder {
  Base base;
  std::int32_t release;
  TemporaryDirectory folder{MemoryFolder()};
  TemporaryDirectory single_run{MemoryFolder()};
  UserView single;
  long calls = 0;   // of that run, to the component
  long writes = 0;  // of that run, to the files

  StartingFolder(Base base, std::int32_t release);
};

// Both databases of a folder as users see them.
UserView SeenInFolder(const std::string& folder);

// The same, or when a database cannot be read (a path left a journal that
// only a writer can roll back), that as the one part seen.
UserView SeenOrWhyNot(const std::string& folder);

// The parts of what users see that differ, for a failure message.
std::string Differences(const UserView& seen, const UserView& single);

enum class SupportPath : std::uint8_t {
  kFollowTheCheck,
  kPlainRunThenRepair,
  kRepairFirst,
};
inline constexpr std::array<SupportPath, 3> kSupportPaths = {
    SupportPath::kFollowTheCheck, SupportPath::kPlainRunThenRepair,
    SupportPath::kRepairFirst};
const char* PathName(SupportPath path);

// What the check advises on a folder, found as support finds it; with
// answer_lines, how many lines its default text answer has.
check::FolderAdvice Advise(const std::string& folder,
                           std::size_t* answer_lines = nullptr);

// Follows one path on the folder.  False when the check says that nothing
// completes it (path 1).  advice: the check's plan, when it is known;
// run_refused: how many statements the run of dbupgrade that path 1 made,
// if it made one, was refused, each a failure line on the console.
bool FollowPath(SupportPath path, const std::string& folder,
                const check::FolderAdvice* advice = nullptr,
                std::optional<std::size_t>* run_refused = nullptr);

// A starting version whose run ends as one uninterrupted run does, and how
// many statements that run is refused, both databases together: what the
// user sees fail on the console.
struct ExactStart {
  std::int32_t version = 0;
  std::size_t refused = 0;

  friend bool operator==(const ExactStart&, const ExactStart&) = default;
};

// What disturbs a copy of the starting folder in one case: true when it did
// as the case says (the run was stopped, the write refused).
using Disturbance = std::function<bool(const std::string& folder)>;

// A case: the folder disturbed (a run stopped, a write refused, ...), then
// each path followed on a copy of it.
struct CaseEnds {
  bool disturbed = false;
  check::FolderAdvice advice;  // the check's, on the disturbed folder
  std::size_t answer_lines = 0;  // of its default text answer
  std::array<bool, kSupportPaths.size()> completes{};
  std::array<UserView, kSupportPaths.size()> seen;
  // How many statements the run of dbupgrade that path 1 made was refused,
  // when the check advised one (a plain run, or one from a version).
  std::optional<std::size_t> followed_run_refused;
  // When asked for (TryStarts): a starting version whose run ends as one
  // uninterrupted run does and is refused fewer statements than that run,
  // the quietest such; where the check advised no run, the quietest of all
  // that end so.
  std::optional<ExactStart> quieter_exact_start;

  bool Exact(std::size_t path, const UserView& single) const {
    return completes.at(path) && seen.at(path) == single;
  }
};

// What FollowEveryPath also tries, to compare the advice with: the
// program's own runs from each starting version (QuietestExactStart).
enum class TryStarts : std::uint8_t {
  kNo,
  // Where the check advises a run of dbupgrade and it ends as one
  // uninterrupted run does: whether a run from some version ends so too
  // and is refused fewer statements.
  kQuieter,
  // Besides, where the check advises the repair or nothing: whether a run
  // from any version ends so.
  kEvery,
};

CaseEnds FollowEveryPath(const StartingFolder& start,
                         const Disturbance& disturb,
                         TryStarts try_starts = TryStarts::kNo);

// The sweeps: what disturbs the starting folder, case by case.
enum class Sweep : std::uint8_t {
  kStoppedRun,    // a run stopped before its k-th call to the component
  kRefusedWrite,  // a run whose k-th write the disk refused; it goes on
  // A run stopped before its k-th call, then the plain re-run that users
  // start stopped before its own j-th call.
  kTwiceStopped,
};

// The stride of each sweep from every release in the test suite
// (src/check/support_paths_releases_test.cc), chosen to keep its time.
constexpr long SuiteStride(Sweep sweep) {
  switch (sweep) {
    case Sweep::kStoppedRun:
      return 70;
    case Sweep::kRefusedWrite:
      return 800;
    case Sweep::kTwiceStopped:
      return 120;
  }
  return 1;
}

struct SweepCase {
  std::string what;  // for messages
  Disturbance disturb;
};

// The releases whose folders the sweeps start from: 92 and each release
// with steps (ReleasesWithSteps) of the sample and of the users' own
// folder, 134 of the historic one.
std::vector<std::int32_t> ReleasesOf(Base base);

// The cases that a sweep at this stride takes of the index-th of a base's
// `releases` releases: of the calls or writes from 1 to the run's count,
// every stride-th, from an offset that moves with the release, so that the
// releases together take places spread over the stride; one at least.  A
// twice stopped run takes its re-run's calls so too, from an offset that
// moves with k as well.
std::vector<SweepCase> SweepCases(const StartingFolder& start, Sweep sweep,
                                  long stride, std::size_t index,
                                  std::size_t releases);

// Of the starting versions whose run, on a copy of the folder, leaves what
// users see as `single` and is refused fewer than `fewer_than` statements,
// the lowest of those refused the fewest; none when no run does.  Found by
// running from each of check::StartingVersionClasses (every step, then the
// target) with the program's own code; what a run that is refused too many
// leaves is not looked at.
std::optional<ExactStart> QuietestExactStart(
    const std::string& folder, const UserView& single,
    std::size_t fewer_than = std::numeric_limits<std::size_t>::max());

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_SUPPORT_PATHS_H_
