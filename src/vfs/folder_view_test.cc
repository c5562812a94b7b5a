#include "vfs/folder_view.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sqlite_handles.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

using testing::ReadFileBytes;
using testing::TemporaryDirectory;

Connection OpenInView(const FolderView& view, const char* file) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file, &raw, SQLITE_OPEN_READWRITE, view.vfs_name()),
            SQLITE_OK)
      << (raw != nullptr ? sqlite3_errmsg(raw) : "");
  return Connection(raw);
}

void Execute(sqlite3* connection, const char* sql) {
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
}

std::string QueryText(sqlite3* connection, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr), SQLITE_OK)
      << sqlite3_errmsg(connection);
  PreparedStatement statement(raw);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return "<no row>";
  const auto* text = sqlite3_column_text(statement.get(), 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
}

// Every file of the folder with its bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(
    const TemporaryDirectory& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : testing::ListFolder(folder.path())) {
    files.emplace_back(name, ReadFileBytes(folder.File(name)));
  }
  return files;
}

TEST(FolderViewTest, WritesStayInTheViewAndOutlastTheirConnection) {
  TemporaryDirectory folder;
  testing::CreateDatabaseFromScript(folder.File("orvexdb.dat"),
                                    "CREATE TABLE t(v); INSERT INTO t VALUES(1);");
  const auto before = Snapshot(folder);
  {
    const FolderView view(folder.path());
    {
      Connection connection = OpenInView(view, "orvexdb.dat");
      Execute(connection.get(), "INSERT INTO t VALUES(2); CREATE TABLE u(w);");
    }
    Connection again = OpenInView(view, "orvexdb.dat");
    EXPECT_EQ(QueryText(again.get(), "select group_concat(v) from t"), "1,2");
    EXPECT_EQ(Snapshot(folder), before) << "the folder was written";

    const FolderView fresh(folder.path());
    Connection other = OpenInView(fresh, "orvexdb.dat");
    EXPECT_EQ(QueryText(other.get(), "select group_concat(v) from t"), "1");
  }
  EXPECT_EQ(Snapshot(folder), before);
}

TEST(FolderViewTest, FilesAreCreatedAndDeletedOnlyInTheView) {
  TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("kept"), "folder bytes");
  const FolderView view(folder.path());
  EXPECT_FALSE(view.Exists("new.dat"));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2("new.dat", &raw,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            view.vfs_name()),
            SQLITE_OK);
  Connection created(raw);
  Execute(created.get(), "CREATE TABLE t(v)");
  EXPECT_TRUE(view.Exists("new.dat"));

  sqlite3_vfs* vfs = sqlite3_vfs_find(view.vfs_name());
  const std::string kept = std::filesystem::absolute(folder.File("kept")).string();
  ASSERT_EQ(vfs->xDelete(vfs, kept.c_str(), 0), SQLITE_OK);
  EXPECT_FALSE(view.Exists("kept"));
  EXPECT_EQ(testing::ListFolder(folder.path()), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(ReadFileBytes(folder.File("kept")), "folder bytes");
}

// What a truncation cuts off stays cut off when the file grows again, and
// the folder's bytes below it still show through.
TEST(FolderViewTest, TruncatedBytesReadAsZerosWhenTheFileGrowsAgain) {
  TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("data"), std::string(10000, 'a'));
  const FolderView view(folder.path());
  sqlite3_vfs* vfs = sqlite3_vfs_find(view.vfs_name());
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  ASSERT_EQ(vfs->xFullPathname(vfs, "data", vfs->mxPathname + 1, full.data()) & 0xFF,
            SQLITE_OK);
  std::vector<char> memory(static_cast<std::size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(memory.data());
  int flags = 0;
  ASSERT_EQ(vfs->xOpen(vfs, full.data(), file,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &flags),
            SQLITE_OK);
  const sqlite3_io_methods& io = *file->pMethods;

  ASSERT_EQ(io.xTruncate(file, 100), SQLITE_OK);
  ASSERT_EQ(io.xWrite(file, "z", 1, 9000), SQLITE_OK);
  sqlite3_int64 size = 0;
  io.xFileSize(file, &size);
  EXPECT_EQ(size, 9001);
  std::string bytes(9001, '?');
  ASSERT_EQ(io.xRead(file, bytes.data(), 9001, 0), SQLITE_OK);
  EXPECT_EQ(bytes, std::string(100, 'a') + std::string(8900, '\0') + "z");
  std::string past_end(4, '?');
  EXPECT_EQ(io.xRead(file, past_end.data(), 4, 8999), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(past_end, std::string("\0z\0\0", 4));
  io.xClose(file);

  EXPECT_EQ(ReadFileBytes(folder.File("data")), std::string(10000, 'a'));
}

// What the view holds of what was written through it, at its most: the
// pages of a database and of a connection's temporary file, the latter
// given back when the file goes, so that a second one of the same size
// takes the most no higher.
TEST(FolderViewTest, CountsTheMostItHeldOfWhatWasWritten) {
  constexpr std::int64_t kBytes = 400 * 1000;
  const char* fill =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < 400) INSERT INTO %s SELECT zeroblob(1000) FROM n;";
  const auto filling = [&](const char* table) {
    std::vector<char> sql(std::strlen(fill) + std::strlen(table));
    std::snprintf(sql.data(), sql.size(), fill, table);
    return std::string(sql.data());
  };
  TemporaryDirectory folder;
  testing::CreateDatabaseFromScript(folder.File("orvexdb.dat"),
                                    "CREATE TABLE t(v);");
  const FolderView view(folder.path());
  EXPECT_EQ(view.peak_bytes_held(), 0);

  std::int64_t with_one_temporary = 0;
  for (int connection_number = 0; connection_number < 2; ++connection_number) {
    Connection connection = OpenInView(view, "orvexdb.dat");
    // A cache of two pages puts the temporary table's pages into its file.
    Execute(connection.get(),
            "PRAGMA temp.cache_size=2; CREATE TEMP TABLE u(v);");
    Execute(connection.get(), filling("u").c_str());
    if (connection_number == 0) with_one_temporary = view.peak_bytes_held();
  }
  EXPECT_GE(with_one_temporary, kBytes);
  EXPECT_LT(view.peak_bytes_held(), with_one_temporary + kBytes / 2);

  Connection connection = OpenInView(view, "orvexdb.dat");
  Execute(connection.get(), filling("t").c_str());
  EXPECT_GE(view.peak_bytes_held(), kBytes);
  Execute(connection.get(), "DELETE FROM t; VACUUM;");
  EXPECT_GE(view.peak_bytes_held(), kBytes) << "the most held stays";
}

// A database in WAL mode whose last commit is still in its log: the view
// reads it with its log, and writes neither the log nor its shared memory.
TEST(FolderViewTest, ReadsCommitsThatAreStillInTheWriteAheadLog) {
  TemporaryDirectory folder;
  testing::CreateDatabaseFromScript(folder.File("orvexdb.dat"),
                                    "CREATE TABLE t(v); INSERT INTO t VALUES(1);");
  testing::ExecuteKeepingWriteAheadLog(folder.File("orvexdb.dat"),
                                       "UPDATE t SET v = 2;");
  ASSERT_TRUE(testing::FileExists(folder.File("orvexdb.dat-wal")));
  const auto before = Snapshot(folder);

  const FolderView view(folder.path());
  Connection connection = OpenInView(view, "orvexdb.dat");
  EXPECT_EQ(QueryText(connection.get(), "select v from t"), "2");
  connection.reset();
  EXPECT_EQ(Snapshot(folder), before);
}

// A run killed inside a transaction leaves a journal beside a database that
// holds half of the transaction.  The view shows what a real open makes of
// it, the transaction rolled back, and leaves both files as they are.
TEST(FolderViewTest, RollsBackALeftoverJournalInTheViewOnly) {
  TemporaryDirectory running;
  TemporaryDirectory crashed;
  const std::string path = running.File("orvexdb.dat");
  testing::CreateDatabaseFromScript(
      path,
      "CREATE TABLE t(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
      "i + 1 FROM n WHERE i < 3000) INSERT INTO t SELECT 'before' FROM n;");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    Connection writer(raw);
    // A small cache makes SQLite write changed pages into the file before
    // the commit; the files copied then are what a crash leaves.
    Execute(writer.get(), "PRAGMA cache_size=2; BEGIN; UPDATE t SET v = 'after';");
    for (const char* name : {"orvexdb.dat", "orvexdb.dat-journal"}) {
      std::filesystem::copy_file(running.File(name), crashed.File(name));
    }
    Execute(writer.get(), "ROLLBACK");
  }
  ASSERT_NE(ReadFileBytes(crashed.File("orvexdb.dat")), ReadFileBytes(path))
      << "the crash image holds no half-written transaction";
  const auto before = Snapshot(crashed);

  const FolderView view(crashed.path());
  Connection connection = OpenInView(view, "orvexdb.dat");
  EXPECT_EQ(QueryText(connection.get(),
                      "select count(*) from t where v = 'before'"),
            "3000");
  connection.reset();
  EXPECT_EQ(Snapshot(crashed), before);
  EXPECT_FALSE(view.Exists("orvexdb.dat-journal")) << "rolled back in the view";
  testing::ExecuteOnDatabase(crashed.File("orvexdb.dat"), "PRAGMA user_version;");
  EXPECT_EQ(testing::QueryDatabase(crashed.File("orvexdb.dat"),
                                   "select count(*) from t where v = 'before'"),
            (testing::Rows{{"3000"}}))
      << "a real open agrees";
}

// A view without the journals shows the file as it lies, the journal's
// transaction not rolled back: the half of it written into the file stays,
// and neither the view nor the folder loses the journal.
TEST(FolderViewTest, AViewWithoutJournalsLeavesTheTransactionInTheFile) {
  TemporaryDirectory folder;
  const std::string path = folder.File("orvexdb.dat");
  testing::CreateDatabaseFromScript(
      path,
      "CREATE TABLE t(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
      "i + 1 FROM n WHERE i < 3000) INSERT INTO t SELECT 'before' FROM n;");
  testing::LeaveUnfinishedTransaction(path, "UPDATE t SET v = 'after';");
  const auto before = Snapshot(folder);

  const FolderView hidden(folder.path(), FolderView::Journals::kHidden);
  EXPECT_FALSE(hidden.Exists("orvexdb.dat-journal"));
  EXPECT_EQ(hidden.on_disk().Size("orvexdb.dat", "-journal"), std::nullopt);
  Connection connection = OpenInView(hidden, "orvexdb.dat");
  EXPECT_NE(QueryText(connection.get(),
                      "select count(*) from t where v = 'after'"),
            "0");
  connection.reset();
  EXPECT_EQ(Snapshot(folder), before);
  const FolderView shown(folder.path());
  EXPECT_TRUE(shown.Exists("orvexdb.dat-journal"));
}

}  // namespace
}  // namespace dbupgrade::check
