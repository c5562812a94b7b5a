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
// columns in every grid list.  At every point where a run stopped, the run
// the check advises must besides be refused the fewest statements of any
// run that ends so: each is a failure on the user's console.
//
// Everything runs in this process (the program's own driver and steps,
// without its pause), in folders kept in memory where the system allows:
// what is compared is what was written, and syncing to a disk would only
// double the time.  DBUPGRADE_PATHS_STRIDE=n takes every n-th point only,
// for the slower sanitizer build.  The same sweeps from the database of
// every release are in support_paths_releases_test.cc.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/support_path_checks.h"
#include "testing/sqlite_file.h"
#include "testing/support_paths.h"

namespace dbupgrade::check {
namespace {

using testing::Base;
using testing::ExpectEveryPathEndsLikeOneRun;
using testing::PathsStride;
using testing::StartingFolder;
using testing::TryStarts;

constexpr int kShards = 8;

// Where the runs start: the sample, and the historic release-134 database.
enum class Release { k92, k134 };

const StartingFolder& Start(Release release) {
  static const StartingFolder from92(Base::kSample, 92);
  static const StartingFolder from134(Base::kHistoric134, 134);
  return release == Release::k92 ? from92 : from134;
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
// of a whole run: every call before it took effect, none after.  Where the
// check advises a run, the runs from every starting version are tried for
// a quieter one that ends as one run does.
TEST_P(StoppedRunTest, EveryPathEndsLikeOneRun) {
  const auto [release, shard] = GetParam();
  const StartingFolder& start = Start(release);
  ASSERT_GT(start.calls, 20);
  for (long k = 1 + shard * PathsStride(); k <= start.calls;
       k += kShards * PathsStride()) {
    ExpectEveryPathEndsLikeOneRun(
        start,
        {"run stopped before call " + std::to_string(k) + " of " +
             std::to_string(start.calls),
         [k](const std::string& folder) {
           return testing::RunUpgradeIn(folder, {}, k).stopped;
         }},
        TryStarts::kQuieter);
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
  for (long n = 1 + shard * PathsStride(); n <= start.writes;
       n += kShards * PathsStride()) {
    ExpectEveryPathEndsLikeOneRun(
        start, {"write " + std::to_string(n) + " of " +
                    std::to_string(start.writes) + " refused",
                [n](const std::string& folder) {
                  testing::FullDisk disk(n);
                  testing::RunUpgradeIn(folder);
                  return disk.refused();
                }});
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, RefusedWriteTest, kShardsOfBothReleases,
                         ShardName);

// A version table that gives no version, before any run and after a whole
// one: every path still ends as one uninterrupted run does, the check's
// among them (the repair gives the table the version where the schema
// stands, and finishes the upgrade from there).
class VersionTableTest : public ::testing::TestWithParam<Release> {};

TEST_P(VersionTableTest, EveryPathEndsLikeOneRun) {
  struct Disturbed {
    const char* what;
    const char* file;
    const char* sql;
  };
  const Disturbed cases[] = {
      {"main version table gone", "orvexdb.dat", "drop table verinfo;"},
      {"main version table without its row", "orvexdb.dat",
       "delete from verinfo;"},
      {"main version without a number", "orvexdb.dat",
       "update verinfo set dbversion=NULL;"},
      {"arbitrage version table without its row", "NewArbitrage.dat",
       "delete from verInfo;"},
      {"arbitrage version table gone", "NewArbitrage.dat",
       "drop table verInfo;"},
  };
  const StartingFolder& start = Start(GetParam());
  const auto has_version_table = [](const std::string& file) {
    return !testing::QueryDatabase(file,
                                   "select 1 from sqlite_schema where name = "
                                   "'verinfo' collate nocase")
                .empty();
  };
  for (const bool after_a_run : {false, true}) {
    for (const Disturbed& c : cases) {
      // The sample's arbitrage database has no version table before its
      // first run: a run makes it.
      if (!after_a_run &&
          !has_version_table(start.folder.File(c.file))) {
        continue;
      }
      const std::string what =
          std::string(c.what) + (after_a_run ? ", after a run" : "");
      SCOPED_TRACE(what);
      const testing::CaseEnds ends =
          testing::FollowEveryPath(start, [&](const std::string& folder) {
            if (after_a_run) testing::RunUpgradeIn(folder);
            testing::ExecuteOnDatabase(folder + "/" + c.file, c.sql);
            return true;
          });
      // A version table that is gone takes the product version the client
      // wrote into it with it: nothing can give that back, and one run
      // never writes it.  The version itself must be the target's.
      const auto without_product = [](testing::UserView seen) {
        for (std::string& line : seen["orvexdb.dat table verinfo"]) {
          line = line.substr(0, line.find('|'));
        }
        return seen;
      };
      for (std::size_t path = 0; path < testing::kSupportPaths.size();
           ++path) {
        const char* name = testing::PathName(testing::kSupportPaths[path]);
        EXPECT_TRUE(ends.completes[path]) << name;
        EXPECT_TRUE(without_product(ends.seen[path]) ==
                    without_product(start.single))
            << name << ":\n"
            << testing::Differences(ends.seen[path], start.single);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Releases, VersionTableTest, ::testing::Values(Release::k92, Release::k134),
    [](const ::testing::TestParamInfo<Release>& release) {
      return release.param == Release::k92 ? "From92" : "From134";
    });

}  // namespace
}  // namespace dbupgrade::check
