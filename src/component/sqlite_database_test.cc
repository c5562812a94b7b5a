// The component through its exported factory, on real files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "component/sqlite_database.h"
#include "orvexdb/orvexdb.h"
#include "testing/case_name.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recorded_sleep.h"
#include "testing/sqlite_file.h"

namespace {

using dbupgrade::testing::CreateDatabaseFromScript;
using dbupgrade::testing::ExecuteKeepingWriteAheadLog;
using dbupgrade::testing::ExecuteOnDatabase;
using dbupgrade::testing::FileExists;
using dbupgrade::testing::QueryDatabase;
using dbupgrade::testing::ReadFileBytes;
using dbupgrade::testing::Rows;
using dbupgrade::testing::TemporaryDirectory;
using dbupgrade::testing::WriteFileBytes;

constexpr int kReadWrite = orvexdb::kOpenReadWrite;
constexpr int kCreate = orvexdb::kOpenReadWrite | orvexdb::kOpenCreate;

std::string ValidDatabaseWithManyPages(const TemporaryDirectory& folder) {
  const std::string path = folder.File("source.dat");
  CreateDatabaseFromScript(
      path,
      "CREATE TABLE t(id integer PRIMARY KEY, pad varchar(200));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
      "WHERE i<2000) INSERT INTO t SELECT i, printf('%0200d', i) FROM n;");
  return ReadFileBytes(path);
}

// What lies at the path before Open: nothing, or some file content.
enum class Existing { kNothing, kValid, kEmptyFile, kOneByte, kText, kZeros,
                      kTruncatedHalf, kTruncatedLastPage, kTruncatedHeader,
                      kDirectory };

struct OpenCase {
  const char* name;
  Existing existing;
  int flags;
  bool opens;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, OpensOnlyWhatItShouldAndNeverChangesTheFile) {
  const OpenCase& c = GetParam();
  TemporaryDirectory folder;
  const std::string path = folder.File("orvexdb.dat");
  const std::string valid = ValidDatabaseWithManyPages(folder);
  switch (c.existing) {
    case Existing::kNothing: break;
    case Existing::kValid: WriteFileBytes(path, valid); break;
    case Existing::kEmptyFile: WriteFileBytes(path, ""); break;
    case Existing::kText:
      WriteFileBytes(path, "this is a text file, not a database\n");
      break;
    case Existing::kZeros: WriteFileBytes(path, std::string(8192, '\0')); break;
    case Existing::kTruncatedHalf:
      WriteFileBytes(path, valid.substr(0, valid.size() / 2));
      break;
    case Existing::kTruncatedLastPage:
      WriteFileBytes(path, valid.substr(0, valid.size() - 100));
      break;
    case Existing::kTruncatedHeader: WriteFileBytes(path, valid.substr(0, 60)); break;
    case Existing::kOneByte: WriteFileBytes(path, "x"); break;
    case Existing::kDirectory: std::filesystem::create_directory(path); break;
  }
  const bool was_file = c.existing != Existing::kNothing &&
                        c.existing != Existing::kDirectory;
  const std::string before = was_file ? ReadFileBytes(path) : "";

  orvexdb::Database* database = CreateOrvexDB();
  const int result = database->Open(path.c_str(), orvexdb::kModeDefault, c.flags);
  EXPECT_EQ(result == orvexdb::kOk, c.opens) << "result " << result;
  database->Close();

  if (was_file) {
    EXPECT_EQ(ReadFileBytes(path), before) << "file changed";
  }
  if (c.existing == Existing::kNothing) {
    EXPECT_EQ(FileExists(path), c.opens) << "created or not as asked";
  }
  EXPECT_FALSE(FileExists(path + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTest,
    ::testing::Values(
        OpenCase{"MissingReadWrite", Existing::kNothing, kReadWrite, false},
        OpenCase{"MissingCreate", Existing::kNothing, kCreate, true},
        OpenCase{"ValidReadWrite", Existing::kValid, kReadWrite, true},
        OpenCase{"ValidCreate", Existing::kValid, kCreate, true},
        OpenCase{"EmptyFileIsAnEmptyDatabase", Existing::kEmptyFile, kReadWrite, true},
        OpenCase{"OneByteIsNotADatabase", Existing::kOneByte, kCreate, false},
        OpenCase{"TextReadWrite", Existing::kText, kReadWrite, false},
        OpenCase{"TextCreate", Existing::kText, kCreate, false},
        OpenCase{"ZerosCreate", Existing::kZeros, kCreate, false},
        OpenCase{"TruncatedHalfCreate", Existing::kTruncatedHalf, kCreate, false},
        OpenCase{"TruncatedLastPage", Existing::kTruncatedLastPage, kReadWrite, false},
        OpenCase{"TruncatedHeaderCreate", Existing::kTruncatedHeader, kCreate, false},
        OpenCase{"DirectoryCreate", Existing::kDirectory, kCreate, false},
        OpenCase{"UnknownFlags", Existing::kValid, 1, false}),
    dbupgrade::testing::CaseName());

// A pipe (or a folder) in place of the database or of a file SQLite keeps
// beside it would keep an open waiting for a writer for ever, or fail half
// way: Open refuses the database before SQLite opens any of them, and the
// folder keeps what it holds.
TEST(NotAFileOfDataTest, OpenRefusesItWithoutOpeningAnything) {
  struct Case {
    const char* suffix;
    bool pipe;  // else a folder
  };
  for (const Case& c : {Case{"", true}, Case{"-journal", true},
                        Case{"-wal", true}, Case{"-shm", true},
                        Case{"-journal", false}}) {
    SCOPED_TRACE(std::string(c.suffix) + (c.pipe ? " pipe" : " folder"));
    TemporaryDirectory folder;
    const std::string path = folder.File("orvexdb.dat");
    if (*c.suffix != '\0') WriteFileBytes(path, ValidDatabaseWithManyPages(folder));
    const std::string odd = path + c.suffix;
    if (c.pipe) {
      ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(odd);
    }
    const std::vector<std::string> listing =
        dbupgrade::testing::ListFolder(folder.path());
    const std::string before = *c.suffix != '\0' ? ReadFileBytes(path) : "";

    orvexdb::Database* database = CreateOrvexDB();
    EXPECT_EQ(database->Open(path.c_str(), orvexdb::kModeDefault, kCreate),
              orvexdb::kNotAFileOfData);
    EXPECT_NE(database->Execute("create table t(v)"), orvexdb::kOk);
    database->Close();

    EXPECT_EQ(dbupgrade::testing::ListFolder(folder.path()), listing);
    if (*c.suffix != '\0') {
      EXPECT_EQ(ReadFileBytes(path), before);
    }
    const std::optional<orvexdb::NotAFileOfData> found =
        orvexdb::FindNotAFileOfData(path.c_str());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, std::filesystem::canonical(folder.path()).string() +
                               "/orvexdb.dat" + c.suffix);
    ASSERT_TRUE(found->kind.ok()) << found->kind.why();
    EXPECT_EQ(*found->kind, c.pipe ? dbupgrade::platform::FileKind::kSpecial
                                   : dbupgrade::platform::FileKind::kFolder);
  }
}

class OpenDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(database->Open(path.c_str(), orvexdb::kModeDefault, kCreate),
              orvexdb::kOk);
  }
  void TearDown() override { database->Close(); }

  // Reads the file with the fixtures' own SQLite only once this object has
  // let go of it: closing a second connection in the same process would
  // drop the lock that this one holds.
  Rows QueryAfterClose(const std::string& sql) {
    database->Close();
    return QueryDatabase(path, sql);
  }

  std::string QueryOneText(const char* sql) {
    orvexdb::RecordSet* rows = nullptr;
    EXPECT_EQ(database->Query(sql, &rows), orvexdb::kOk) << sql;
    if (rows == nullptr) return "<no record set>";
    std::string text = rows->IsEof() ? "<no row>" : rows->GetString(0);
    rows->Release();
    return text;
  }

  TemporaryDirectory folder;
  std::string path = folder.File("orvexdb.dat");
  orvexdb::Database* database = CreateOrvexDB();
};

TEST_F(OpenDatabaseTest, ExecuteRunsExactlyOneStatement) {
  EXPECT_EQ(database->Execute("create table a(x integer)"), orvexdb::kOk);
  EXPECT_EQ(database->Execute("create table b(x integer);  \n"), orvexdb::kOk);
  EXPECT_NE(database->Execute("create table c(x); create table d(x);"),
            orvexdb::kOk);
  EXPECT_NE(database->Execute(""), orvexdb::kOk);
  EXPECT_NE(database->Execute(" ; "), orvexdb::kOk);
  EXPECT_NE(database->Execute("create table a(y integer)"), orvexdb::kOk)
      << "an existing table";
  EXPECT_NE(database->Execute("alter table a add x integer"), orvexdb::kOk)
      << "an existing column";
  EXPECT_EQ(QueryAfterClose("select name from sqlite_schema order by name"),
            (Rows{{"a"}, {"b"}}));
}

TEST_F(OpenDatabaseTest, FailedStatementChangesNothing) {
  ASSERT_EQ(database->Execute("create table t(id integer PRIMARY KEY)"), 0);
  ASSERT_EQ(database->Execute("insert into t values(1)"), 0);
  EXPECT_NE(database->Execute("insert into t values(2),(1)"), orvexdb::kOk);
  EXPECT_EQ(QueryAfterClose("select id from t"), (Rows{{"1"}}));
}

TEST_F(OpenDatabaseTest, TextsAreStoredAndComparedAsTheBytesGiven) {
  // GBK: 0x5C as a trail byte, a doubled quote, a high lead byte.
  ASSERT_EQ(database->Execute("CREATE TABLE lists(id integer, name varchar(9))"), 0);
  ASSERT_EQ(database->Execute("insert into LISTS values(1,'\x81\x5c''\xce\xaf')"), 0);
  ASSERT_EQ(database->Execute("INSERT INTO lists VALUES(2,NULL);"), 0);
  EXPECT_EQ(QueryOneText("select name from lists where name='\x81\x5c''\xce\xaf'"),
            "\x81\x5c'\xce\xaf");
  EXPECT_EQ(QueryOneText("select name from lists where id=2"), "")
      << "NULL reads as the empty text";
  EXPECT_EQ(QueryOneText("select name from lists where name='\x81\x5c'"),
            "<no row>");
}

TEST_F(OpenDatabaseTest, QueryWalksRowsAndReadsThirtyTwoBitIntegers) {
  ASSERT_EQ(database->Execute("create table n(v integer, s text)"), 0);
  ASSERT_EQ(database->Execute(
                "insert into n values(5,'five'),(4294967297,'x'),(-1,NULL)"),
            0);
  orvexdb::RecordSet* rows = nullptr;
  ASSERT_EQ(database->Query("select v,s from n order by rowid", &rows), 0);
  ASSERT_NE(rows, nullptr);
  std::vector<std::pair<int, std::string>> read;
  while (!rows->IsEof()) {
    read.emplace_back(rows->GetInt(0), rows->GetString(1));
    rows->MoveNext();
  }
  EXPECT_STREQ(rows->GetString(0), "") << "past the last row";
  rows->Release();
  EXPECT_EQ(read, (std::vector<std::pair<int, std::string>>{
                      {5, "five"}, {1, "x"}, {-1, ""}}));
}

TEST_F(OpenDatabaseTest, FailedQueryHandsOutNoRecordSet) {
  orvexdb::RecordSet* rows = nullptr;
  EXPECT_NE(database->Query("select x from missing", &rows), orvexdb::kOk);
  EXPECT_EQ(rows, nullptr);
  EXPECT_NE(database->Query("select 1; select 2", &rows), orvexdb::kOk);
  EXPECT_EQ(rows, nullptr);
}

TEST_F(OpenDatabaseTest, TransactionsCommitOrRollBackTogether) {
  ASSERT_EQ(database->Execute("create table t(v integer)"), 0);
  EXPECT_EQ(database->Execute("Begin Transaction;"), 0);
  EXPECT_EQ(database->Execute("insert into t values(1)"), 0);
  EXPECT_EQ(database->Execute("Rollback Transaction;"), 0);
  EXPECT_EQ(database->Execute("Begin Transaction;"), 0);
  EXPECT_EQ(database->Execute("insert into t values(2)"), 0);
  EXPECT_EQ(database->Execute("Commit Transaction;"), 0);
  EXPECT_EQ(QueryAfterClose("select v from t"), (Rows{{"2"}}));
}

TEST_F(OpenDatabaseTest, WaitsForAnotherProcessToLetGo) {
  ASSERT_EQ(database->Execute("create table t(v integer)"), 0);
  database->Close();
  dbupgrade::testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, path, "exclusive",
                             std::chrono::milliseconds(600));
  database = CreateOrvexDB();
  const auto start = std::chrono::steady_clock::now();
  const int opened = database->Open(path.c_str(), 1, kReadWrite);
  const int inserted = database->Execute("insert into t values(1)");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(holder.Wait().exit_status, 0);

  EXPECT_EQ(opened, orvexdb::kOk);
  EXPECT_EQ(inserted, orvexdb::kOk);
  EXPECT_GE(waited, std::chrono::milliseconds(400));
}

// The open waits ten seconds for a file that another program keeps, read
// off the sleeps SQLite asks for instead of waited out, then fails with the
// file as it was.  A shorter wait is for this project's own tests.
TEST(OpenWaitTest, TheComponentWaitsTenSecondsForAHeldFile) {
  TemporaryDirectory folder;
  const std::string path = folder.File("orvexdb.dat");
  CreateDatabaseFromScript(path, "CREATE TABLE t(v integer);");
  const std::string before = ReadFileBytes(path);
  struct Case {
    std::optional<int> wait;  // none: the component's own
    std::chrono::milliseconds waited;
  };
  for (const Case& c : {Case{std::nullopt, std::chrono::milliseconds(10000)},
                        Case{250, std::chrono::milliseconds(250)}}) {
    SCOPED_TRACE(c.waited.count());
    const dbupgrade::testing::RecordedSleep sleep;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto database = c.wait.has_value()
                        ? std::make_unique<orvexdb::SqliteDatabase>(nullptr,
                                                                    *c.wait)
                        : std::make_unique<orvexdb::SqliteDatabase>();

    EXPECT_EQ(database->Open(path.c_str(), 1, kReadWrite), SQLITE_BUSY);
    sqlite3_close(holder);

    EXPECT_EQ(sleep.total(), c.waited);
    EXPECT_EQ(ReadFileBytes(path), before);
  }
}

// From Open to Close the database is this object's alone: another program
// can not even read it, so it never sees a half-upgraded database; in WAL
// mode too.
TEST_F(OpenDatabaseTest, HoldsTheDatabaseUntilClose) {
  for (const char* mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    database->Close();
    ExecuteOnDatabase(path, std::string("PRAGMA journal_mode=") + mode + ";");
    ASSERT_EQ(database->Open(path.c_str(), 1, kReadWrite), orvexdb::kOk);
    ASSERT_EQ(database->Execute("create table if not exists t(v integer)"), 0);
    const auto try_reading = [this] {
      dbupgrade::testing::LockHolder reader(
          DBUPGRADE_HOLD_LOCK, path, "read", std::chrono::milliseconds(1),
          std::chrono::milliseconds(20), std::chrono::milliseconds(200));
      return reader.Wait().output;
    };
    EXPECT_EQ(try_reading(), "0\n") << "read while open";
    database->Close();
    EXPECT_NE(try_reading(), "0\n") << "kept after Close";
    database = CreateOrvexDB();
  }
}

// A program in the middle of a write when the open begins to wait commits
// its write: the open waits without holding the file meanwhile.
TEST_F(OpenDatabaseTest, AWriteUnderWayIsCommittedBeforeTheOpenTakesTheFile) {
  ASSERT_EQ(database->Execute("create table t(v integer)"), 0);
  database->Close();
  dbupgrade::testing::LockHolder writer(DBUPGRADE_HOLD_LOCK, path, "commit",
                                        std::chrono::milliseconds(1500));
  database = CreateOrvexDB();
  const int opened = database->Open(path.c_str(), 1, kReadWrite);
  const dbupgrade::testing::ProgramResult written = writer.Wait();

  EXPECT_EQ(written.exit_status, 0) << "the writer's commit was refused";
  EXPECT_EQ(opened, orvexdb::kOk);
  orvexdb::RecordSet* rows = nullptr;
  ASSERT_EQ(database->Query("select count(*) from hold_lock_rows", &rows), 0);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->GetInt(0), 1);
  rows->Release();
}

// A file refused at the open keeps its bytes and its write-ahead log: the
// close of the refused connection copies nothing into it.
TEST(RefusedOpenTest, AWalDatabaseThatFailsItsCheckIsNotWritten) {
  TemporaryDirectory folder;
  const std::string path = folder.File("orvexdb.dat");
  CreateDatabaseFromScript(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(v);");
  ExecuteKeepingWriteAheadLog(path, "insert into t values(1);");
  // A partial page at the end: the header check refuses the file.
  WriteFileBytes(path, ReadFileBytes(path) + std::string(100, '\0'));
  const std::string file = ReadFileBytes(path);
  const std::string log = ReadFileBytes(path + "-wal");
  ASSERT_FALSE(log.empty());

  orvexdb::Database* database = CreateOrvexDB();
  EXPECT_NE(database->Open(path.c_str(), 1, kReadWrite), orvexdb::kOk);
  database->Close();

  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(ReadFileBytes(path + "-wal"), log);
}

// A checkpoint cut short can leave the file's first page, with the grown
// page count, on the disk before the file has grown to it.  The commits are
// all in the write-ahead log, from which SQLite reads the database whole:
// such a file opens, and its rows are there.  The same file without its
// log is a truncated copy, refused and left as it is.
TEST(WalOpenTest, AFileShorterThanItsFirstPageSaysOpensWhenTheLogHoldsTheRest) {
  for (const bool with_log : {true, false}) {
    SCOPED_TRACE(with_log ? "with its log" : "without its log");
    TemporaryDirectory folder;
    const std::string path = folder.File("orvexdb.dat");
    CreateDatabaseFromScript(path,
                             "PRAGMA journal_mode=WAL; CREATE TABLE t(v);");
    ExecuteKeepingWriteAheadLog(
        path,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
        "WHERE i<50) INSERT INTO t SELECT randomblob(3000) FROM n;");
    const std::string checkpointed = folder.File("checkpointed.dat");
    WriteFileBytes(checkpointed, ReadFileBytes(path));
    WriteFileBytes(checkpointed + "-wal", ReadFileBytes(path + "-wal"));
    ExecuteOnDatabase(checkpointed, "PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string whole = ReadFileBytes(checkpointed);
    std::string file = ReadFileBytes(path);
    const auto byte = [&whole](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(whole[at]));
    };
    const std::size_t page_size = (byte(16) << 8) | byte(17);
    ASSERT_LT(file.size(), whole.size());
    file.replace(0, page_size, whole.substr(0, page_size));
    WriteFileBytes(path, file);
    if (!with_log) std::filesystem::remove(path + "-wal");

    orvexdb::Database* database = CreateOrvexDB();
    const int opened = database->Open(path.c_str(), 1, kReadWrite);
    database->Close();
    if (with_log) {
      ASSERT_EQ(opened, orvexdb::kOk);
      EXPECT_EQ(QueryDatabase(path, "select count(*) from t"), (Rows{{"50"}}));
    } else {
      EXPECT_EQ(opened, SQLITE_CORRUPT);
      EXPECT_TRUE(ReadFileBytes(path) == file) << "the file was written";
      // SQLite makes a log as it opens the file; the refusal leaves it empty.
      EXPECT_EQ(ReadFileBytes(path + "-wal"), "");
    }
  }
}

// The journal mode is part of the file: clearing a leftover journal must not
// turn a WAL database into a rollback-journal one.
TEST(JournalModeTest, WalDatabaseStaysWal) {
  TemporaryDirectory folder;
  const std::string path = folder.File("orvexdb.dat");
  CreateDatabaseFromScript(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(v);");
  orvexdb::Database* database = CreateOrvexDB();
  ASSERT_EQ(database->Open(path.c_str(), 1, kReadWrite), orvexdb::kOk);
  EXPECT_EQ(database->Execute("insert into t values(1)"), orvexdb::kOk);
  database->Close();
  EXPECT_EQ(QueryDatabase(path, "PRAGMA journal_mode"), (Rows{{"wal"}}));
  EXPECT_EQ(QueryDatabase(path, "select v from t"), (Rows{{"1"}}));
}

TEST(ClosedDatabaseTest, RefusesEverythingButClose) {
  for (bool tried_to_open : {false, true}) {
    SCOPED_TRACE(tried_to_open ? "after a failed open" : "never opened");
    orvexdb::Database* database = CreateOrvexDB();
    if (tried_to_open) {
      EXPECT_NE(database->Open("no/such/folder/orvexdb.dat", 1, kReadWrite), 0);
    }
    orvexdb::RecordSet* rows = nullptr;
    EXPECT_NE(database->Execute("select 1"), orvexdb::kOk);
    EXPECT_NE(database->Query("select 1", &rows), orvexdb::kOk);
    EXPECT_EQ(rows, nullptr);
    database->Close();
  }
}

}  // namespace
