#include "check/repair/repair.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "check/answer/text_answer.h"
#include "testing/case_name.h"
#include "testing/check_expectations.h"
#include "testing/expectations.h"
#include "testing/full_disk.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/recorded_sleep.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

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
using State = RepairState;

// The sample upgraded twice: copies of rows to delete, in one transaction.
class TwiceUpgradedTest : public testing::SampleClientTest {
 protected:
  void SetUp() override {
    SampleClientTest::SetUp();
    testing::RunUpgradeIn(client.path());
    testing::RunUpgradeIn(client.path(), {"93"});
    original = testing::ReadFileBytes(client.File("orvexdb.dat"));
  }
  std::string original;
};

// ... on a disk that runs out of room during the repair.
class RepairWriteTest : public TwiceUpgradedTest,
                        public ::testing::WithParamInterface<Room> {};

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
    ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).state, RepairState::kRepaired);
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
    EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, RepairState::kRefused) << text;
    EXPECT_EQ(repair.ExitStatus(), 2);
    const std::vector<std::string> backups = FilesWith(copy.path(), ".backup-");
    const bool journal_left = testing::FileExists(copy.File("orvexdb.dat-journal"));
    if (!testing::Of(repair.databases, MainDatabase()).changed) {
      ++unchanged;
      EXPECT_EQ(testing::ReadFileBytes(copy.File("orvexdb.dat")), original);
      EXPECT_TRUE(backups.empty()) << text;
      EXPECT_NE(text.find("and the file is as it was"), std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text.find("as it was"), std::string::npos) << text;
      ASSERT_EQ(backups.size(), testing::Of(repair.databases, MainDatabase()).backups.size()) << text;
      for (std::size_t i = 0; i < backups.size(); ++i) {
        EXPECT_EQ(copy.File(backups[i]), testing::Of(repair.databases, MainDatabase()).backups[i]) << text;
      }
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

// Every write or sync of the repair refused in turn, on a main database in
// either journal mode (in WAL mode its commits kept in the log): whatever
// the repair says of the file is true.  "As it was" only of a file, and
// log, that hold their bytes as found; otherwise the copies as found are
// kept.  A second repair then mends the folder as one repair does.
enum class Fault : std::uint8_t { kWriteRoomComesBack, kWriteStaysFull, kSync };

struct FailureCase {
  const char* name;
  bool wal;
  Fault fault;
  // An empty rollback journal beside the file as well, which SQLite ignores
  // in WAL mode: the repair's rollback must not be finished by an open and
  // close that writes the log's commits into the file.
  bool stale_journal = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RepairFailureTest : public TwiceUpgradedTest,
                          public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    TwiceUpgradedTest::SetUp();
    if (GetParam().wal) {
      testing::ExecuteKeepingWriteAheadLog(
          client.File("orvexdb.dat"),
          "create table user_data(x); insert into user_data values('kept');");
      original = testing::ReadFileBytes(client.File("orvexdb.dat"));
      original_log = testing::ReadFileBytes(client.File("orvexdb.dat-wal"));
      ASSERT_FALSE(original_log.empty());
    }
    if (GetParam().stale_journal) {
      testing::WriteFileBytes(client.File("orvexdb.dat-journal"), "");
    }
  }

  // Repairs a copy of the folder with the n-th occasion of the fault
  // refused (n = 0: none); the number of occasions in *count.
  FolderRepair RepairWith(const std::string& folder, long n, long* count) {
    const FailureCase& c = GetParam();
    if (c.fault == Fault::kSync) {
      testing::FailingSync disk(n);
      FolderRepair repair = RepairFolder(folder, Expected());
      *count = disk.syncs();
      return repair;
    }
    testing::FullDisk disk(n, c.fault == Fault::kWriteStaysFull
                                  ? Room::kStaysFull
                                  : Room::kComesBack);
    FolderRepair repair = RepairFolder(folder, Expected());
    *count = disk.writes();
    return repair;
  }

  std::string original_log;
};

TEST_P(RepairFailureTest, WhatIsSaidOfTheFileIsTrue) {
  long occasions = 0;
  testing::UserView repaired;
  {
    testing::TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    const FolderRepair repair = RepairWith(copy.path(), 0, &occasions);
    ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kRepaired) << TextRepair(repair);
    repaired = testing::WhatUsersSee(copy.File("orvexdb.dat"));
  }
  ASSERT_GT(occasions, 0);
  RecordProperty("occasions", static_cast<int>(occasions));
  for (long n = 1; n <= occasions; ++n) {
    SCOPED_TRACE(std::to_string(n) + " of " + std::to_string(occasions));
    testing::TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    long ignored = 0;
    const FolderRepair repair = RepairWith(copy.path(), n, &ignored);
    const std::string text = TextRepair(repair);
    const std::string database = copy.File("orvexdb.dat");
    if (testing::Of(repair.databases, MainDatabase()).state != State::kRepaired) {
      EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kRefused) << text;
      EXPECT_EQ(repair.ExitStatus(), 2);
      if (!testing::Of(repair.databases, MainDatabase()).changed) {
        EXPECT_NE(text.find("and the file is as it was"), std::string::npos)
            << text;
        EXPECT_EQ(testing::ReadFileBytes(database), original);
        if (GetParam().wal) {
          EXPECT_EQ(testing::ReadFileBytes(database + "-wal"), original_log);
        }
        EXPECT_TRUE(FilesWith(copy.path(), ".backup-").empty()) << text;
      } else {
        // In WAL mode every change of the repair goes to the log.
        if (GetParam().wal) {
          EXPECT_TRUE(testing::ReadFileBytes(database) == original)
              << "the file was written";
        }
        EXPECT_EQ(text.find("as it was"), std::string::npos) << text;
        ASSERT_FALSE(testing::Of(repair.databases, MainDatabase()).backups.empty()) << text;
        EXPECT_EQ(testing::ReadFileBytes(testing::Of(repair.databases, MainDatabase()).backups[0]), original);
        if (GetParam().wal) {
          ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).backups.size(), 2u) << text;
          EXPECT_EQ(testing::ReadFileBytes(testing::Of(repair.databases, MainDatabase()).backups[1]),
                    original_log);
        }
      }
    }
    const FolderRepair again = RepairFolder(copy.path(), Expected());
    EXPECT_EQ(again.ExitStatus(), 0) << TextRepair(again);
    EXPECT_EQ(testing::WhatUsersSee(database), repaired);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RepairFailureTest,
    ::testing::Values(
        FailureCase{"WalWriteRefusedRoomComesBack", true,
                    Fault::kWriteRoomComesBack},
        FailureCase{"WalDiskStaysFull", true, Fault::kWriteStaysFull},
        FailureCase{"JournalSyncFails", false, Fault::kSync},
        FailureCase{"WalSyncFails", true, Fault::kSync},
        FailureCase{"WalWithAnEmptyJournalRoomComesBack", true,
                    Fault::kWriteRoomComesBack, true}),
    testing::CaseName());

// An empty main database file beside a write-ahead log that holds commits:
// SQLite deletes that log as it opens the file.  The repair copies the
// file and its log first, and says so.
TEST(RepairOpenTest, ALogThatTheOpenDeletesIsCopiedFirst) {
  testing::TemporaryDirectory folder;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
  const std::string main = folder.File("orvexdb.dat");
  testing::ExecuteKeepingWriteAheadLog(main, "create table t(x); insert into t values(1);");
  const std::string log = testing::ReadFileBytes(main + "-wal");
  ASSERT_FALSE(log.empty());
  testing::WriteFileBytes(main, "");

  const FolderRepair repair = RepairFolder(folder.path(), Expected());

  const std::string text = TextRepair(repair);
  EXPECT_TRUE(testing::Of(repair.databases, MainDatabase()).changed) << text;
  ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).backups.size(), 2u) << text;
  EXPECT_EQ(testing::ReadFileBytes(testing::Of(repair.databases, MainDatabase()).backups[0]), "");
  EXPECT_EQ(testing::ReadFileBytes(testing::Of(repair.databases, MainDatabase()).backups[1]), log);
  EXPECT_NE(text.find(testing::Of(repair.databases, MainDatabase()).backups[1]), std::string::npos) << text;
}

// Folders whose main database the repair copies together with its side
// files: a journal that a killed program left, a log that holds commits,
// or both.
struct SideFileCase {
  const char* name;
  std::vector<std::string> sides;  // the side files copied with the database
  void (*leave)(const std::string& database);
};

void PrintTo(const SideFileCase& c, std::ostream* out) { *out << c.name; }

class RepairCopiesTest : public TwiceUpgradedTest,
                         public ::testing::WithParamInterface<SideFileCase> {};

// Anyone may open a copy with an SQLite program to look at it.  Opened,
// each copy keeps the bytes of the file it copies as found: SQLite takes
// no copy for a journal or log of another, and so rolls nothing into one
// and deletes none.  Each copy's name is the name of the file it copies
// with ".backup-" after it, and the answer says so.
TEST_P(RepairCopiesTest, OpeningTheCopiesLeavesThemAsFound) {
  const std::string database = client.File("orvexdb.dat");
  GetParam().leave(database);
  std::map<std::string, std::string> as_found;
  for (const std::string& name : testing::ListFolder(client.path())) {
    as_found[name] = testing::ReadFileBytes(client.File(name));
  }
  std::set<std::string> expected_copies = {"orvexdb.dat"};
  for (const std::string& side : GetParam().sides) {
    ASSERT_EQ(as_found.count("orvexdb.dat" + side), 1u) << side;
    expected_copies.insert("orvexdb.dat" + side);
  }

  const FolderRepair repair = RepairFolder(client.path(), Expected());

  const std::string text = TextRepair(repair);
  ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kRepaired) << text;
  ASSERT_EQ(testing::Of(repair.databases, MainDatabase()).backups.size(), expected_copies.size()) << text;
  for (const std::string& copy : testing::Of(repair.databases, MainDatabase()).backups) {
    sqlite3* opened = nullptr;
    sqlite3_open_v2(copy.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(opened, "select count(*) from sqlite_schema", nullptr,
                 nullptr, nullptr);
    sqlite3_close(opened);
  }
  std::set<std::string> copied;
  std::string put_back;
  for (const std::string& copy : testing::Of(repair.databases, MainDatabase()).backups) {
    const std::string name = std::filesystem::path(copy).filename().string();
    const std::string file = name.substr(0, name.find(".backup-"));
    copied.insert(file);
    ASSERT_EQ(as_found.count(file), 1u) << copy;
    EXPECT_TRUE(testing::ReadFileBytes(copy) == as_found[file])
        << copy << " is not " << file << " as found";
    put_back += (put_back.empty() ? ": " : ", ") + copy + " to " +
                client.File(file);
  }
  EXPECT_EQ(copied, expected_copies);
  EXPECT_NE(text.find("\n  to put it back as found: close the client, "
                      "remove " + database + "-journal and " + database +
                      "-wal if they are there, and copy each copy back to "
                      "its name before \".backup-\"" + put_back + "\n"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    SideFiles, RepairCopiesTest,
    ::testing::Values(
        SideFileCase{"LeftoverJournal", {"-journal"},
                     [](const std::string& database) {
                       testing::LeaveUnfinishedTransaction(
                           database,
                           "delete from listcolumns where listid=101; "
                           "update verinfo set dbversion=7;");
                     }},
        SideFileCase{"WriteAheadLog", {"-wal"},
                     [](const std::string& database) {
                       testing::ExecuteKeepingWriteAheadLog(
                           database,
                           "create table user_data(x); "
                           "insert into user_data values('kept');");
                     }},
        // A journal left from before the file went to WAL mode, beside a
        // log that holds the user's commit: the put-back needs both.
        SideFileCase{"JournalAndWriteAheadLog", {"-journal", "-wal"},
                     [](const std::string& database) {
                       const testing::TemporaryDirectory other;
                       const std::string earlier = other.File("orvexdb.dat");
                       testing::WriteFileBytes(
                           earlier, testing::ReadFileBytes(database));
                       testing::LeaveUnfinishedTransaction(
                           earlier,
                           "delete from listcolumns where listid=101; "
                           "update verinfo set dbversion=7;");
                       testing::ExecuteKeepingWriteAheadLog(
                           database,
                           "create table user_data(x); "
                           "insert into user_data values('kept');");
                       testing::WriteFileBytes(
                           database + "-journal",
                           testing::ReadFileBytes(earlier + "-journal"));
                     }}),
    testing::CaseName());

// The system's file calls, but for those of the kinds named, which are
// refused as a full disk or the system may refuse them.
class RefusingFiles final : public BackupFiles {
 public:
  enum class Call : std::uint8_t {
    kCreate, kAppend, kPutBytesOnDisk, kRename, kPutNameOnDisk, kRemove
  };
  explicit RefusingFiles(std::set<Call> refused) : refused_(std::move(refused)) {}

  Result<platform::NewFile*> Create(const std::string& path) override {
    if (Refuses(Call::kCreate)) return Refusal(path);
    return BackupFiles::Create(path);
  }
  Status Append(platform::NewFile* file, const char* bytes,
                std::size_t size) override {
    if (Refuses(Call::kAppend)) return Refusal("a write");
    return BackupFiles::Append(file, bytes, size);
  }
  Status PutBytesOnDisk(platform::NewFile* file) override {
    const Status finished = BackupFiles::PutBytesOnDisk(file);
    return Refuses(Call::kPutBytesOnDisk) ? Refusal("a sync") : finished;
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (Refuses(Call::kRename)) return Refusal(to);
    return BackupFiles::Rename(from, to);
  }
  Status PutNameOnDisk(const std::string& path) override {
    if (Refuses(Call::kPutNameOnDisk)) return Refusal(path);
    return BackupFiles::PutNameOnDisk(path);
  }
  Status Remove(const std::string& path) override {
    if (Refuses(Call::kRemove)) return Refusal(path);
    return BackupFiles::Remove(path);
  }

 private:
  bool Refuses(Call call) const { return refused_.count(call) > 0; }
  static Status Refusal(const std::string& what) {
    return Status::Failure("refused by the test: " + what);
  }

  std::set<Call> refused_;
};

using RepairBackupTest = TwiceUpgradedTest;

// Each step of making the copy, refused: the repair ends before its first
// write and says why; the file keeps its bytes, no journal of the repair's
// is left, every copy left on the disk is named, and the next repair finds
// nothing of a program that did not end.
TEST_F(RepairBackupTest, ACopyThatCannotBeMadeEndsTheRepairBeforeItsFirstWrite) {
  using Call = RefusingFiles::Call;
  struct Case {
    const char* name;
    std::set<Call> refused;
    bool copy_left;
  };
  for (const Case& c : {
           Case{"its creation", {Call::kCreate}, false},
           Case{"a write", {Call::kAppend}, false},
           Case{"its sync", {Call::kPutBytesOnDisk}, false},
           Case{"its name", {Call::kRename}, false},
           Case{"its name's sync, after the rename", {Call::kPutNameOnDisk},
                false},
           Case{"its name's sync, and then its removal",
                {Call::kPutNameOnDisk, Call::kRemove}, true},
       }) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory folder;
    testing::CopyFolderFiles(client.path(), folder.path());
    std::vector<std::string> listing = testing::ListFolder(folder.path());
    RefusingFiles files(c.refused);

    RepairSeams seams;
    seams.files = &files;
    const FolderRepair repair = RepairFolder(folder.path(), Expected(), seams);

    const std::string text = TextRepair(repair);
    EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kCannotBeTaken) << text;
    EXPECT_EQ(repair.ExitStatus(), 2);
    EXPECT_NE(text.find("orvexdb.dat: not repaired: no copy of it as found "
                        "could be made, so nothing was changed: refused by "
                        "the test"),
              std::string::npos)
        << text;
    EXPECT_EQ(testing::ReadFileBytes(folder.File("orvexdb.dat")), original);
    EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).backups.empty(), !c.copy_left) << text;
    for (const std::string& copy : testing::Of(repair.databases, MainDatabase()).backups) {
      EXPECT_TRUE(testing::FileExists(copy)) << copy;
      EXPECT_NE(text.find("a copy of it that could not be removed lies in " +
                          copy),
                std::string::npos)
          << text;
      listing.push_back(std::filesystem::path(copy).filename().string());
    }
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(testing::ListFolder(folder.path()), listing) << text;

    const FolderRepair again = RepairFolder(folder.path(), Expected());
    const std::string again_text = TextRepair(again);
    EXPECT_EQ(again.ExitStatus(), 0) << again_text;
    EXPECT_EQ(again_text.find("did not end"), std::string::npos) << again_text;
  }
}

// An unfinished copy of an earlier repair that the system will not let the
// repair remove is named with the system's reason, stays, and makes the
// status 2: the repair did not do all it set out to do.
TEST_F(RepairBackupTest, AnUnfinishedCopyThatCannotBeRemovedIsSaid) {
  const std::string leftover =
      client.File("orvexdb.dat.backup-20250101-120000.partial");
  testing::WriteFileBytes(leftover, std::string(4096, 'x'));
  RefusingFiles files({RefusingFiles::Call::kRemove});
  RepairSeams seams;
  seams.files = &files;

  const FolderRepair repair = RepairFolder(client.path(), Expected(), seams);

  const std::string text = TextRepair(repair);
  EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kRepaired) << text;
  EXPECT_EQ(repair.ExitStatus(), 2) << text;
  EXPECT_NE(text.find("\n  could not remove the unfinished copy " + leftover +
                      " (4096 bytes) that a stopped repair or salvage left: "
                      "refused by "
                      "the test: " + leftover + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(testing::ReadFileBytes(leftover), std::string(4096, 'x'));
}

// The system's file calls, but the first removal, which the repair makes
// once it has closed a database (Settle), first starts another program
// that takes the write lock on a database, as another repair or the client
// may the moment the repair lets go.
class LockTakenAtTheFirstRemoval final : public BackupFiles {
 public:
  explicit LockTakenAtTheFirstRemoval(std::string database)
      : database_(std::move(database)) {}
  ~LockTakenAtTheFirstRemoval() override {
    if (holder_.has_value()) holder_->Release();
  }

  Status Remove(const std::string& path) override {
    if (!holder_.has_value()) {
      holder_.emplace(DBUPGRADE_HOLD_LOCK, database_, "write",
                      std::chrono::milliseconds(60000));
    }
    return BackupFiles::Remove(path);
  }
  bool lock_taken() const { return holder_.has_value(); }

 private:
  std::string database_;
  std::optional<testing::LockHolder> holder_;
};

class RepairVerdictTest : public testing::SampleClientTest,
                          public ::testing::WithParamInterface<const char*> {
};

// The repair's answer is its own, whoever takes a database once it lets
// go.  Here the arbitrage database's version column ignores a value that
// another row holds, so storing the version changes nothing, the check
// inside the transaction still finds it unstored, and the mends are rolled
// back: its copy as found is then removed, after the close, when the other
// program takes the lock.  The check afterwards still reads both
// databases, and the status is the check's, 1, not "in use".
TEST_P(RepairVerdictTest, AProgramTakingADatabaseAfterTheRepairDoesNotChangeItsAnswer) {
  testing::RunUpgradeIn(client.path());
  testing::ExecuteOnDatabase(
      client.File("NewArbitrage.dat"),
      "create table versions(idx integer PRIMARY KEY, "
      "ver integer UNIQUE ON CONFLICT IGNORE);"
      "insert into versions values(0, 0), (1, " + testing::ArbitrageTarget() +
          ");"
          "drop table verInfo; alter table versions rename to verInfo;");
  LockTakenAtTheFirstRemoval files(client.File(GetParam()));
  RepairSeams seams;
  seams.files = &files;

  const FolderRepair repair = RepairFolder(client.path(), Expected(), seams);

  const std::string text = TextRepair(repair);
  ASSERT_TRUE(files.lock_taken()) << text;
  EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kNothingToMend) << text;
  EXPECT_EQ(testing::Of(repair.databases, ArbitrageDatabase()).state, State::kRolledBack) << text;
  EXPECT_FALSE(testing::Of(repair.databases, ArbitrageDatabase()).changed) << text;
  EXPECT_EQ(testing::Of(repair.after.databases, MainDatabase()).state, FileState::kReadable) << text;
  EXPECT_EQ(testing::Of(repair.after.databases, ArbitrageDatabase()).state, FileState::kReadable) << text;
  EXPECT_EQ(testing::Of(repair.after.databases, ArbitrageDatabase()).stored_version, 0) << text;
  EXPECT_EQ(repair.ExitStatus(), 1) << text;
  EXPECT_EQ(text.find("in use"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Databases, RepairVerdictTest,
                         ::testing::Values("orvexdb.dat", "NewArbitrage.dat"),
                         [](const ::testing::TestParamInfo<const char*>& file) {
                           return std::string(file.param).substr(0, 3) == "orv"
                                      ? std::string("Main")
                                      : std::string("Arbitrage");
                         });

// Lists 117 and 109 renumbered twice, each with a user's column that has no
// place in the list: no history of runs explains them, so where one run
// puts their columns cannot be told.  The repair leaves the database as it
// is and says why, rather than mend the rest and call the lists right.
TEST(RepairPlanTest, AListItCannotModelLeavesTheDatabaseAsItIs) {
  testing::TemporaryDirectory folder;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
  const std::string main = folder.File("orvexdb.dat");
  testing::UseRelease134WithUnplacedColumns(DBUPGRADE_TESTDATA_DIR,
                                            folder.path());
  testing::RunUpgradeIn(folder.path());
  testing::RunUpgradeIn(folder.path(), {"134"});
  const std::string before = testing::ReadFileBytes(main);
  const std::vector<std::string> listing = testing::ListFolder(folder.path());

  const FolderRepair repair = RepairFolder(folder.path(), Expected());

  EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kCannotBeTaken) << TextRepair(repair);
  EXPECT_NE(testing::Of(repair.databases, MainDatabase()).problem.why().find("it cannot be planned: list 117"),
            std::string::npos)
      << testing::Of(repair.databases, MainDatabase()).problem.why();
  EXPECT_EQ(repair.ExitStatus(), 2);
  EXPECT_EQ(testing::ReadFileBytes(main), before);
  EXPECT_EQ(testing::ListFolder(folder.path()), listing);
}

// The repair waits as the upgrade does, ten seconds, for another program
// to let go of a database, read off the sleeps SQLite asks for instead of
// waited out; then it leaves the folder as it is.
TEST_F(TwiceUpgradedTest, RepairWaitsTheUpgradesTenSecondsForAHeldDatabase) {
  const std::vector<std::string> listing = testing::ListFolder(client.path());
  const testing::RecordedSleep sleep;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(client.File("orvexdb.dat").c_str(), &holder),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);

  const FolderRepair repair = RepairFolder(client.path(), Expected());
  sqlite3_close(holder);

  EXPECT_EQ(sleep.total(), std::chrono::seconds(10));
  EXPECT_EQ(testing::Of(repair.databases, MainDatabase()).state, State::kCannotBeTaken) << TextRepair(repair);
  EXPECT_EQ(repair.ExitStatus(), 2);
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), original);
  EXPECT_EQ(testing::ListFolder(client.path()), listing);
}

}  // namespace
}  // namespace dbupgrade::check
