// Support's three paths (testing/support_paths.h) from the database that
// each release of the client left, 92 to 144 (testing/release_folder.h), of
// two release-92 folders: the sample, and one that differs from it as
// users' folders do; and from the historic release-134 database.  Each
// path must end as one uninterrupted run ends, and a starting version that
// the check names must be the lowest whose run ends so, found by running
// from each; when it names none, no run may end so
// (testing/support_path_checks.h).
//
// Three sweeps, each taking every n-th case of each release's database,
// from an offset that moves with the release, so that the releases
// together take places spread over the stride:
//   - a run stopped before its k-th call: every 70th call;
//   - a run whose n-th write the disk refused: every 800th write;
//   - a run stopped before its k-th call, then a plain re-run, as users
//     start it again, stopped before its own j-th call: every 120th k, and
//     for each every 120th j.
// A release whose run has fewer cases than the stride gets one.
// Together they take about 250 s of one core (2 minutes of the suite on
// two).  By hand:
//   DBUPGRADE_RELEASE_STRIDE=n  every n-th case of the three sweeps instead;
//                               1 takes every case
//   DBUPGRADE_RELEASES=95,120   only these releases (92 to 144)
// for example every case from release 110:
//   DBUPGRADE_RELEASE_STRIDE=1 DBUPGRADE_RELEASES=110
//   build/bin/dbupgrade_tests --gtest_filter='EveryRelease/*'
// DBUPGRADE_PATHS_STRIDE=n (the sanitizer build's) takes every n-th release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/release_folder.h"
#include "testing/support_path_checks.h"
#include "testing/support_paths.h"

namespace dbupgrade::check {
namespace {

using testing::Base;
using testing::ExpectEveryPathEndsLikeOneRun;
using testing::FindLowestStart;
using testing::StartingFolder;

constexpr long kStoppedRunStride = 70;
constexpr long kRefusedWriteStride = 800;
constexpr long kTwiceStoppedStride = 120;
// The releases of a base are spread over this many tests, for ctest to
// run side by side.
constexpr int kGroups = 8;

long Stride(long by_default) {
  const char* stride = std::getenv("DBUPGRADE_RELEASE_STRIDE");
  if (stride != nullptr && std::atol(stride) > 0) return std::atol(stride);
  return by_default;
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

std::vector<std::int32_t> ReleasesOf(Base base) {
  if (base == Base::kHistoric134) return {134};
  std::vector<std::int32_t> releases = {92};
  for (const std::int32_t release : testing::ReleasesWithSteps()) {
    releases.push_back(release);
  }
  return releases;
}

// The cases from 1 to count that a sweep takes of the index-th of a base's
// releases: every stride-th, from an offset that moves with the release.
std::vector<long> Taken(long count, long stride, std::size_t index,
                        std::size_t releases) {
  std::vector<long> taken;
  if (count < 1) return taken;
  const long offset = static_cast<long>(index) * stride /
                      static_cast<long>(releases) % std::min(stride, count);
  for (long k = 1 + offset; k <= count; k += stride) taken.push_back(k);
  return taken;
}

// A test of one group of one base's releases.
using Group = std::tuple<Base, int>;

std::vector<Group> Groups() {
  std::vector<Group> groups;
  for (const Base base : {Base::kSample, Base::kUsersOwn, Base::kHistoric134}) {
    const int count =
        std::min(kGroups, static_cast<int>(ReleasesOf(base).size()));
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
template <typename Sweep>
void ForEachReleaseOf(const Group& group, const Sweep& sweep) {
  const auto [base, number] = group;
  const std::vector<std::int32_t> releases = ReleasesOf(base);
  for (std::size_t index = static_cast<std::size_t>(number);
       index < releases.size(); index += kGroups) {
    if (!Asked(releases[index], index)) continue;
    SCOPED_TRACE(std::string(testing::BaseName(base)) + " release " +
                 std::to_string(releases[index]));
    const StartingFolder start(base, releases[index]);
    sweep(start, index, releases.size());
  }
}

class StoppedRunFromReleaseTest : public ::testing::TestWithParam<Group> {};

// A run stopped before its k-th call to the component.
TEST_P(StoppedRunFromReleaseTest, EveryPathEndsLikeOneRun) {
  ForEachReleaseOf(GetParam(), [](const StartingFolder& start,
                                  std::size_t index, std::size_t releases) {
    for (const long k :
         Taken(start.calls, Stride(kStoppedRunStride), index, releases)) {
      ExpectEveryPathEndsLikeOneRun(
          start,
          "run stopped before call " + std::to_string(k) + " of " +
              std::to_string(start.calls),
          [k](const std::string& folder) {
            ASSERT_TRUE(testing::RunUpgradeIn(folder, {}, k).stopped);
          },
          FindLowestStart::kYes);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, StoppedRunFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

class RefusedWriteFromReleaseTest : public ::testing::TestWithParam<Group> {};

// A run whose n-th write the disk refused; the run goes on.
TEST_P(RefusedWriteFromReleaseTest, EveryPathEndsLikeOneRun) {
  ForEachReleaseOf(GetParam(), [](const StartingFolder& start,
                                  std::size_t index, std::size_t releases) {
    for (const long n :
         Taken(start.writes, Stride(kRefusedWriteStride), index, releases)) {
      ExpectEveryPathEndsLikeOneRun(
          start,
          "write " + std::to_string(n) + " of " +
              std::to_string(start.writes) + " refused",
          [n](const std::string& folder) {
            testing::FullDisk disk(n);
            testing::RunUpgradeIn(folder);
            ASSERT_TRUE(disk.refused());
          },
          FindLowestStart::kYes);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, RefusedWriteFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

class TwiceStoppedRunFromReleaseTest
    : public ::testing::TestWithParam<Group> {};

// The calls of a plain re-run after a run stopped before its k-th call.
long CallsOfTheRerun(const StartingFolder& start, long k) {
  const testing::TemporaryDirectory folder(testing::MemoryFolder());
  testing::CopyFolderFiles(start.folder.path(), folder.path());
  testing::RunUpgradeIn(folder.path(), {}, k);
  return testing::RunUpgradeIn(folder.path()).calls;
}

// A run stopped before its k-th call, then the plain re-run that users
// start stopped before its own j-th call.
TEST_P(TwiceStoppedRunFromReleaseTest, EveryPathEndsLikeOneRun) {
  ForEachReleaseOf(GetParam(), [](const StartingFolder& start,
                                  std::size_t index, std::size_t releases) {
    const long stride = Stride(kTwiceStoppedStride);
    for (const long k : Taken(start.calls, stride, index, releases)) {
      const long rerun_calls = CallsOfTheRerun(start, k);
      for (const long j : Taken(rerun_calls, stride,
                                index + static_cast<std::size_t>(k), releases)) {
        ExpectEveryPathEndsLikeOneRun(
            start,
            "run stopped before call " + std::to_string(k) + " of " +
                std::to_string(start.calls) + ", its re-run before call " +
                std::to_string(j) + " of " + std::to_string(rerun_calls),
            [k, j](const std::string& folder) {
              ASSERT_TRUE(testing::RunUpgradeIn(folder, {}, k).stopped);
              ASSERT_TRUE(testing::RunUpgradeIn(folder, {}, j).stopped);
            },
            FindLowestStart::kYes);
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, TwiceStoppedRunFromReleaseTest,
                         ::testing::ValuesIn(Groups()), GroupName);

}  // namespace
}  // namespace dbupgrade::check
