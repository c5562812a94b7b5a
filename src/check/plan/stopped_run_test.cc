#include "check/plan/stopped_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "check/inspect/folder_check.h"
#include "maindb/main_catalogue.h"
#include "testing/check_expectations.h"
#include "testing/expectations.h"
#include "testing/in_process_run.h"

namespace dbupgrade::check {
namespace {

const DatabaseDescription& Main() { return MainDatabase(); }

// The index of the n-th entry (from 1) of a step of the main catalogue.
std::size_t EntryOf(std::int32_t step, int n) {
  const auto& catalogue = Main().catalogue;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if (catalogue[i].step == step && --n == 0) return i;
  }
  ADD_FAILURE() << "no such entry";
  return 0;
}

std::optional<StoppedRun> Search(const std::string& folder) {
  const Expectations& expected = testing::DerivedExpectations();
  const FolderReport report = CheckClientFolder(folder, expected);
  return FindStoppedRun(folder, testing::Of(report.databases, Main()));
}

using FindStoppedRunTest = testing::SampleClientTest;

// The sample's run is stopped before the first call of an entry that
// follows one whose work shows (a row, a table): the search names that
// entry.  Until the first renumbering, the run makes one call per entry,
// after the call that reads the version.
TEST_F(FindStoppedRunTest, NamesTheEntryTheRunStoppedBefore) {
  const std::size_t first = FirstEntryFor(Main().catalogue, 92);
  for (const std::size_t entry :
       {EntryOf(94, 4), EntryOf(95, 1), EntryOf(134, 3)}) {
    SCOPED_TRACE(entry);
    testing::TemporaryDirectory folder;
    testing::CopyFolderFiles(client.path(), folder.path());
    const long call = 1 + static_cast<long>(entry - first) + 1;
    ASSERT_TRUE(testing::RunUpgradeIn(folder.path(), {}, call).stopped);

    const std::optional<StoppedRun> run = Search(folder.path());

    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->resume,
              (ResumePoint{ResumePoint::VersionTable::kThere, entry}));
    EXPECT_EQ(run->start,
              (ResumePoint{ResumePoint::VersionTable::kThere, first}));
    EXPECT_FALSE(run->Untouched());
    EXPECT_TRUE(run->refused.empty()) << run->refused.front().statement;
  }
}

TEST_F(FindStoppedRunTest, AFolderNoRunReachedIsUntouched) {
  const std::optional<StoppedRun> run = Search(client.path());
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->Untouched());
}

// A run that stored its version did not stop before it.
TEST_F(FindStoppedRunTest, AStoredTargetVersionLeavesNoRunDue) {
  testing::RunUpgradeIn(client.path());
  EXPECT_FALSE(Search(client.path()).has_value());
}

// Stopped just before the storing of the version: every statement shows
// it was done but the last step's two renames, whose work shows nothing
// once done (no caption has its old name left), so they are sent again.
TEST_F(FindStoppedRunTest, AllButTheVersionDone) {
  // Without an arbitrage database every call is the main phase's, and the
  // last one stores the version.
  testing::TemporaryDirectory main_only;
  testing::CopyFolderFiles(client.path(), main_only.path());
  std::filesystem::remove(main_only.File("NewArbitrage.dat"));
  const long last = testing::RunUpgradeIn(main_only.path()).calls;
  testing::TemporaryDirectory folder;
  testing::CopyFolderFiles(client.path(), folder.path());
  ASSERT_TRUE(testing::RunUpgradeIn(folder.path(), {}, last).stopped);

  const std::optional<StoppedRun> run = Search(folder.path());

  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->resume, (ResumePoint{ResumePoint::VersionTable::kThere,
                                      EntryOf(144, 1)}));
  EXPECT_EQ(EntryOf(144, 2) + 1, Main().catalogue.size());
}

}  // namespace
}  // namespace dbupgrade::check
