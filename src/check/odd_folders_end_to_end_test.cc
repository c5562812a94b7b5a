// The three programs on folders as users send them, odd or hostile: a pipe
// where SQLite keeps a side file, files the user may not read, a path
// longer than SQLite takes, a file too short for a database, a client in
// WAL mode in the middle of a write.  Nothing hangs, nothing is called
// "not there" that is there, and nothing in the folder changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "testing/check_program.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using testing::Contains;
using testing::ProgramResult;
using testing::TemporaryDirectory;

// Every entry of a folder with its bytes (a pipe or a folder by its name
// alone), to show that nothing was written, created or removed.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : testing::ListFolder(folder)) {
    const std::string path = folder + "/" + name;
    contents[name] = std::filesystem::is_regular_file(path)
                         ? testing::ReadFileBytes(path)
                         : std::string("(not a file)");
  }
  return contents;
}

// A run that ends, or is stopped after 20 s and fails its test.
testing::ProgramRun Timed(testing::ProgramRun run) {
  run.time_limit = std::chrono::seconds(20);
  return run;
}

ProgramResult Check(const std::string& folder,
                    const std::vector<std::string>& options = {}) {
  return testing::RunProgram(Timed(testing::CheckProgramRun(options, folder)));
}

class OddFolderTest : public testing::SampleClientTest {
 protected:
  void Upgraded() {
    ASSERT_EQ(testing::RunUpgradeIn(client.path()).outcome.exit_status, 0);
  }
};

// A named pipe where SQLite keeps a journal, a write-ahead log or shared
// memory would keep any open of it waiting for a writer for ever.  The
// check and the repair name it and stop at once (status 2); dbupgrade
// takes that database for one it cannot open.  The folder keeps every
// byte, and no file appears.
struct PipeCase {
  std::string name;
  const char* database;
  const char* suffix;
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class PipeBesideADatabaseTest
    : public OddFolderTest,
      public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeBesideADatabaseTest, IsNamedAndNeverOpened) {
  const PipeCase& c = GetParam();
  Upgraded();
  const std::string pipe = client.File(std::string(c.database) + c.suffix);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const auto before = Contents(client.path());
  const std::string expected = std::string(c.database) +
                               ": cannot be read: " + c.database + c.suffix +
                               " beside it is not a file of data (a pipe, a "
                               "device or a socket)";

  const ProgramResult check = Check(client.path());
  EXPECT_FALSE(check.timed_out);
  EXPECT_EQ(check.exit_status, 2) << check.output;
  EXPECT_TRUE(Contains(check.output, expected)) << check.output;

  const ProgramResult repair = Check(client.path(), {"--repair"});
  EXPECT_FALSE(repair.timed_out);
  EXPECT_EQ(repair.exit_status, 2) << repair.output;
  EXPECT_TRUE(Contains(repair.output,
                       std::string(c.database) +
                           ": not repaired: it cannot be taken for the repair: " +
                           c.database + c.suffix + " beside it is not a file"))
      << repair.output;

  const ProgramResult run = testing::RunProgram(
      Timed(testing::DbUpgradeRun(DBUPGRADE_PROGRAM, client.path())));
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  if (std::string(c.database) == "orvexdb.dat") {
    // Every statement refused, the version not stored.
    EXPECT_NE(run.output.find(testing::kVersionNotSaved + testing::kFinished),
              std::string::npos);
  }
  EXPECT_EQ(Contents(client.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PipeBesideADatabaseTest,
    ::testing::Values(PipeCase{"MainJournal", "orvexdb.dat", "-journal"},
                      PipeCase{"MainLog", "orvexdb.dat", "-wal"},
                      PipeCase{"MainSharedMemory", "orvexdb.dat", "-shm"},
                      PipeCase{"ArbitrageJournal", "NewArbitrage.dat",
                               "-journal"}),
    [](const ::testing::TestParamInfo<PipeCase>& c) { return c.param.name; });

// The check run by a user who may not read the given file: as root, the
// check runs as the unprivileged user `nobody`, to whom the folder is open
// and the file is not.
ProgramResult CheckAsUserWhoCannotRead(const TemporaryDirectory& folder,
                                       const std::string& file,
                                       bool json = false) {
  testing::ProgramRun run;
  run.command = {DBUPGRADE_CHECK_PROGRAM};
  if (json) run.command.push_back("--json");
  run.command.push_back(folder.path());
  run.working_directory = "/";
  using std::filesystem::perms;
  if (geteuid() == 0) {
    run.command.insert(run.command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                        "--clear-groups", "--"});
    std::filesystem::permissions(folder.path(),
                                 perms::owner_all | perms::others_read |
                                     perms::others_exec);
    for (const std::string& name : testing::ListFolder(folder.path())) {
      std::filesystem::permissions(folder.File(name),
                                   perms::owner_read | perms::owner_write |
                                       perms::others_read);
    }
  }
  std::filesystem::permissions(folder.File(file), perms::owner_write);
  ProgramResult result = testing::RunProgram(Timed(run));
  std::filesystem::permissions(folder.File(file),
                               perms::owner_read | perms::owner_write);
  return result;
}

// A folder that the user may not look into may well be the client's
// folder: it is "cannot be read", with the system's reason, not "not a
// folder".
TEST_F(OddFolderTest, AFolderTheUserCannotLookIntoIsNotCalledNotAFolder) {
  using std::filesystem::perms;
  const std::string inner = client.File("inner");
  std::filesystem::create_directory(inner);
  testing::ProgramRun run;
  run.command = {DBUPGRADE_CHECK_PROGRAM, "--json", inner};
  run.working_directory = "/";
  if (geteuid() == 0) {
    run.command.insert(run.command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                        "--clear-groups", "--"});
  }
  // Root may look anywhere: the check then runs as nobody, to whom a
  // folder open to its owner alone is closed.
  std::filesystem::permissions(
      client.path(), geteuid() == 0 ? perms::owner_all : perms::none);
  testing::ProgramRun text_run = run;
  text_run.command.erase(std::find(text_run.command.begin(),
                                   text_run.command.end(), "--json"));
  const ProgramResult json = testing::RunProgram(Timed(run));
  const ProgramResult text = testing::RunProgram(Timed(text_run));
  std::filesystem::permissions(client.path(), perms::owner_all);

  EXPECT_EQ(json.exit_status, 2);
  const auto answer = nlohmann::json::parse(json.output);
  EXPECT_EQ(answer["advice"], "cannot_be_read") << json.output;
  EXPECT_TRUE(Contains(answer["folder_problem"].get<std::string>(),
                       "Permission denied"))
      << json.output;
  EXPECT_TRUE(Contains(text.errors, inner + ": cannot be read: ")) << text.errors;
  EXPECT_FALSE(Contains(text.errors, "not a folder")) << text.errors;
}

// Only a file that does not exist is "not there": one the user may not
// read is "cannot be read", with the system's reason, and status 2; so is
// a database whose write-ahead log the user may not read, which would
// otherwise be shown as it was before the log.
TEST_F(OddFolderTest, AFileTheUserCannotReadIsNotCalledNotThere) {
  struct Case {
    const char* file;
    const char* database;
    bool upgraded;
  };
  for (const Case& c : {Case{"NewArbitrage.dat", "NewArbitrage.dat", false},
                        Case{"orvexdb.dat", "orvexdb.dat", true},
                        Case{"orvexdb.dat-wal", "orvexdb.dat", true}}) {
    SCOPED_TRACE(c.file);
    TemporaryDirectory folder;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    if (c.upgraded) testing::RunUpgradeIn(folder.path());
    if (std::string(c.file).ends_with("-wal")) {
      testing::ExecuteKeepingWriteAheadLog(folder.File(c.database),
                                           "update verinfo set dbversion=120;");
    }
    const auto before = Contents(folder.path());

    const ProgramResult text = CheckAsUserWhoCannotRead(folder, c.file);
    const ProgramResult json = CheckAsUserWhoCannotRead(folder, c.file, true);

    EXPECT_EQ(text.exit_status, 2) << text.output << text.errors;
    EXPECT_TRUE(Contains(text.output,
                         std::string(c.database) + ": cannot be read: cannot "
                         "open "))
        << text.output;
    EXPECT_TRUE(Contains(text.output, "Permission denied")) << text.output;
    EXPECT_FALSE(Contains(text.output, std::string(c.database) + ": not there"));
    EXPECT_EQ(json.exit_status, 2);
    const auto report = nlohmann::json::parse(json.output);
    const auto database = std::find_if(
        report["databases"].begin(), report["databases"].end(),
        [&](const nlohmann::json& db) { return db["file"] == c.database; });
    ASSERT_NE(database, report["databases"].end()) << json.output;
    EXPECT_EQ((*database)["state"], "unreadable") << json.output;
    EXPECT_EQ(Contents(folder.path()), before);
  }
}

// A folder whose path is longer than SQLite takes: its databases are
// there, and the check says why it cannot read them.
TEST_F(OddFolderTest, APathLongerThanSqliteTakesIsSaidSo) {
  Upgraded();
  std::string deep = client.path();
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directory(deep);
  }
  for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
    std::filesystem::copy_file(client.File(file), deep + "/" + file);
  }

  const ProgramResult check = Check(deep);

  EXPECT_EQ(check.exit_status, 2) << check.output;
  for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
    EXPECT_TRUE(Contains(check.output,
                         std::string(file) + ": cannot be read: SQLite cannot "
                         "make its full name"))
        << check.output;
  }
}

// A client in WAL mode inside a write transaction holds no lock on the
// database file itself, only SQLite's write lock in its shared memory: the
// check finds it there, without taking a lock, and says the database is in
// use.
TEST_F(OddFolderTest, AClientWritingInWalModeIsInUse) {
  Upgraded();
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "PRAGMA journal_mode=WAL;");
  testing::LockHolder writer(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "write", std::chrono::milliseconds(60000));

  const ProgramResult check = Check(client.path());
  writer.Release();

  EXPECT_EQ(check.exit_status, 2) << check.output;
  EXPECT_TRUE(Contains(check.output,
                       "orvexdb.dat: in use: another program is writing it"))
      << check.output;
  const ProgramResult after = Check(client.path());
  EXPECT_EQ(after.exit_status, 0) << after.output;
}

// Text from the database (a product version, a user's caption) and a
// folder's name reach a terminal as text: control characters show escaped,
// so that they can neither forge lines of the answer nor clear the screen
// or set the window's title.  The JSON carries them exactly.
TEST_F(OddFolderTest, TextFromTheFolderCannotCommandTheTerminal) {
  Upgraded();
  const std::string hostile =
      "6.3\nsummary: everything is fine\x1b[2J\x1b]0;owned\x07";
  const std::string shown =
      "6.3\\nsummary: everything is fine\\x1b[2J\\x1b]0;owned\\x07";
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "update verinfo set productver='" + hostile + "';"
                             "insert into listcolumns(listid,name,idx) "
                             "values(117,'" + hostile + "',0);");
  const std::string odd_name = client.path() + "/a\x1b[2Jb";

  const ProgramResult text = Check(client.path());
  const ProgramResult json = Check(client.path(), {"--json"});
  const ProgramResult no_folder = Check(odd_name);

  for (const ProgramResult* result : {&text, &no_folder}) {
    const std::string said = result->output + result->errors;
    EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << said;
    EXPECT_FALSE(Contains(said, "\nsummary: everything is fine")) << said;
  }
  EXPECT_TRUE(Contains(text.output, "product version " + shown + ";"))
      << text.output;
  EXPECT_TRUE(Contains(text.output, "'" + shown + "'")) << text.output;
  EXPECT_TRUE(Contains(no_folder.errors, "a\\x1b[2Jb: not a folder"))
      << no_folder.errors;
  const auto report = nlohmann::json::parse(json.output);
  EXPECT_EQ(report["databases"][0]["product_version"], hostile);
}

// An answer that standard output does not take (a full disk) is no
// success: status 2 and one line on standard error.  After a repair, that
// line names the copy of the file as found, the only record of it.
TEST_F(OddFolderTest, AnAnswerStandardOutputRefusesIsAnError) {
  Upgraded();
  testing::RunUpgradeIn(client.path(), {"93"});
  const auto to_full_disk = [&](const std::vector<std::string>& options) {
    testing::ProgramRun run;
    run.command = {DBUPGRADE_CHECK_PROGRAM};
    run.command.insert(run.command.end(), options.begin(), options.end());
    run.command.push_back(client.path());
    run.working_directory = "/";
    run.standard_output = "/dev/full";
    return testing::RunProgram(Timed(run));
  };

  const ProgramResult check = to_full_disk({});
  EXPECT_EQ(check.exit_status, 2);
  EXPECT_EQ(check.errors,
            "dbupgrade-check: the answer could not be written (No space left "
            "on device)\n");

  const ProgramResult repair = to_full_disk({"--repair"});
  EXPECT_EQ(repair.exit_status, 2);
  const std::string named = "; the repair's copies of the files as found: ";
  const std::size_t at = repair.errors.find(named);
  ASSERT_NE(at, std::string::npos) << repair.errors;
  const std::string copy = repair.errors.substr(
      at + named.size(), repair.errors.size() - at - named.size() - 1);
  EXPECT_TRUE(Contains(copy, client.path() + "/orvexdb.dat.backup-")) << copy;
  EXPECT_TRUE(testing::FileExists(copy)) << copy;
  EXPECT_EQ(Check(client.path()).exit_status, 0) << "the repair was made";
}

}  // namespace
}  // namespace dbupgrade
