#include "check/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "check/report.h"
#include "testing/check_expectations.h"
#include "testing/expectations.h"
#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

int Moved(const std::vector<std::int64_t>& before,
          const std::vector<std::int64_t>& after) {
  int moved = 0;
  for (std::size_t i = 0; i < before.size(); ++i) moved += before[i] != after[i];
  return moved;
}

TEST(DistinctPositionsTest, KeepsTheOrderAndMovesAsFewColumnsAsPossible) {
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    std::vector<std::int64_t> shown;
    std::vector<std::int64_t> expected;
  };
  for (const Case& c : {
           Case{"distinct already, with gaps", {0, 2, 5, 9}, {0, 2, 5, 9}},
           Case{"one clash moves the later column", {0, 1, 1, 5}, {0, 1, 2, 5}},
           Case{"a clash followed by a full run", {0, 1, 1, 2, 3}, {0, 1, 2, 3, 4}},
           Case{"a clash at the front", {5, 5, 6}, {0, 5, 6}},
           // Of equally few moves, the first column shown keeps its place.
           Case{"three at one position", {3, 3, 3}, {3, 4, 5}},
           Case{"a twice-moved tail", {0, 1, 2, 27, 27, 28}, {0, 1, 2, 3, 27, 28}},
           Case{"negative positions", {-2, -2, 0}, {0, 1, 2}},
           Case{"at the top of the range", {0, kHighest, kHighest},
                {0, 1, kHighest}},
           Case{"at the bottom of the range", {kLowest, kLowest, 3},
                {0, 1, 3}},
           Case{"past 32 bits", {0, 1, 4294967296, 4294967296},
                {0, 1, 4294967296, 4294967297}},
           Case{"empty", {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int64_t> positions = DistinctPositions(c.shown);
    EXPECT_EQ(positions, c.expected);
    for (std::size_t i = 1; i < positions.size(); ++i) {
      EXPECT_LT(positions[i - 1], positions[i]);
    }
  }
  // Fewest moves: a column out of place among many moves alone.
  const std::vector<std::int64_t> shown = {0, 1, 2, 3, 3, 5, 6, 7, 8};
  EXPECT_EQ(Moved(shown, DistinctPositions(shown)), 1);
}

const Expectations& Expected() { return testing::DerivedExpectations(); }

std::vector<std::string> FilesWith(const std::string& folder,
                                   const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& name : testing::ListFolder(folder)) {
    if (name.find(part) != std::string::npos) found.push_back(name);
  }
  return found;
}

using Room = testing::FullDisk::Room;

// The sample upgraded twice: copies of rows to delete, in one transaction,
// on a disk that runs out of room during the repair.
class RepairWriteTest : public testing::SampleClientTest,
                        public ::testing::WithParamInterface<Room> {
 protected:
  void SetUp() override {
    SampleClientTest::SetUp();
    testing::RunUpgradeIn(client.path());
    testing::RunUpgradeIn(client.path(), {"93"});
    original = testing::ReadFileBytes(client.File("orvexdb.dat"));
  }
  std::string original;
};

// A disk that is full from one write on, whichever, or for that write
// alone: the repair stops at the statement that met it, says so with status
// 2, and says "as it was" only of a file that is byte for byte as it was; a
// file that may have changed keeps its copy as found, and a journal that
// could not be rolled back is named.  Afterwards the file is whole, and a
// second repair with room mends the folder as one repair does.
TEST_P(RepairWriteTest, AWriteRefusedAnywhereIsReportedTruthfully) {
  long writes = 0;
  testing::UserView repaired;
  {
    testing::TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    testing::FullDisk counting(0);
    const FolderRepair repair = RepairFolder(copy.path(), Expected());
    ASSERT_EQ(repair.main.outcome, DatabaseRepair::Outcome::kRepaired);
    writes = counting.writes();
    repaired = testing::WhatUsersSee(copy.File("orvexdb.dat"));
  }
  ASSERT_GT(writes, 5);
  int unchanged = 0;
  for (long refused = 1; refused <= writes; ++refused) {
    SCOPED_TRACE("write " + std::to_string(refused) + " of " +
                 std::to_string(writes) + " refused");
    testing::TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    FolderRepair repair;
    {
      testing::FullDisk disk(refused, GetParam());
      repair = RepairFolder(copy.path(), Expected());
      ASSERT_TRUE(disk.refused());
    }
    const std::string text = TextRepair(repair);
    EXPECT_EQ(repair.main.outcome, DatabaseRepair::Outcome::kRefused) << text;
    EXPECT_EQ(repair.ExitStatus(), 2);
    const std::vector<std::string> backups = FilesWith(copy.path(), ".backup-");
    const bool journal_left = testing::FileExists(copy.File("orvexdb.dat-journal"));
    if (!repair.main.changed) {
      ++unchanged;
      EXPECT_EQ(testing::ReadFileBytes(copy.File("orvexdb.dat")), original);
      EXPECT_TRUE(backups.empty()) << text;
      EXPECT_NE(text.find("and the file is as it was"), std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text.find("as it was"), std::string::npos) << text;
      ASSERT_EQ(backups, repair.main.backups) << text;
      EXPECT_EQ(testing::ReadFileBytes(copy.File(backups.at(0))), original);
      EXPECT_EQ(journal_left,
                text.find("rolled back by the next open") != std::string::npos)
          << text;
    }
    EXPECT_EQ(journal_left, text.find("journal") != std::string::npos) << text;
    EXPECT_EQ(testing::ListFolder(copy.path()).size(),
              2 + backups.size() + (journal_left ? 1 : 0))
        << text;

    // A journal left is rolled back as the second repair opens the file.
    const FolderRepair again = RepairFolder(copy.path(), Expected());
    EXPECT_EQ(again.ExitStatus(), 0) << TextRepair(again);
    EXPECT_EQ(testing::IntegrityCheck(copy.File("orvexdb.dat")),
              std::vector<std::string>{"ok"});
    EXPECT_EQ(testing::WhatUsersSee(copy.File("orvexdb.dat")), repaired);
  }
  if (GetParam() == Room::kComesBack) {
    // With room for the rollback, every refusal leaves the file as it was.
    EXPECT_EQ(unchanged, writes);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, RepairWriteTest,
                         ::testing::Values(Room::kComesBack, Room::kStaysFull),
                         [](const ::testing::TestParamInfo<Room>& param) {
                           return param.param == Room::kComesBack
                                      ? std::string("RoomComesBack")
                                      : std::string("StaysFull");
                         });

}  // namespace
}  // namespace dbupgrade::check
