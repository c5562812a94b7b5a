#include "check/inspect/leftover_copies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testing/files.h"
#include "testing/sample_client.h"

namespace dbupgrade::check {
namespace {

// Names that a repair gives its unfinished copies, now and before, and
// names that only look like them.
TEST(LeftoverCopiesTest, OnlyTheNamesARepairWritesAreItsCopies) {
  struct Case {
    const char* name;
    std::optional<UnfinishedCopyName> read;
  };
  const Case cases[] = {
      {"orvexdb.dat.backup-20250101-120000.partial",
       UnfinishedCopyName{"", "20250101-120000"}},
      {"orvexdb.dat.backup-20250101-120000-17.partial",
       UnfinishedCopyName{"", "20250101-120000-17"}},
      {"orvexdb.dat-journal.backup-20250101-120000.partial",
       UnfinishedCopyName{"-journal", "20250101-120000"}},
      {"orvexdb.dat-wal.backup-unknown-time-2.partial",
       UnfinishedCopyName{"-wal", "unknown-time-2"}},
      // As earlier repairs named a side file's copy.
      {"orvexdb.dat.backup-20250101-120000-3-journal.partial",
       UnfinishedCopyName{"-journal", "20250101-120000-3"}},
      {"orvexdb.dat.backup-20250101-120000-wal.partial",
       UnfinishedCopyName{"-wal", "20250101-120000"}},
      {"orvexdb.dat.backup-20250101-120000", std::nullopt},
      {"orvexdb.dat.backup-20250101-120000-journal", std::nullopt},
      {"orvexdb.dat.backup-2025-0101.partial", std::nullopt},
      {"orvexdb.dat.backup-20250101-120000-x.partial", std::nullopt},
      {"orvexdb.dat.backup-20250101-120000-.partial", std::nullopt},
      {"orvexdb.dat.backup-.partial", std::nullopt},
      {"orvexdb.dat.partial", std::nullopt},
      {"orvexdb.dat-shm.backup-20250101-120000.partial", std::nullopt},
      {"NewArbitrage.dat.backup-20250101-120000.partial", std::nullopt},
      {"xorvexdb.dat.backup-20250101-120000.partial", std::nullopt},
      // A salvage's copy of the damaged file, and its new database with
      // the journal SQLite keeps beside that.
      {"orvexdb.dat.damaged-20250101-120000.partial",
       UnfinishedCopyName{"", "20250101-120000", CopyMaker::kSalvage, false}},
      {"orvexdb.dat.salvaged-20250101-120000-2.partial",
       UnfinishedCopyName{"", "20250101-120000-2", CopyMaker::kSalvage, true}},
      {"orvexdb.dat.salvaged-20250101-120000.partial-journal",
       UnfinishedCopyName{"", "20250101-120000", CopyMaker::kSalvage, true}},
      {"orvexdb.dat.damaged-20250101-120000.partial-journal", std::nullopt},
      {"orvexdb.dat.damaged-20250101-120000", std::nullopt},
      {"orvexdb.dat-journal.damaged-20250101-120000.partial", std::nullopt},
      {"orvexdb.dat.salvaged-2025.partial", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<UnfinishedCopyName> read =
        ReadUnfinishedCopyName("orvexdb.dat", c.name);
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (!read.has_value()) continue;
    EXPECT_EQ(read->side, c.read->side);
    EXPECT_EQ(read->stamp, c.read->stamp);
    EXPECT_EQ(read->maker, c.read->maker);
    EXPECT_EQ(read->new_database, c.read->new_database);
  }
}

// A copy of the database is whole when it holds every page its header
// counts, when its header counts none or is in WAL mode (then nothing
// tells, and it is kept), or when a side file's copy of its stamp was
// begun, which a repair does only once the database's copy is written to
// its end; a journal's or log's copy, when the database's copy of its
// stamp is whole or named.  A salvage's copy of the damaged file is whole
// when it is as long as the file; its new database never is.
TEST(LeftoverCopiesTest, WholeCopiesAreToldFromUnfinishedOnes) {
  testing::TemporaryDirectory folder;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
  const std::string database = testing::ReadFileBytes(folder.File("orvexdb.dat"));
  ASSERT_GT(database.size(), 8192u);
  std::string uncounted = database.substr(0, 8192);
  uncounted[92] = static_cast<char>(uncounted[24] + 1);  // count not valid
  std::string wal_mode = database.substr(0, 8192);
  wal_mode[18] = wal_mode[19] = 2;
  const std::map<std::string, std::string> planted = {
      {"orvexdb.dat.backup-20250101-100000.partial", database},
      {"orvexdb.dat-journal.backup-20250101-100000.partial", "journal"},
      {"orvexdb.dat.backup-20250101-110000.partial", database.substr(0, 8192)},
      {"orvexdb.dat-wal.backup-20250101-110000.partial", "log"},
      {"orvexdb.dat.backup-20250101-120000", database},
      {"orvexdb.dat-wal.backup-20250101-120000.partial", "log"},
      {"orvexdb.dat.backup-20250101-130000.partial", uncounted},
      {"orvexdb.dat.backup-20250101-140000.partial", ""},
      {"orvexdb.dat.backup-20250101-145000.partial", wal_mode},
      {"orvexdb.dat-journal.backup-20250101-150000.partial", "journal"},
      {"orvexdb.dat.damaged-20250101-170000.partial", database},
      {"orvexdb.dat.damaged-20250101-180000.partial", database.substr(0, 8192)},
      {"orvexdb.dat.salvaged-20250101-170000.partial", database}};
  for (const auto& [name, bytes] : planted) {
    testing::WriteFileBytes(folder.File(name), bytes);
  }
  // A link is nothing a repair writes.
  std::filesystem::create_symlink(
      folder.File("orvexdb.dat"),
      folder.File("orvexdb.dat.backup-20250101-160000.partial"));

  const LeftoverCopies found = FindLeftoverCopies(folder.File("orvexdb.dat"));

  EXPECT_TRUE(found.looked_for.ok()) << found.looked_for.why();
  std::map<std::string, bool> whole;
  for (const LeftoverCopy& copy : found.copies) {
    const std::string name = std::filesystem::path(copy.path).filename();
    EXPECT_EQ(copy.path, folder.File(name));
    EXPECT_EQ(copy.bytes, static_cast<std::int64_t>(planted.at(name).size()))
        << name;
    whole[name] = copy.whole;
  }
  EXPECT_EQ(whole, (std::map<std::string, bool>{
                       {"orvexdb.dat.backup-20250101-100000.partial", true},
                       {"orvexdb.dat-journal.backup-20250101-100000.partial", true},
                       {"orvexdb.dat.backup-20250101-110000.partial", true},
                       {"orvexdb.dat-wal.backup-20250101-110000.partial", true},
                       {"orvexdb.dat-wal.backup-20250101-120000.partial", true},
                       {"orvexdb.dat.backup-20250101-130000.partial", true},
                       {"orvexdb.dat.backup-20250101-140000.partial", false},
                       {"orvexdb.dat.backup-20250101-145000.partial", true},
                       {"orvexdb.dat-journal.backup-20250101-150000.partial",
                        false},
                       {"orvexdb.dat.damaged-20250101-170000.partial", true},
                       {"orvexdb.dat.damaged-20250101-180000.partial", false},
                       {"orvexdb.dat.salvaged-20250101-170000.partial",
                        false}}));
}

}  // namespace
}  // namespace dbupgrade::check
