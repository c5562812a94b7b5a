#include "vfs/folder_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/sqlite_handles.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"
#include "vfs/folder_view.h"

namespace dbupgrade {
namespace {

using testing::ReadFileBytes;
using testing::TemporaryDirectory;

// A folder whose database has a journal beside it that the next open rolls
// back.
class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateDatabaseFromScript(
        folder_.File("orvexdb.dat"),
        "CREATE TABLE t(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT 'before' "
        "FROM n;");
    testing::LeaveUnfinishedTransaction(folder_.File("orvexdb.dat"),
                                        "UPDATE t SET v = 'after';");
    journal_ = ReadFileBytes(folder_.File("orvexdb.dat-journal"));
    ASSERT_GT(journal_.size(), 8u);
  }

  TemporaryDirectory folder_;
  std::string journal_;
};

// The view rolls the journal back and deletes it, in its memory only: the
// files as they lie still show it, byte for byte.
TEST_F(FolderFilesTest, AJournalReadsAsItLiesWhateverTheViewDidWithIt) {
  const FolderView view(folder_.path());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2("orvexdb.dat", &raw, SQLITE_OPEN_READWRITE,
                            view.vfs_name()),
            SQLITE_OK);
  const Connection connection(raw);
  ASSERT_EQ(
      sqlite3_exec(raw, "SELECT count(*) FROM t", nullptr, nullptr, nullptr),
      SQLITE_OK);
  ASSERT_FALSE(view.Exists("orvexdb.dat-journal"));

  const FolderFiles& files = view.on_disk();
  const auto size = static_cast<std::int64_t>(journal_.size());
  EXPECT_EQ(files.Size("orvexdb.dat", "-journal"), size);
  EXPECT_EQ(files.Start("orvexdb.dat", "-journal", 8), journal_.substr(0, 8));
  // Fewer bytes at the end, none past it.
  EXPECT_EQ(files.Bytes("orvexdb.dat", "-journal", size - 3, 10),
            journal_.substr(journal_.size() - 3));
  EXPECT_EQ(files.Bytes("orvexdb.dat", "-journal", size + 5, 10),
            std::string());
  EXPECT_EQ(files.Size("orvexdb.dat", "-wal"), std::nullopt);
  EXPECT_EQ(files.Size("orvexdb.dat", ""),
            static_cast<std::int64_t>(
                ReadFileBytes(folder_.File("orvexdb.dat")).size()));
}

TEST_F(FolderFilesTest, AHiddenJournalIsNotThereButTheDatabaseIs) {
  const FolderFiles files(folder_.path(), FolderJournals::kHidden,
                          sqlite3_vfs_find(nullptr));
  EXPECT_EQ(files.Size("orvexdb.dat", "-journal"), std::nullopt);
  EXPECT_EQ(files.Start("orvexdb.dat", "-journal", 8), std::nullopt);
  EXPECT_NE(files.Size("orvexdb.dat", ""), std::nullopt);
}

// A connection of this process that holds the write lock is another
// program's as far as the check is concerned.
TEST_F(FolderFilesTest, AWriteLockIsSeenWhileItIsHeld) {
  const FolderFiles files(folder_.path(), FolderJournals::kAsFound,
                          sqlite3_vfs_find(nullptr));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.File("orvexdb.dat").c_str(), &raw), SQLITE_OK);
  const Connection writer(raw);
  EXPECT_FALSE(files.HeldForWriting("orvexdb.dat"));
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(files.HeldForWriting("orvexdb.dat"));
  ASSERT_EQ(sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(files.HeldForWriting("orvexdb.dat"));
}

}  // namespace
}  // namespace dbupgrade
