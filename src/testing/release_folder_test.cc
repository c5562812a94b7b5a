// The folders that earlier releases left (release_folder.h), from both
// release-92 bases: each stores its release, renumbers each grid list once
// from the release after the list's step on, and is where the release's run
// stopped on its way: a plain run from there ends as one run from the base.
#include "testing/release_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/support_paths.h"

namespace dbupgrade::testing {
namespace {

struct BaseCase {
  const char* name;
  void (*create)(const std::string& script_folder,
                 const std::string& client_folder);
};

void PrintTo(const BaseCase& base, std::ostream* out) { *out << base.name; }

const BaseCase kBases[] = {
    {"Sample", CreateSampleClient},
    {"UsersOwn", CreateUsersOwnClient},
};

class ReleaseFolderTest : public ::testing::TestWithParam<BaseCase> {
 protected:
  void SetUp() override { GetParam().create(DBUPGRADE_SAMPLE_DIR, base.path()); }

  // The one value a query of the main database gives.
  static std::string Cell(const std::string& folder, const std::string& sql) {
    const Rows rows = QueryDatabase(folder + "/orvexdb.dat", sql);
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() ? std::string() : rows[0].at(0);
  }

  TemporaryDirectory base{MemoryFolder()};
};

TEST_P(ReleaseFolderTest, EachReleaseStoresItsVersionAndRunsOnAsOneRun) {
  const TemporaryDirectory one_run(MemoryFolder());
  CopyFolderFiles(base.path(), one_run.path());
  RunUpgradeIn(one_run.path());
  const UserView single = SeenInFolder(one_run.path());
  for (const std::int32_t release : ReleasesWithSteps()) {
    SCOPED_TRACE("release " + std::to_string(release));
    const TemporaryDirectory folder(MemoryFolder());
    BuildReleaseFolder(base.path(), release, folder.path());
    EXPECT_EQ(Cell(folder.path(), "select dbversion from verinfo"),
              std::to_string(release));
    EXPECT_EQ(ReadFileBytes(folder.File("NewArbitrage.dat")),
              ReadFileBytes(base.File("NewArbitrage.dat")));
    RunUpgradeIn(folder.path());
    const UserView seen = SeenInFolder(folder.path());
    EXPECT_TRUE(seen == single) << Differences(seen, single);
  }
}

// Step 134 moves list 117's order price column two places back to make room
// for its trigger columns; step 135 moves every column of list 109 one place
// back and puts "C/S" first.  A release after the step has done it once.
TEST_P(ReleaseFolderTest, ListsAreRenumberedOnceFromTheReleaseAfterTheirStep) {
  const std::string order_price =
      "select idx from listcolumns where listid=117 and name='委托价格'";
  const std::string first_of_109 =
      "select idx from listcolumns where listid=109 and name='合约'";
  const std::string cs_columns =
      "select count(*) from listcolumns where listid=109 and name='C/S'";
  const int order_price_before = std::stoi(Cell(base.path(), order_price));
  const int first_of_109_before = std::stoi(Cell(base.path(), first_of_109));
  ASSERT_EQ(Cell(base.path(), cs_columns), "0");
  for (const std::int32_t release : ReleasesWithSteps()) {
    SCOPED_TRACE("release " + std::to_string(release));
    const TemporaryDirectory folder(MemoryFolder());
    BuildReleaseFolder(base.path(), release, folder.path());
    const bool past_134 = release > 134;
    const bool past_135 = release > 135;
    EXPECT_EQ(Cell(folder.path(), order_price),
              std::to_string(order_price_before + (past_134 ? 2 : 0)));
    EXPECT_EQ(Cell(folder.path(), first_of_109),
              std::to_string(first_of_109_before + (past_135 ? 1 : 0)));
    EXPECT_EQ(Cell(folder.path(), cs_columns), past_135 ? "1" : "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, ReleaseFolderTest, ::testing::ValuesIn(kBases),
                         [](const ::testing::TestParamInfo<BaseCase>& base) {
                           return std::string(base.param.name);
                         });

}  // namespace
}  // namespace dbupgrade::testing
