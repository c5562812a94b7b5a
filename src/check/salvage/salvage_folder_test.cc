#include "check/salvage/salvage_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "check/answer/salvage_answer.h"
#include "check/inspect/folder_check.h"
#include "testing/case_name.h"
#include "testing/check_expectations.h"
#include "testing/damage.h"
#include "testing/damaged_client.h"
#include "testing/expectations.h"
#include "testing/in_process_run.h"
#include "testing/recorded_sleep.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

using testing::ReadFileBytes;
using testing::TemporaryDirectory;
using State = SalvageState;
using Contents = std::map<std::string, std::string>;

constexpr char kMain[] = "orvexdb.dat";
constexpr char kArbitrage[] = "NewArbitrage.dat";
constexpr char kStamp[] = "test";

const Expectations& Expected() { return testing::DerivedExpectations(); }

SalvageSeams Seams(SalvageFiles* files = &SystemSalvageFiles()) {
  SalvageSeams seams;
  seams.files = files;
  seams.stamp = kStamp;
  return seams;
}

// Every file of a folder with its bytes.
Contents ContentsOf(const std::string& folder) {
  Contents contents;
  for (const std::string& name : testing::ListFolder(folder)) {
    contents[name] = ReadFileBytes(folder + "/" + name);
  }
  return contents;
}

std::int64_t Count(const std::string& database, const std::string& sql) {
  return std::stoll(testing::QueryDatabase(database, sql).at(0).at(0));
}

// Rows in the tables of a file, SQLite's own and lost_and_found left out.
std::int64_t RowsInItsTables(const std::string& database) {
  std::int64_t rows = 0;
  for (const auto& table : testing::QueryDatabase(
           database,
           "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
           "LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE "
           "'lost\\_and\\_found%'"
           " ESCAPE '\\'")) {
    rows += Count(database, "SELECT count(*) FROM \"" + table.at(0) + "\"");
  }
  return rows;
}

// What SQLite's recovery alone keeps of the damaged file in its own tables,
// as the sqlite3 shell's .recover reads it.
std::int64_t RowsKeptByRecoveryAlone(const std::string& folder,
                                     const std::string& file = kMain) {
  TemporaryDirectory into;
  const std::string out = into.File("recovered.db");
  return testing::RecoverAsTheShellDoes(folder, file, out)
             ? RowsInItsTables(out)
             : 0;
}

// Does what the check advises until it advises nothing more (a run of
// dbupgrade, from a starting version or not, or the repair), three times
// at most; the check's status then.
int FollowTheAdvice(const std::string& folder) {
  for (int step = 0; step < 3; ++step) {
    const FolderReport report = CheckClientFolder(folder, Expected());
    const FolderPlan plan = PlanRun(folder, report);
    const FolderAdvice advice = AdviseFolder(folder, report, plan);
    if (advice.advice == Advice::kPlainRun) {
      testing::RunUpgradeIn(folder);
    } else if (advice.advice == Advice::kStartingVersion) {
      testing::RunUpgradeIn(
          folder, {std::to_string(*advice.suggested_starting_version)});
    } else if (advice.advice == Advice::kRepair) {
      RepairFolder(folder, Expected());
    } else {
      return ExitStatus(report);
    }
  }
  return ExitStatus(CheckClientFolder(folder, Expected()));
}

// The client folders with tens of thousands of rows, release 92 and
// upgraded, made once.
const std::string& DamageableFolder(bool upgraded) {
  static TemporaryDirectory* folders[2] = {nullptr, nullptr};
  TemporaryDirectory*& folder = folders[upgraded ? 1 : 0];
  if (folder == nullptr) {
    auto made = std::make_unique<TemporaryDirectory>();
    testing::CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, made->path(),
                                    upgraded);
    folder = made.release();
  }
  return folder->path();
}

struct DamageCase {
  testing::DamageKind kind;
  bool upgraded;
  const char* file;  // the database damaged
};

std::string NameOfCase(const ::testing::TestParamInfo<DamageCase>& info) {
  return std::string(info.param.kind.name) +
         (std::string(info.param.file) == kMain ? "InMain" : "InArbitrage") +
         (info.param.upgraded ? "Upgraded" : "Release92");
}

std::vector<DamageCase> EveryDamageOnBothFolders() {
  std::vector<DamageCase> cases;
  for (const testing::DamageKind& kind : testing::kDamageKinds) {
    for (const char* file : {kMain, kArbitrage}) {
      cases.push_back({kind, false, file});
      cases.push_back({kind, true, file});
    }
  }
  return cases;
}

bool LosesTheSchema(const testing::DamageKind& kind) {
  return std::string(kind.name) == "DamagedSchemaPage";
}

class FolderSalvageTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    testing::CopyFolderFiles(DamageableFolder(GetParam().upgraded),
                             client.path());
    GetParam().kind.damage(client.File(GetParam().file));
  }
  TemporaryDirectory client;
};

// Every kind of damage to either database, on a folder of release 92 and
// an upgraded one: the damaged file is kept byte for byte and its journal
// beside it moved aside as it was, the new file passes integrity_check and
// keeps at least the rows SQLite's recovery alone keeps in their tables,
// the sound database is left as it is, and once the advice is followed the
// check is clean.  A file whose schema page is lost, with no sound copy
// beside it, keeps no row in a table of its own: nothing is put in its
// place.
TEST_P(FolderSalvageTest, KeepsTheDamagedFileAndPutsASoundOneInItsPlace) {
  const std::string name = GetParam().file;
  const std::string other = name == kMain ? kArbitrage : kMain;
  const Contents before = ContentsOf(client.path());
  const std::int64_t alone = RowsKeptByRecoveryAlone(client.path(), name);

  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());

  const auto& databases = salvage.databases;
  const bool main_damaged = name == kMain;
  const DatabaseSalvage& damaged = testing::Of(
      databases, main_damaged ? MainDatabase() : ArbitrageDatabase());
  EXPECT_EQ(testing::Of(databases,
                        main_damaged ? ArbitrageDatabase() : MainDatabase())
                .state,
            State::kSound);
  EXPECT_NE(damaged.found, integrity::Soundness::kSound);
  if (LosesTheSchema(GetParam().kind)) {
    EXPECT_EQ(damaged.state, State::kNotSalvaged) << TextSalvage(salvage);
    EXPECT_EQ(salvage.ExitStatus(), 2);
    EXPECT_EQ(ContentsOf(client.path()), before);
    return;
  }
  ASSERT_EQ(damaged.state, State::kSalvaged) << TextSalvage(salvage);
  const std::string copy = client.File(name + ".damaged-test");
  EXPECT_EQ(damaged.damaged_copy, copy);
  EXPECT_EQ(ReadFileBytes(copy), before.at(name));
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    const std::string file = name + side;
    EXPECT_FALSE(testing::FileExists(client.File(file))) << file;
    if (before.count(file) == 0) continue;
    EXPECT_EQ(ReadFileBytes(client.File(file + ".damaged-test")),
              before.at(file));
  }
  EXPECT_EQ(ReadFileBytes(client.File(other)), before.at(other));
  EXPECT_EQ(testing::IntegrityCheck(client.File(name)),
            std::vector<std::string>{"ok"});
  EXPECT_GE(RowsInItsTables(client.File(name)), alone);
  EXPECT_EQ(GetParam().kind.header, damaged.report.header_rebuilt.has_value());
  // What the salvage could not put back is not forgotten: the check says it.
  const std::optional<std::int64_t> left_lost =
      testing::Of(CheckClientFolder(client.path(), Expected()).databases,
                  main_damaged ? MainDatabase() : ArbitrageDatabase())
          .rows_left_lost;
  EXPECT_EQ(left_lost.value_or(0), damaged.report.rows_left_lost);
  EXPECT_NE(salvage.advice.advice, Advice::kNothingCompletes);
  EXPECT_EQ(FollowTheAdvice(client.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FolderSalvageTest,
                         ::testing::ValuesIn(EveryDamageOnBothFolders()),
                         NameOfCase);

// A lost schema page, with a sound copy of the file beside it, a repair's
// or a user's: the copy's tables and their root pages tell where every row
// belongs, and the salvage keeps them all in their own tables.
struct CopyCase {
  const char* name;
  const char* suffix;  // after the file's name
};

class FolderSoundCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FolderSoundCopyTest, TellsWhereTheRowsOfALostSchemaBelong) {
  TemporaryDirectory client;
  testing::CopyFolderFiles(DamageableFolder(true), client.path());
  const std::string main = client.File(kMain);
  const std::string copy = main + GetParam().suffix;
  testing::WriteFileBytes(copy, ReadFileBytes(main));
  const std::int64_t rows = RowsInItsTables(main);
  testing::DamageSchemaPage(main);

  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());

  const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
  ASSERT_EQ(db.state, State::kSalvaged) << TextSalvage(salvage);
  EXPECT_EQ(db.sound_copy, copy);
  EXPECT_EQ(RowsInItsTables(main), rows);
  // The copy's indexes too, and nothing left over of their entries.
  const std::string indexes =
      "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
      "ORDER BY name";
  EXPECT_EQ(testing::QueryDatabase(main, indexes),
            testing::QueryDatabase(copy, indexes));
  if (!testing::QueryDatabase(main,
                              "SELECT 1 FROM sqlite_schema WHERE name "
                              "= 'lost_and_found'")
           .empty()) {
    EXPECT_EQ(testing::QueryDatabase(
                  main, "SELECT count(*) FROM lost_and_found WHERE id IS NULL"),
              testing::Rows{{"0"}})
        << TextSalvage(salvage);
  }
  EXPECT_EQ(FollowTheAdvice(client.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Copies, FolderSoundCopyTest,
                         ::testing::Values(CopyCase{"Repairs",
                                                    ".backup-20250101-120000"},
                                           CopyCase{"Users", ".bak"}),
                         testing::CaseName{});

// The entries read under an index's root page in the copy are dropped only
// where their row is in the new file: a table without rowids that took
// that page since (the index dropped) keeps its rows in lost_and_found.
TEST(SalvageIndexEntriesTest, DropsOnlyEntriesWhoseRowIsThere) {
  TemporaryDirectory client;
  testing::CopyFolderFiles(DamageableFolder(true), client.path());
  const std::string main = client.File(kMain);
  testing::WriteFileBytes(main + ".bak", ReadFileBytes(main));
  const std::string index_root =
      testing::QueryDatabase(main,
                             "SELECT rootpage FROM sqlite_schema WHERE "
                             "name = 'margin_by_instrument'")
          .at(0)
          .at(0);
  testing::ExecuteOnDatabase(
      main,
      "DROP INDEX margin_by_instrument; CREATE TABLE keyed(k TEXT PRIMARY "
      "KEY, v) WITHOUT ROWID; INSERT INTO keyed SELECT InstrumentID || '-' "
      "|| rowid, ExchangeID FROM INSTRUMENT LIMIT 3000;");
  ASSERT_EQ(testing::QueryDatabase(main,
                                   "SELECT rootpage FROM sqlite_schema "
                                   "WHERE name = 'keyed'")
                .at(0)
                .at(0),
            index_root)
      << "the table takes another page; the case is not made";
  testing::DamageSchemaPage(main);

  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());

  const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
  ASSERT_EQ(db.state, State::kSalvaged) << TextSalvage(salvage);
  EXPECT_EQ(testing::QueryDatabase(
                main, "SELECT count(*) FROM lost_and_found WHERE rootpgno = " +
                          index_root),
            testing::Rows{{"3000"}})
      << TextSalvage(salvage);
}

// A damaged file beside its own unfinished transaction (a client killed
// in the middle of a write) is salvaged as the next open would find it:
// with the transaction rolled back, not half written.  The journal is
// kept aside as it was.
TEST(SalvageOwnJournalTest, ReadsTheFileAsItsRollbackLeavesIt) {
  TemporaryDirectory client;
  testing::CopyFolderFiles(DamageableFolder(true), client.path());
  const std::string main = client.File(kMain);
  const std::string margins =
      "SELECT rowid, * FROM INSTRUMENTMARGIN ORDER BY rowid";
  const testing::Rows committed = testing::QueryDatabase(main, margins);
  const std::string table = testing::TablesByPages(main).front();
  ASSERT_NE(table, "INSTRUMENTMARGIN");
  testing::ZeroPage(main, testing::LeafPagesOf(main, table).at(1));
  testing::LeaveUnfinishedTransaction(
      main, "UPDATE INSTRUMENTMARGIN SET HedgeFlag = 7;");
  const std::string journal = ReadFileBytes(main + "-journal");

  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());

  const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
  ASSERT_EQ(db.state, State::kSalvaged) << TextSalvage(salvage);
  EXPECT_EQ(testing::QueryDatabase(main, margins), committed)
      << "the killed transaction's half-written pages are not salvaged";
  EXPECT_EQ(ReadFileBytes(client.File(std::string(kMain) +
                                      "-journal.damaged-test")),
            journal);
}

// A sound copy with the same rows at other pages (vacuumed) gives no root
// pages: no row goes into another table, whatever is left out.
TEST(SalvageOtherCopyTest, ACopyOfOtherPagesPutsNoRowIntoAnotherTable) {
  TemporaryDirectory client;
  testing::CopyFolderFiles(DamageableFolder(true), client.path());
  const std::string main = client.File(kMain);
  testing::ExecuteOnDatabase(main, "VACUUM INTO '" + main + ".bak';");
  testing::ExecuteOnDatabase(main + ".bak", "DELETE FROM PANESCONFIG "
                                            "WHERE rowid < 0; VACUUM;");
  const auto rows_of = [](const std::string& database,
                          const std::string& table) {
    testing::Rows rows = testing::QueryDatabase(
        database, "SELECT * FROM \"" + table + "\"");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::vector<std::string> tables = {"INSTRUMENT", "INSTRUMENTMARGIN",
                                           "TriggerOrder", "PANESCONFIG"};
  std::map<std::string, testing::Rows> sound;
  for (const std::string& table : tables) sound[table] = rows_of(main, table);
  testing::DamageSchemaPage(main);

  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());

  const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
  if (db.state != State::kSalvaged) return;  // nothing put in place
  for (const std::string& table : tables) {
    if (testing::QueryDatabase(main, "SELECT 1 FROM sqlite_schema WHERE name "
                                     "= '" + table + "'")
            .empty()) {
      continue;
    }
    const testing::Rows now = rows_of(main, table);
    EXPECT_TRUE(std::includes(sound[table].begin(), sound[table].end(),
                              now.begin(), now.end()))
        << table << " holds rows it did not hold";
  }
}

// A folder with nothing damaged keeps every byte and every name, and the
// answer says so, with the check's next step.
TEST(SalvageSoundTest, ASoundFolderIsLeftUntouched) {
  TemporaryDirectory client;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  const Contents before = ContentsOf(client.path());

  const FolderSalvage salvage = SalvageFolder(client.path(), Expected());

  for (const DatabaseSalvage& db : salvage.databases) {
    EXPECT_EQ(db.state, State::kSound) << db.file;
  }
  EXPECT_EQ(ContentsOf(client.path()), before);
  EXPECT_EQ(salvage.ExitStatus(), 1);  // the upgrade is due
  const std::string text = TextSalvage(salvage);
  EXPECT_TRUE(testing::Contains(text, "nothing is damaged")) << text;
  EXPECT_TRUE(testing::Contains(text, "\n  next: cd ")) << text;
}

// The sample, damaged two ways that leave files beside it: a leaf page
// zeroed in a file whose transaction a killed program left unfinished, its
// journal beside it, and in a file under a write-ahead log that holds
// commits (with its shared memory).
struct SideFilesCase {
  const char* name;
  void (*damage)(const std::string& database);
};

void WithItsJournal(const std::string& database) {
  const std::int64_t page = testing::LeafPagesOf(database, "INSTRUMENT").at(0);
  testing::LeaveUnfinishedTransaction(
      database,
      "delete from listcolumns where listid=101; update verinfo set "
      "dbversion=7;");
  testing::ZeroPage(database, page);
}

void WithItsLog(const std::string& database) {
  const std::int64_t page = testing::LeafPagesOf(database, "listcolumns").at(0);
  testing::ExecuteKeepingWriteAheadLog(
      database, "insert into PANESCONFIG values(90, 'log', 1, 1, 0, '');");
  testing::ZeroPage(database, page);
}

const SideFilesCase kSideFilesCases[] = {
    {"UnfinishedJournal", WithItsJournal},
    {"LogAndSharedMemory", WithItsLog},
};

// The salvage's file calls run as the system runs them, and recorded with
// what a power cut right after each would keep: a file's bytes only once
// they were put on the disk (a file there before the salvage is on the
// disk), and a change of names only once the folder was put on the disk,
// or, where the system does not put folders on the disk (Windows), any of
// them in the order they were made.  The call chosen may be refused
// instead.
class PowerCuts final : public SalvageFiles {
 public:
  enum class Folders : std::uint8_t { kPutOnTheDisk, kNever };

  PowerCuts(const std::string& folder, Folders folders, long refused = 0)
      : folder_(std::filesystem::canonical(folder).string()),
        folders_(folders),
        refused_(refused) {
    for (const std::string& name : testing::ListFolder(folder_)) {
      const int file = NewInode();
      on_disk_[file] = Recorded(ReadFileBytes(Path(name)));
      names_[Path(name)] = file;
    }
    names_on_disk_ = names_;
    Keep();
  }

  // The bytes a file may hold after a power cut, told apart by their
  // size and hash; none: not on the disk.
  using Bytes = std::optional<std::string>;
  static std::string Key(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" +
           std::to_string(std::hash<std::string>{}(bytes));
  }
  using Disk = std::map<std::string, Bytes>;  // by full path

  // Every state a power cut may leave after each call, the first before
  // any call.
  std::vector<Disk> StatesAfterCuts() const {
    std::vector<Disk> states;
    for (const Moment& moment : moments_) {
      for (std::size_t kept = 0; kept <= moment.pending.size(); ++kept) {
        std::map<std::string, int> names = moment.names_on_disk;
        for (std::size_t i = 0; i < kept; ++i) Apply(moment.pending[i], names);
        Disk disk;
        for (const auto& [name, file] : names) {
          const auto bytes = moment.on_disk.find(file);
          disk[name] = bytes == moment.on_disk.end() ? Bytes() : bytes->second;
        }
        states.push_back(std::move(disk));
      }
    }
    return states;
  }
  long calls() const { return calls_; }

  // Lays a state after a cut out in another folder, as the disk would hold
  // it: a name whose bytes never reached the disk, as an empty file.
  void Lay(const Disk& disk, const std::string& folder) const {
    for (const auto& [path, bytes] : disk) {
      testing::WriteFileBytes(
          folder + path.substr(folder_.size()),
          bytes.has_value() ? recorded_.at(*bytes) : std::string());
    }
  }

  Result<NameState> Look(const std::string& path) override {
    if (Refused()) return Refusal(path);
    return Kept(BackupFiles::Look(path));
  }
  Result<platform::NewFile*> Create(const std::string& path) override {
    if (Refused()) return Refusal(path);
    Result<platform::NewFile*> created = BackupFiles::Create(path);
    if (created.ok()) {
      const int file = NewInode();
      writing_[*created] = {file, path};
      Name(path, file);
    }
    return Kept(created);
  }
  Status Append(platform::NewFile* file, const char* bytes,
                std::size_t size) override {
    if (Refused()) return Refusal("a write");
    appended_[writing_.at(file).inode].append(bytes, size);
    return Kept(BackupFiles::Append(file, bytes, size));
  }
  Status PutBytesOnDisk(platform::NewFile* file) override {
    const int inode = writing_.at(file).inode;
    const bool refused = Refused();
    // The file is closed either way, as the system's call closes it.
    const Status done = BackupFiles::PutBytesOnDisk(file);
    if (refused) return Kept(Refusal("a sync"));
    if (done.ok()) on_disk_[inode] = Recorded(appended_[inode]);
    return Kept(done);
  }
  void Abandon(platform::NewFile* file) override {
    Unname(writing_.at(file).path);
    BackupFiles::Abandon(file);
    Keep();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (Refused()) return Refusal(to);
    const Status done = BackupFiles::Rename(from, to);
    if (done.ok()) Move(from, to);
    return Kept(done);
  }
  Status Replace(const std::string& from, const std::string& to) override {
    if (Refused()) return Refusal(to);
    const Status done = SalvageFiles::Replace(from, to);
    if (done.ok()) Move(from, to);
    return Kept(done);
  }
  Status PutNameOnDisk(const std::string& path) override {
    if (Refused()) return Refusal(path);
    const Status done = BackupFiles::PutNameOnDisk(path);
    if (done.ok() && folders_ == Folders::kPutOnTheDisk) {
      for (const Change& change : pending_) Apply(change, names_on_disk_);
      pending_.clear();
    }
    return Kept(done);
  }
  Status Remove(const std::string& path) override {
    if (Refused()) return Refusal(path);
    const Status done = BackupFiles::Remove(path);
    if (done.ok()) Unname(path);
    return Kept(done);
  }
  // SQLite wrote the file, unseen: it is named here, its name not yet on
  // the disk.
  Status PutFileOnDisk(const std::string& path) override {
    if (Refused()) return Refusal(path);
    const Status done = SalvageFiles::PutFileOnDisk(path);
    if (names_.count(path) == 0) Name(path, NewInode());
    if (done.ok()) on_disk_[names_.at(path)] = Recorded(ReadFileBytes(path));
    return Kept(done);
  }

 private:
  struct Change {
    std::string name;
    std::optional<int> file;  // none: the name goes
  };
  struct Moment {
    std::map<std::string, int> names_on_disk;
    std::vector<Change> pending;
    std::map<int, std::string> on_disk;
  };
  struct Writing {
    int inode;
    std::string path;
  };

  static void Apply(const Change& change, std::map<std::string, int>& names) {
    if (change.file.has_value()) {
      names[change.name] = *change.file;
    } else {
      names.erase(change.name);
    }
  }
  std::string Path(const std::string& name) const {
    return folder_ + "/" + name;
  }
  int NewInode() { return next_inode_++; }
  void Name(const std::string& path, int file) {
    names_[path] = file;
    pending_.push_back({path, file});
  }
  void Unname(const std::string& path) {
    names_.erase(path);
    pending_.push_back({path, std::nullopt});
  }
  void Move(const std::string& from, const std::string& to) {
    // A file SQLite wrote and nobody put on the disk: its bytes are not.
    if (names_.count(from) == 0) Name(from, NewInode());
    const int file = names_.at(from);
    Name(to, file);
    Unname(from);
  }
  // Counts the call; true when it is the one to refuse.
  bool Refused() { return ++calls_ == refused_; }
  std::string Recorded(const std::string& bytes) {
    std::string key = Key(bytes);
    recorded_[key] = bytes;
    return key;
  }
  static Status Refusal(const std::string& what) {
    return Status::Failure("refused by the test: " + what);
  }
  void Keep() { moments_.push_back({names_on_disk_, pending_, on_disk_}); }
  template <typename T>
  T Kept(T result) {
    Keep();
    return result;
  }

  std::string folder_;
  Folders folders_;
  long refused_;
  long calls_ = 0;
  int next_inode_ = 0;
  std::map<std::string, int> names_;
  std::map<std::string, int> names_on_disk_;
  std::vector<Change> pending_;
  std::map<int, std::string> on_disk_;
  std::map<int, std::string> appended_;
  std::map<platform::NewFile*, Writing> writing_;
  std::vector<Moment> moments_;
  std::map<std::string, std::string> recorded_;  // bytes by key
};

class SalvagePowerCutTest : public ::testing::TestWithParam<SideFilesCase> {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
    GetParam().damage(client.File(kMain));
    before = ContentsOf(client.path());
    ASSERT_GT(before.size(), 2u) << "no file beside the database";
  }

  // What a state after a power cut must hold: at the database's name the
  // damaged file or the salvaged one, never with a journal, log or shared
  // memory beside the salvaged one; every file that was there before kept
  // at its name or under the name it was moved aside to; every copy that
  // has its name whole.
  void ExpectSurvivable(const PowerCuts::Disk& disk, const std::string& folder,
                        const std::string& salvaged) const {
    const auto at = [&](const std::string& name) {
      const auto found = disk.find(folder + "/" + name);
      return found == disk.end() ? std::optional<PowerCuts::Bytes>()
                                 : std::optional(found->second);
    };
    const auto main = at(kMain);
    ASSERT_TRUE(main.has_value() && main->has_value()) << "nothing whole there";
    const bool is_salvaged = **main == salvaged;
    ASSERT_TRUE(is_salvaged || **main == PowerCuts::Key(before.at(kMain)));
    for (const auto& [name, bytes] : before) {
      if (name == kMain || name == "NewArbitrage.dat") continue;
      const auto beside = at(name);
      const auto aside = at(name + ".damaged-test");
      if (is_salvaged) {
        EXPECT_FALSE(beside.has_value()) << name;
      }
      const bool kept = (beside && *beside == PowerCuts::Key(bytes)) ||
                        (aside && *aside == PowerCuts::Key(bytes));
      EXPECT_TRUE(kept) << name << " lost";
    }
    constexpr std::string_view kCopy = ".damaged-test";
    for (const auto& [path, bytes] : disk) {
      if (!path.ends_with(kCopy)) continue;
      const std::string name = path.substr(
          folder.size() + 1, path.size() - folder.size() - 1 - kCopy.size());
      ASSERT_EQ(before.count(name), 1u) << path;
      EXPECT_EQ(bytes, PowerCuts::Key(before.at(name))) << path;
    }
  }

  // Salvages a copy of the folder with its file calls recorded, once with
  // the folder put on the disk as on Linux and once never, as on Windows,
  // then hands `look` the copy, the recording and the salvaged file's key.
  template <typename Look>
  void SalvageRecorded(Look look) {
    for (const PowerCuts::Folders folders :
         {PowerCuts::Folders::kPutOnTheDisk, PowerCuts::Folders::kNever}) {
      TemporaryDirectory copy;
      testing::CopyFolderFiles(client.path(), copy.path());
      const std::string folder =
          std::filesystem::canonical(copy.path()).string();
      PowerCuts files(folder, folders);
      const FolderSalvage salvage =
          SalvageFolder(folder, Expected(), Seams(&files));
      ASSERT_EQ(testing::Of(salvage.databases, MainDatabase()).state,
                State::kSalvaged)
          << TextSalvage(salvage);
      look(folder, files, PowerCuts::Key(ReadFileBytes(folder + "/" + kMain)));
    }
  }

  TemporaryDirectory client;
  Contents before;
};

// A power cut after any call of the salvage, with the folder put on the
// disk as on Linux or never as on Windows, leaves the damaged file or the
// salvaged one, and every copy named whole.
TEST_P(SalvagePowerCutTest, AnyCutLeavesTheDamagedFileOrTheSalvagedOne) {
  SalvageRecorded([&](const std::string& folder, const PowerCuts& files,
                      const std::string& salvaged) {
    const std::vector<PowerCuts::Disk> states = files.StatesAfterCuts();
    ASSERT_GT(states.size(), 10u);
    bool saw_salvaged = false;
    bool saw_damaged = false;
    for (std::size_t cut = 0; cut < states.size(); ++cut) {
      SCOPED_TRACE("state " + std::to_string(cut));
      ExpectSurvivable(states[cut], folder, salvaged);
      const auto main = states[cut].find(folder + "/" + kMain);
      if (main == states[cut].end()) continue;
      (main->second == salvaged ? saw_salvaged : saw_damaged) = true;
    }
    EXPECT_TRUE(saw_salvaged && saw_damaged);
  });
}

// Every row of every table of a database, table by table.
std::map<std::string, testing::Rows> EveryRow(const std::string& database) {
  std::map<std::string, testing::Rows> rows;
  for (const std::vector<std::string>& table : testing::QueryDatabase(
           database, "SELECT name FROM sqlite_schema WHERE type = 'table'")) {
    rows[table.at(0)] = testing::QueryDatabase(
        database, "SELECT * FROM \"" + table.at(0) + "\" ORDER BY rowid");
  }
  return rows;
}

// A salvage stopped by a power cut anywhere and run again ends as one
// salvage does: the same rows in the new file.  The journal or log it had
// moved aside goes back beside the damaged file first; without it, the
// second salvage would read a killed transaction half written, or miss
// the log's commits.
TEST_P(SalvagePowerCutTest, RunAgainAfterAnyCutEndsAsOneSalvage) {
  SalvageRecorded([&](const std::string& folder, const PowerCuts& files,
                      const std::string& salvaged) {
    const auto one_salvage = EveryRow(folder + "/" + kMain);
    int run_again = 0;
    for (const PowerCuts::Disk& state : files.StatesAfterCuts()) {
      if (state.at(folder + "/" + kMain) == salvaged) continue;
      TemporaryDirectory again;
      files.Lay(state, again.path());
      const FolderSalvage second =
          SalvageFolder(again.path(), Expected(), Seams());
      ASSERT_EQ(testing::Of(second.databases, MainDatabase()).state,
                State::kSalvaged)
          << TextSalvage(second);
      const auto rows = EveryRow(again.File(kMain));
      for (const auto& [table, expected] : one_salvage) {
        EXPECT_EQ(rows.count(table) ? rows.at(table) : testing::Rows{},
                  expected)
            << table << " after cut " << run_again << ": "
            << TextSalvage(second);
      }
      EXPECT_EQ(rows.size(), one_salvage.size()) << TextSalvage(second);
      ++run_again;
    }
    EXPECT_GT(run_again, 5);
  });
}

// Each file call refused in turn: the salvage stops, says so with status
// 2, and the folder is as found, or it got through and is salvaged.
TEST_P(SalvagePowerCutTest, AnyRefusedCallLeavesTheFolderAsFound) {
  long calls = 0;
  {
    TemporaryDirectory whole;
    testing::CopyFolderFiles(client.path(), whole.path());
    PowerCuts counting(whole.path(), PowerCuts::Folders::kPutOnTheDisk);
    SalvageFolder(whole.path(), Expected(), Seams(&counting));
    calls = counting.calls();
  }
  ASSERT_GT(calls, 5);
  for (long refused = 1; refused <= calls; ++refused) {
    SCOPED_TRACE("call " + std::to_string(refused) + " refused");
    TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    PowerCuts files(copy.path(), PowerCuts::Folders::kPutOnTheDisk, refused);
    const FolderSalvage salvage =
        SalvageFolder(copy.path(), Expected(), Seams(&files));
    const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
    if (db.state == State::kSalvaged) {
      EXPECT_EQ(ReadFileBytes(copy.File(std::string(kMain) + ".damaged-test")),
                before.at(kMain));
      continue;
    }
    EXPECT_EQ(salvage.ExitStatus(), 2);
    EXPECT_TRUE(testing::Contains(db.problem.why(), "refused by the test"))
        << db.problem.why();
    EXPECT_EQ(ContentsOf(copy.path()), before) << TextSalvage(salvage);
  }
}

INSTANTIATE_TEST_SUITE_P(SideFiles, SalvagePowerCutTest,
                         ::testing::ValuesIn(kSideFilesCases),
                         testing::CaseName{});

// Told of the waits, in order.
class RecordedWaits final : public RepairWaits {
 public:
  void Begins(const std::string& file, int limit_milliseconds) override {
    said.push_back("begins " + file + " " + std::to_string(limit_milliseconds));
  }
  void Ends(const std::string& file, bool taken) override {
    said.push_back("ends " + file + (taken ? " taken" : " held"));
  }
  std::vector<std::string> said;
};

// What keeps the salvage from its work leaves every byte and name as
// found: another program holding the file past the upgrade's wait of ten
// seconds (read off the sleeps, not waited out), and no free name for the
// copies.
TEST(SalvageRefusalTest, AHeldFileOrNoFreeNameChangesNothing) {
  TemporaryDirectory client;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  testing::ZeroPage(
      client.File(kMain),
      testing::LeafPagesOf(client.File(kMain), "listcolumns").at(0));
  {
    const Contents before = ContentsOf(client.path());
    const testing::RecordedSleep sleep;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(client.File("orvexdb.dat").c_str(), &holder),
              SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
        SQLITE_OK);
    RecordedWaits waits;
    SalvageSeams seams = Seams();
    seams.waits = &waits;
    const FolderSalvage salvage =
        SalvageFolder(client.path(), Expected(), seams);
    sqlite3_close(holder);

    EXPECT_EQ(sleep.total(), std::chrono::seconds(10));
    EXPECT_EQ(waits.said, (std::vector<std::string>{"begins orvexdb.dat 10000",
                                                    "ends orvexdb.dat held"}));
    EXPECT_EQ(testing::Of(salvage.databases, MainDatabase()).state,
              State::kCannotBeTaken);
    EXPECT_EQ(salvage.ExitStatus(), 2);
    EXPECT_EQ(ContentsOf(client.path()), before);
  }
  for (int n = 1; n <= 100; ++n) {
    testing::WriteFileBytes(client.File(std::string(kMain) + ".damaged-test" +
                                        (n > 1 ? "-" + std::to_string(n) : "")),
                            "taken");
  }
  const Contents before = ContentsOf(client.path());
  const FolderSalvage salvage =
      SalvageFolder(client.path(), Expected(), Seams());
  const DatabaseSalvage& db = testing::Of(salvage.databases, MainDatabase());
  EXPECT_EQ(db.state, State::kCannotBeTaken);
  EXPECT_TRUE(testing::Contains(db.problem.why(), "no free name"))
      << db.problem.why();
  EXPECT_EQ(ContentsOf(client.path()), before);
}

}  // namespace
}  // namespace dbupgrade::check
