// Support's three paths (testing/support_paths.h) from the database that
// each release of the client left, 92 to 144 (testing/release_folder.h), of
// two release-92 folders: the sample, and one that differs from it as
// users' folders do; and from the historic release-134 database.  Each
// path must end as one uninterrupted run ends, and the run the check
// advises must be refused the fewest statements of any run that ends so,
// found by running from each starting version; when it advises none, no
// run may end so (testing/support_path_checks.h).
//
// Three sweeps, each taking every n-th case of each release's database,
// from an offset that moves with the release, so that the releases
// together take places spread over the stride:
//   - a run stopped before its k-th call: every 70th call;
//   - a run whose n-th write the disk refused: every 800th write;
//   - a run stopped before its k-th call, then a plain re-run, as users
//     start it again, stopped before its own j-th call: every 120th k, and
//     for each every 120th j
// (testing::SuiteStride).  A release whose run has fewer cases than the
// stride gets one.
// Together they take about 250 s of one core (2 minutes of the suite on
// two).  By hand:
//   DBUPGRADE_RELEASE_STRIDE=n  every n-th case of the three sweeps instead;
//                               1 takes every case
//   DBUPGRADE_RELEASES=95,120   only these releases (92 to 144)
// for example every case from release 110:
//   DBUPGRADE_RELEASE_STRIDE=1 DBUPGRADE_RELEASES=110
//   build/bin/dbupgrade_sweep_tests --gtest_filter='EveryRelease/*'
// DBUPGRADE_PATHS_STRIDE=n (the sanitizer build's) takes every n-th release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/support_path_checks.h"
#include "testing/support_paths.h"

namespace dbupgrade::check {
namespace {

using testing::Base;
using testing::ExpectEveryPathEndsLikeOneRun;
using testing::StartingFolder;
using testing::TryStarts;

// The releases of a base are spread over this many tests, for ctest to
// run side by side.
constexpr int kGroups = 8;

long Stride(testing::Sweep sweep) {
  const char* stride = std::getenv("DBUPGRADE_RELEASE_STRIDE");
  if (stride != nullptr && std::atol(stride) > 0) return std::atol(stride);
  return testing::SuiteStride(sweep);
}

// The releases asked for by DBUPGRADE_RELEASES; else every one, or with
// DBUPGRADE_PATHS_STRIDE=n every n-th.
bool Asked(std::int32_t release, std::size_t index) {
  const char* asked = std::getenv("DBUPGRADE_RELEASES");
  if (asked == nullptr || *asked == '\0') {
    return index % static_cast<std::size_t>(testing::PathsStride()) == 0;
  }
  std::istringstream list(asked);
  for (std::string item; std::getline(list, item, ',');) {
    if (std::atol(item.c_str()) == release) return true;
  }
  return false;
}

// A test of one group of one base's releases.
using Group = std::tuple<Base, int>;

std::vector<Group> Groups() {
  std::vector<Group> groups;
  for (const Base base : {Base::kSample, Base::kUsersOwn, Base::kHistoric134}) {
    const int count =
        std::min(kGroups, static_cast<int>(testing::ReleasesOf(base).size()));
    for (int group = 0; group < count; ++group) groups.emplace_back(base, group);
  }
  return groups;
}

std::string GroupName(const ::testing::TestParamInfo<Group>& group) {
  return std::string(testing::BaseName(std::get<0>(group.param))) + "_" +
         std::to_string(std::get<1>(group.param));
}

// Calls `sweep` with the folder of each release of the group, and the
// release's place among the base's releases.
template <typename Each>
void ForEachReleaseOf(const Group& group, const Each& sweep) {
  const auto [base, number] = group;
  const std::vector<std::int32_t> releases = testing::ReleasesOf(base);
  for (std::size_t index = static_cast<std::size_t>(number);
       index < releases.size(); index += kGroups) {
    if (!Asked(releases[index], index)) continue;
    SCOPED_TRACE(std::string(testing::BaseName(base)) + " release " +
                 std::to_string(releases[index]));
    const StartingFolder start(base, releases[index]);
    sweep(start, index, releases.size());
  }
}

// Every case of a sweep from each release of the group.
void ExpectEveryPathEndsLikeOneRunIn(const Group& group,
                                     testing::Sweep sweep) {
  ForEachReleaseOf(group, [&](const StartingFolder& start, std::size_t index,
                              std::size_t releases) {
    for (const testing::SweepCase& sweep_case :
         testing::SweepCases(start, sweep, Stride(sweep), index, releases)) {
      ExpectEveryPathEndsLikeOneRun(start, sweep_case, TryStarts::kEvery);
    }
  });
}

class StoppedRunFromReleaseTest : public ::testing::TestWithParam<Group> {};

TEST_P(StoppedRunFromReleaseTest, EveryPathEndsLikeOneRun) {
  ExpectEveryPathEndsLikeOneRunIn(GetParam(), testing::Sweep::kStoppedRun);
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, StoppedRunFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

class RefusedWriteFromReleaseTest : public ::testing::TestWithParam<Group> {};

TEST_P(RefusedWriteFromReleaseTest, EveryPathEndsLikeOneRun) {
  ExpectEveryPathEndsLikeOneRunIn(GetParam(), testing::Sweep::kRefusedWrite);
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, RefusedWriteFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

class TwiceStoppedRunFromReleaseTest
    : public ::testing::TestWithParam<Group> {};

TEST_P(TwiceStoppedRunFromReleaseTest, EveryPathEndsLikeOneRun) {
  ExpectEveryPathEndsLikeOneRunIn(GetParam(), testing::Sweep::kTwiceStopped);
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, TwiceStoppedRunFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

}  // namespace
}  // namespace dbupgrade::check
