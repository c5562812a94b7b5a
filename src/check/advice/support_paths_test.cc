// Support's three ways of finishing an upgrade that did not go through, from
// every call at which a run of dbupgrade can stop and after every single
// write its disk can refuse, on the sample (version 92) and on the main
// database as the release before step 134 left it:
//   1. what dbupgrade-check advises (a run of dbupgrade, with or without a
//      starting version, or dbupgrade-check --repair);
//   2. a plain run of dbupgrade, as users start it again, then --repair;
//   3. --repair first, then the run it names, if any.
// Each must leave the folder as one uninterrupted run leaves it: the same
// rows in every table (list columns without the identifier the database
// hands out), the same columns in the same order, and the same order of
// columns in every grid list.
//
// Everything runs in this process (the program's own driver and steps,
// without its pause), in folders kept in memory where the system allows:
// what is compared is what was written, and syncing to a disk would only
// double the time.  DBUPGRADE_PATHS_STRIDE=n takes every n-th point only,
// for the slower sanitizer build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

#include "check/advice/advice.h"
#include "check/repair/repair.h"
#include "testing/check_expectations.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

constexpr int kShards = 8;

const Expectations& Expected() { return testing::DerivedExpectations(); }

testing::UserView Seen(const std::string& folder) {
  testing::UserView seen;
  for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
    for (auto& [part, lines] : testing::WhatUsersSee(folder + "/" + file)) {
      seen[std::string(file) + " " + part] = std::move(lines);
    }
  }
  return seen;
}

// The parts of what users see that differ, for a failure message.
std::string Differences(const testing::UserView& seen,
                        const testing::UserView& single) {
  std::string text;
  for (const auto& [part, lines] : single) {
    const auto found = seen.find(part);
    if (found == seen.end()) {
      text += "  no " + part + "\n";
    } else if (found->second != lines) {
      text += "  " + part + " differs\n";
    }
  }
  return text;
}

void RepairThenRunWhatItNames(const std::string& folder) {
  const FolderRepair repair = RepairFolder(folder, Expected());
  if (repair.main.state == RepairState::kRunInstead ||
      repair.arbitrage.state == RepairState::kRunInstead) {
    testing::RunUpgradeIn(folder);
  }
}

// Path 1: what the check says to do.  False when it says nothing completes
// the folder.
bool FollowTheCheck(const std::string& folder) {
  const FolderReport report = CheckClientFolder(folder, Expected());
  const FolderPlan plan = PlanRun(folder, Expected(), report);
  const FolderAdvice advice = AdviseFolder(folder, Expected(), report, plan);
  using Advice = FolderAdvice::Advice;
  switch (advice.advice) {
    case Advice::kNothing:
      return true;
    case Advice::kPlainRun:
      testing::RunUpgradeIn(folder);
      return true;
    case Advice::kStartingVersion:
      testing::RunUpgradeIn(
          folder, {std::to_string(*advice.suggested_starting_version)});
      return true;
    case Advice::kRepair:
      RepairThenRunWhatItNames(folder);
      return true;
    case Advice::kNothingCompletes:
      return false;
  }
  return false;
}

// Where the runs start: the folder, and what one run leaves there.
enum class Release { k92, k134 };

struct StartingFolder {
  testing::TemporaryDirectory folder{testing::MemoryFolder()};
  testing::TemporaryDirectory single_run{testing::MemoryFolder()};
  testing::UserView single;
  long calls = 0;
  long writes = 0;

  explicit StartingFolder(Release release) {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    if (release == Release::k134) {
      const std::string main = folder.File("orvexdb.dat");
      std::filesystem::remove(main);
      testing::CreateDatabaseFromScript(
          main,
          testing::ReadFileBytes(DBUPGRADE_TESTDATA_DIR "/orvexdb.134.sql"));
    }
    testing::CopyFolderFiles(folder.path(), single_run.path());
    {
      testing::FullDisk counting(0);
      calls = testing::RunUpgradeIn(single_run.path()).calls;
      writes = counting.writes();
    }
    single = Seen(single_run.path());
  }
};

const StartingFolder& Start(Release release) {
  static const StartingFolder from92(Release::k92);
  static const StartingFolder from134(Release::k134);
  return release == Release::k92 ? from92 : from134;
}

long Stride() {
  const char* stride = std::getenv("DBUPGRADE_PATHS_STRIDE");
  return stride != nullptr && std::atol(stride) > 0 ? std::atol(stride) : 1;
}

// Disturbs a fresh copy of the sample as one case says, then follows each
// path on a copy of that, and compares with a single run.
void ExpectEveryPathEndsLikeOneRun(
    const StartingFolder& sample, const std::string& what,
    const std::function<void(const std::string& folder)>& disturb) {
  SCOPED_TRACE(what);
  testing::TemporaryDirectory disturbed(testing::MemoryFolder());
  testing::CopyFolderFiles(sample.folder.path(), disturbed.path());
  disturb(disturbed.path());
  const std::pair<const char*, std::function<bool(const std::string&)>> paths[] = {
      {"path 1, what the check advises", FollowTheCheck},
      {"path 2, a plain run, then the repair",
       [](const std::string& folder) {
         testing::RunUpgradeIn(folder);
         RepairThenRunWhatItNames(folder);
         return true;
       }},
      {"path 3, the repair first",
       [](const std::string& folder) {
         RepairThenRunWhatItNames(folder);
         return true;
       }},
  };
  for (const auto& [name, follow] : paths) {
    testing::TemporaryDirectory folder(testing::MemoryFolder());
    testing::CopyFolderFiles(disturbed.path(), folder.path());
    ASSERT_TRUE(follow(folder.path())) << name << ": the check finds nothing "
                                       << "that completes the folder";
    const testing::UserView seen = Seen(folder.path());
    EXPECT_TRUE(seen == sample.single)
        << name << ":\n" << Differences(seen, sample.single);
  }
}

// A test of one shard of the cases from one release.
using Shard = std::tuple<Release, int>;

std::string ShardName(const ::testing::TestParamInfo<Shard>& shard) {
  return (std::get<0>(shard.param) == Release::k92 ? "From92_" : "From134_") +
         std::to_string(std::get<1>(shard.param));
}

const auto kShardsOfBothReleases = ::testing::Combine(
    ::testing::Values(Release::k92, Release::k134), ::testing::Range(0, kShards));

class StoppedRunTest : public ::testing::TestWithParam<Shard> {};

// A run stopped before its k-th call to the component, k over every call
// of a whole run: every call before it took effect, none after.
TEST_P(StoppedRunTest, EveryPathEndsLikeOneRun) {
  const auto [release, shard] = GetParam();
  const StartingFolder& start = Start(release);
  ASSERT_GT(start.calls, 20);
  for (long k = 1 + shard * Stride(); k <= start.calls;
       k += kShards * Stride()) {
    ExpectEveryPathEndsLikeOneRun(
        start,
        "run stopped before call " + std::to_string(k) + " of " +
            std::to_string(start.calls),
        [k](const std::string& folder) {
          ASSERT_TRUE(testing::RunUpgradeIn(folder, {}, k).stopped);
        });
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, StoppedRunTest, kShardsOfBothReleases,
                         ShardName);

class RefusedWriteTest : public ::testing::TestWithParam<Shard> {};

// A run whose n-th write the disk refused, n over every write of a whole
// run: the statement it belonged to is refused and the run goes on, as the
// upgrade does with any refused statement.
TEST_P(RefusedWriteTest, EveryPathEndsLikeOneRun) {
  const auto [release, shard] = GetParam();
  const StartingFolder& start = Start(release);
  ASSERT_GT(start.writes, 100);
  for (long n = 1 + shard * Stride(); n <= start.writes;
       n += kShards * Stride()) {
    ExpectEveryPathEndsLikeOneRun(
        start,
        "write " + std::to_string(n) + " of " + std::to_string(start.writes) +
            " refused",
        [n](const std::string& folder) {
          testing::FullDisk disk(n);
          testing::RunUpgradeIn(folder);
          ASSERT_TRUE(disk.refused());
        });
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, RefusedWriteTest, kShardsOfBothReleases,
                         ShardName);

}  // namespace
}  // namespace dbupgrade::check
