#include "check/repair/backup_guard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "common/sqlite_handles.h"
#include "testing/expectations.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

constexpr char kChange[] =
    "delete from listcolumns where listid=101; update verinfo set dbversion=7;";

// A database file of the sample, and a connection to it through a guard,
// opened before anything is read.
class BackupGuardTest : public testing::SampleClientTest {
 protected:
  void SetUp() override {
    SampleClientTest::SetUp();
    database = client.File("orvexdb.dat");
    original = testing::ReadFileBytes(database);
  }

  void Open() {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE,
                              guard.vfs_name()),
              SQLITE_OK);
    connection.reset(raw);
  }

  int Run(const char* sql) {
    return sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr);
  }

  BackupGuard guard{"test", SystemBackupFiles()};
  std::string database;
  std::string original;
  Connection connection;
};

// What goes into the copy is decided when the copy is taken, under the
// lock, not when the file was opened: a journal that a killed program left
// after the open is copied with the file, before SQLite rolls it back.
TEST_F(BackupGuardTest, AJournalLeftAfterTheOpenIsCopiedWithTheFile) {
  Open();
  testing::TemporaryDirectory killed;
  testing::CopyFolderFiles(client.path(), killed.path());
  testing::LeaveUnfinishedTransaction(killed.File("orvexdb.dat"), kChange);
  const std::string file = testing::ReadFileBytes(killed.File("orvexdb.dat"));
  const std::string journal =
      testing::ReadFileBytes(killed.File("orvexdb.dat-journal"));
  testing::WriteFileBytes(database, file);
  testing::WriteFileBytes(database + "-journal", journal);

  ASSERT_EQ(Run("select count(*) from sqlite_schema;"), SQLITE_OK);

  ASSERT_EQ(guard.backups().size(), 2u);
  EXPECT_EQ(guard.backups()[0], database + ".backup-test");
  EXPECT_EQ(guard.backups()[1], database + "-journal.backup-test");
  EXPECT_EQ(testing::ReadFileBytes(guard.backups()[0]), file);
  EXPECT_EQ(testing::ReadFileBytes(guard.backups()[1]), journal);
  EXPECT_TRUE(guard.journal_rolled_back());
}

// A leftover journal that is gone by the time the file changes is not the
// connection's own: the journal the connection writes for its change is
// never copied as the database's, nor reported as one rolled back.
TEST_F(BackupGuardTest, AJournalGoneBeforeTheChangeIsNotCopied) {
  testing::LeaveUnfinishedTransaction(database, kChange);
  Open();
  testing::WriteFileBytes(database, original);
  std::filesystem::remove(database + "-journal");

  ASSERT_EQ(Run("create table guard_test(x);"), SQLITE_OK);

  ASSERT_EQ(guard.backups().size(), 1u);
  EXPECT_EQ(testing::ReadFileBytes(guard.backups()[0]), original);
  EXPECT_FALSE(guard.journal_rolled_back());
}

}  // namespace
}  // namespace dbupgrade::check
