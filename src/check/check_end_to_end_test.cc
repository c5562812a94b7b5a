// dbupgrade-check, the built program, on client folders: it reports and
// never writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "testing/check_program.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::Contains;
using testing::ProgramResult;
using testing::TemporaryDirectory;

ProgramResult Check(const std::string& folder, bool json = false,
                    const std::string& working_directory =
                        std::filesystem::temp_directory_path().string()) {
  testing::ProgramRun run = testing::CheckProgramRun(
      json ? std::vector<std::string>{"--json"} : std::vector<std::string>{},
      folder);
  run.working_directory = working_directory;
  return testing::RunProgram(run);
}

// The text answer with every row, which the tests of what the check finds
// read.
ProgramResult CheckVerbose(const std::string& folder) {
  return testing::RunProgram(testing::CheckProgramRun({"--verbose"}, folder));
}

// The folder as runs of dbupgrade leave it: the program's own driver and
// steps, in this process.
void Upgrade(const TemporaryDirectory& client,
             const std::vector<std::string>& arguments = {}) {
  ASSERT_EQ(testing::RunUpgradeIn(client.path(), arguments).outcome.exit_status,
            0);
}

// Lines of text that begin with start, the first line left out.
std::size_t LinesStartingWith(const std::string& text,
                              const std::string& start) {
  return testing::CountOf(text, "\n" + start);
}

// File bytes and the folder listing, to show that nothing was written.
std::vector<std::string> Snapshot(const TemporaryDirectory& folder) {
  std::vector<std::string> snapshot = testing::ListFolder(folder.path());
  for (const std::string& name : testing::ListFolder(folder.path())) {
    if (std::filesystem::is_regular_file(folder.File(name))) {
      snapshot.push_back(testing::ReadFileBytes(folder.File(name)));
    }
  }
  return snapshot;
}

using CheckTest = testing::SampleClientTest;

// The steps of a catalogue, each once.
std::size_t StepsOf(const DatabaseDescription& database) {
  std::set<std::int32_t> steps;
  for (const CatalogueEntry& entry : database.catalogue) steps.insert(entry.step);
  return steps.size();
}

TEST_F(CheckTest, SampleBeforeTheUpgradeHasEveryStepPending) {
  const auto before = Snapshot(client);
  const ProgramResult result = CheckVerbose(client.path());

  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: version 92, product version 6.3.12; "
                       "target " + testing::MainTarget() + "\n"
                       "  steps a run of dbupgrade would take: 93-"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "(" + std::to_string(StepsOf(MainDatabase())) +
                           " steps)\n  missing"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  missing column INSTRUMENT.productclass (step 95)\n"));
  EXPECT_TRUE(Contains(result.output,
                       "  missing row listcolumns 109 'C/S' (step 135)\n"));
  EXPECT_TRUE(Contains(result.output,
                       "NewArbitrage.dat: no readable version (a run starts "
                       "at 0); target " + testing::ArbitrageTarget() + "\n"));
  EXPECT_EQ(Snapshot(client), before);
}

TEST_F(CheckTest, UpgradedSampleHasEverything) {
  Upgrade(client);
  const ProgramResult result = Check(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_FALSE(Contains(result.output, "\n  missing "));
  EXPECT_TRUE(Contains(result.output, "summary: everything the target version "
                                      "expects is there"));
}

// An interrupted upgrade repeated from an earlier version inserts the layout
// rows a second time and renumbers lists 117 and 109 twice.
TEST_F(CheckTest, RepeatedUpgradeShowsTheDuplicatedRows) {
  Upgrade(client);
  Upgrade(client, {"93"});
  const ProgramResult result = CheckVerbose(client.path());

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(testing::CountOf(result.output, " inserted 2 times (step "),
            testing::ListColumnsOneRunAdds())
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  listcolumns 123 '最低价' inserted 2 times (step 94)\n"));
  EXPECT_TRUE(Contains(result.output,
                       "  orvexdb.dat: not as one uninterrupted run leaves it: " +
                           std::to_string(testing::ListColumnsOneRunAdds()) +
                           " extra copies of layout rows, "))
      << "each count is what the repair deletes";
  EXPECT_GT(LinesStartingWith(result.output, "  list 117: '"), 0u);
  const ProgramResult json = Check(client.path(), true);
  EXPECT_EQ(json.exit_status, 1);
  EXPECT_TRUE(Contains(json.output, "\"count\":2")) << json.output;
}

TEST_F(CheckTest, DroppedColumnIsNamedWithItsStep) {
  Upgrade(client);
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "ALTER TABLE INSTRUMENT DROP COLUMN undermul;");
  const ProgramResult result = CheckVerbose(client.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(Contains(result.output,
                       "  missing column INSTRUMENT.undermul (step 105)\n"))
      << result.output;
}

// A database that another program holds is read all the same, and no
// journal is left behind.
// A program that only reads the database is no obstacle.
TEST_F(CheckTest, ReadsADatabaseThatAnotherProgramReads) {
  Upgrade(client);
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "read", std::chrono::milliseconds(60000));
  const ProgramResult result = Check(client.path());
  holder.Release();
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "  a run of dbupgrade would:\n"
                                      "    store version " +
                                          testing::MainTarget() + "\n"));
  EXPECT_EQ(testing::ListFolder(client.path()),
            (std::vector<std::string>{"NewArbitrage.dat", "orvexdb.dat"}));
}

// One that writes it (the client in the middle of a transaction, or a run
// of dbupgrade, which holds its databases from start to end) would show
// the check a state that is not one: it says so and plans nothing.
TEST_F(CheckTest, DatabaseThatAnotherProgramWritesIsInUse) {
  Upgrade(client, {"93"});
  for (const char* mode : {"write", "exclusive"}) {
    SCOPED_TRACE(mode);
    for (const char* file : {"orvexdb.dat", "NewArbitrage.dat"}) {
      SCOPED_TRACE(file);
      testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File(file), mode,
                                 std::chrono::milliseconds(60000));
      const ProgramResult result = Check(client.path());
      const ProgramResult json = Check(client.path(), true);
      holder.Release();
      EXPECT_EQ(result.exit_status, 2) << result.output;
      EXPECT_TRUE(Contains(result.output,
                           std::string(file) + ": in use: another program is "
                           "writing it"))
          << result.output;
      EXPECT_FALSE(Contains(result.output, "would:")) << result.output;
      EXPECT_FALSE(Contains(result.output, "run instead")) << result.output;
      EXPECT_TRUE(Contains(result.output, "summary: another program is writing " +
                                              std::string(file) +
                                              ": it was not read, and nothing "
                                              "was planned\n"));
      EXPECT_EQ(json.exit_status, 2);
      const auto report = nlohmann::json::parse(json.output);
      EXPECT_TRUE(report["suggested_starting_version"].is_null());
    }
  }
}

// While another program writes a database, it may be a repair writing its
// copy: a copy under a repair's unfinished name is named as that, not as
// one a stopped repair left.
TEST_F(CheckTest, ACopyBesideADatabaseInUseMayBeOneBeingWritten) {
  Upgrade(client);
  const std::string copy =
      client.File("orvexdb.dat.backup-20250101-120000.partial");
  testing::WriteFileBytes(copy, std::string(300, 'x'));
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "write", std::chrono::milliseconds(60000));

  const ProgramResult result = Check(client.path());
  holder.Release();

  EXPECT_EQ(result.exit_status, 2) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: in use: another program is writing it "
                       "(it holds the write lock): check again once that "
                       "program has ended\n"
                       "  copy under a repair's unfinished name: " + copy +
                           " (300 bytes); the program writing the database "
                           "may be a repair making it: check again once that "
                           "program has ended\n"))
      << result.output;
  EXPECT_FALSE(Contains(result.output, "stopped")) << result.output;
  EXPECT_EQ(testing::ReadFileBytes(copy), std::string(300, 'x'));
}

// The client running, or killed, leaves its last commit in the log.
TEST_F(CheckTest, ReadsTheCommitThatIsStillInTheWriteAheadLog) {
  Upgrade(client);
  testing::ExecuteKeepingWriteAheadLog(client.File("orvexdb.dat"),
                                       "update verinfo set dbversion=120;");
  const auto before = Snapshot(client);
  const ProgramResult result = Check(client.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(Contains(result.output, "orvexdb.dat: version 120,"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  read together with its write-ahead log "
                       "orvexdb.dat-wal ("));
  EXPECT_EQ(Snapshot(client), before);
}

// A run killed inside a transaction: the next real open rolls it back, and
// the check says so and shows the database as that leaves it.
TEST_F(CheckTest, LeftoverJournalIsReportedAndReadRolledBack) {
  Upgrade(client);
  testing::LeaveUnfinishedTransaction(
      client.File("orvexdb.dat"),
      "update verinfo set dbversion=120; delete from listcolumns; "
      "create table filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
      "SELECT i + 1 FROM n WHERE i < 300) INSERT INTO filler SELECT "
      "randomblob(500) FROM n;");
  const auto before = Snapshot(client);
  const ProgramResult result = Check(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: version " + testing::MainTarget() + ","));
  EXPECT_TRUE(Contains(result.output,
                       "  the journal of a run that did not end lies beside "
                       "it: the next open rolls that run's last transaction "
                       "back"));
  EXPECT_TRUE(Contains(json.output, "\"journal\":\"unfinished\""));
  EXPECT_EQ(Snapshot(client), before);
}

// A table that cannot be read is not an empty one.
TEST_F(CheckTest, DamagedTableIsDamagedAndNotMissing) {
  Upgrade(client);
  testing::DamageRootPage(client.File("orvexdb.dat"), "listcolumns");
  const auto before = Snapshot(client);
  const ProgramResult result = Check(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_EQ(result.exit_status, 2);
  EXPECT_TRUE(Contains(result.output, "  orvexdb.dat: damaged in listcolumns: "))
      << result.output;
  EXPECT_FALSE(Contains(result.output, "missing row"));
  EXPECT_EQ(json.exit_status, 2);
  EXPECT_TRUE(Contains(json.output, "\"state\":\"damaged\"")) << json.output;
  EXPECT_EQ(Snapshot(client), before);
}

// Users' captions and the client's product texts are any GBK text, not only
// the characters of the upgrade's own statements.
TEST_F(CheckTest, AnyGbkNameIsShownAsItsCharacters) {
  Upgrade(client);
  testing::ExecuteOnDatabase(
      client.File("orvexdb.dat"),
      "update verinfo set productver='期货版'; update listcolumns set idx=0 "
      "where listid=117 and name='组合合约';");
  const ProgramResult text = CheckVerbose(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_TRUE(Contains(text.output, "product version 期货版;")) << text.output;
  EXPECT_TRUE(Contains(text.output,
                       "  list 117: '套利编号' and '组合合约' share place 0\n"));
  EXPECT_TRUE(Contains(json.output, "\"product_version\":\"期货版\""));
  EXPECT_TRUE(Contains(json.output, "\"names\":[\"套利编号\",\"组合合约\"]"))
      << json.output;
}

// A folder named with doubled slashes (a network path written with
// slashes), or relative to the working directory, is the same folder.
TEST_F(CheckTest, AnySpellingOfTheFolderGivesTheSameReport) {
  Upgrade(client);
  const ProgramResult plain = Check(client.path());
  ASSERT_EQ(plain.exit_status, 0) << plain.output;
  const std::filesystem::path path(client.path());
  for (const auto& [folder, working_directory] :
       {std::pair{"/" + client.path(), path.parent_path().string()},
        std::pair{path.filename().string(), path.parent_path().string()},
        std::pair{"./" + path.filename().string() + "//", path.parent_path().string()},
        std::pair{std::string("."), client.path()}}) {
    SCOPED_TRACE(folder);
    const ProgramResult result = Check(folder, false, working_directory);
    EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
    EXPECT_EQ(result.output, plain.output);
  }
}

// A run killed as step 95 began: the check says what a plain run would
// insert again, and which argument completes the folder instead.
TEST_F(CheckTest, InterruptedRunGetsTheStartingVersionThatCompletesIt) {
  const std::string step_95 =
      "alter table INSTRUMENT add productclass integer default 49";
  ASSERT_EQ(testing::RunDbUpgradeKilledBefore(
                DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT, client.path(),
                step_95)
                .exit_status,
            -1);
  const auto before = Snapshot(client);
  const ProgramResult text = CheckVerbose(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_EQ(text.exit_status, 1);
  // The plan shown is the advised run's; what a plain run gets wrong is
  // one line.
  EXPECT_TRUE(Contains(text.output,
                       "  orvexdb.dat: a run of dbupgrade stopped in it before "
                       "step 95\n"))
      << text.output;
  EXPECT_TRUE(Contains(text.output,
                       "  a run of dbupgrade 95 would:\n"
                       "    store version " + testing::MainTarget() +
                           "\n    and leave nothing missing, held twice or "
                           "clashing\n"))
      << text.output;
  EXPECT_TRUE(Contains(text.output,
                       "\n  a plain run of dbupgrade instead would be refused "
                       "3 statements and insert 20 layout rows again\n"))
      << text.output;
  EXPECT_FALSE(Contains(text.output, "be refused at step 93"));
  // The run named prints no failure, and the answer says so.
  EXPECT_TRUE(Contains(text.output,
                       "; a run from 95 leaves the folder as one "
                       "uninterrupted run does and is refused no statement\n"))
      << text.output;
  EXPECT_TRUE(Contains(text.output,
                       "; it prints no failure: no statement of it is "
                       "refused\n"))
      << text.output;
  // The command names the folder it runs in: dbupgrade upgrades the
  // folder it is started in; the program, not on PATH, by its path.
  EXPECT_TRUE(Contains(text.output, "\nrun instead: cd " + client.path() +
                                        " && " + testing::DbupgradeByPath() +
                                        " 95\n"))
      << text.output;
  EXPECT_TRUE(Contains(json.output, "\"next_command\":{\"arguments\":[\"" +
                                        testing::DbupgradeByPath() +
                                        "\",\"95\"],\"working_directory\":\"" +
                                        client.path() + "\"}"))
      << json.output;
  EXPECT_TRUE(Contains(json.output, "\"suggested_starting_version\":95"))
      << json.output;
  EXPECT_TRUE(Contains(json.output, "\"suggested_run_refusals\":0"))
      << json.output;
  const auto stop_point =
      nlohmann::json::parse(json.output)["finish"]["orvexdb.dat"]["stop_point"];
  EXPECT_EQ(stop_point["at"], "step");
  EXPECT_EQ(stop_point["step"], 95);
  EXPECT_EQ(stop_point["entry"], 1);
  EXPECT_TRUE(Contains(json.output, "\"would_duplicate\":[{\"table\":"
                                    "\"listcolumns\",\"key\":[\"123\","));
  EXPECT_EQ(Snapshot(client), before);
}

// Runs the check on a folder that cannot be written: read-only for the user
// when not running as root; for root, mounted read-only in a namespace of
// the check's own.
ProgramResult CheckReadOnly(const TemporaryDirectory& folder,
                            const std::vector<std::string>& options) {
  testing::ProgramRun run = testing::CheckProgramRun(options, folder.path());
  if (geteuid() == 0) {
    run.command.insert(
        run.command.begin(),
        {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
         "&& exec \"$@\"",
         folder.path()});
    return testing::RunProgram(run);
  }
  using std::filesystem::perms;
  for (const std::string& name : testing::ListFolder(folder.path())) {
    std::filesystem::permissions(folder.File(name), perms::owner_read);
  }
  std::filesystem::permissions(folder.path(),
                               perms::owner_read | perms::owner_exec);
  ProgramResult result = testing::RunProgram(run);
  std::filesystem::permissions(folder.path(), perms::owner_all);
  return result;
}

// A user who may read the files and not write them gets them checked, and
// is told first that the folder cannot be written; a repair there stops
// before it copies or opens anything, changes nothing and says the same.
TEST_F(CheckTest, ReadOnlyDatabasesAreReadAndNeverWritten) {
  Upgrade(client);
  Upgrade(client, {"93"});
  const auto before = Snapshot(client);

  const ProgramResult check = CheckReadOnly(client, {});
  EXPECT_EQ(check.exit_status, 1) << check.output << check.errors;
  EXPECT_TRUE(Contains(check.output,
                       "orvexdb.dat: version " + testing::MainTarget() + ","))
      << check.output;
  EXPECT_TRUE(Contains(check.output, "NewArbitrage.dat: version " +
                                          testing::ArbitrageTarget() + ";"))
      << check.output;
  EXPECT_TRUE(Contains(check.output,
                       "  extra copies of layout rows: " +
                           std::to_string(testing::ListColumnsOneRunAdds()) +
                           " (steps "))
      << check.output;
  // Each of them at once: the folder, then each database.
  const std::string unwritable =
      client.path() + ", " + client.File("orvexdb.dat") + " and " +
      client.File("NewArbitrage.dat") + " cannot be written: ";
  EXPECT_TRUE(Contains(check.output, "\n  why: " + unwritable))
      << check.output;

  const ProgramResult repair = CheckReadOnly(client, {"--repair"});
  EXPECT_EQ(repair.exit_status, 2) << repair.output;
  EXPECT_TRUE(Contains(repair.output,
                       "orvexdb.dat: not repaired: " + unwritable))
      << repair.output;
  EXPECT_TRUE(Contains(repair.output, "; the file is as it was\n"))
      << repair.output;
  EXPECT_EQ(Snapshot(client), before);
}

// SQLite keeps the journal beside the file that a symbolic link names; a
// journal left there is found.
TEST_F(CheckTest, JournalBesideTheTargetOfALinkIsFound) {
  Upgrade(client);
  testing::LeaveUnfinishedTransaction(
      client.File("orvexdb.dat"),
      "update verinfo set dbversion=120; delete from listcolumns;");
  TemporaryDirectory linked;
  std::filesystem::create_symlink(client.File("orvexdb.dat"),
                                  linked.File("orvexdb.dat"));
  std::filesystem::create_symlink(client.File("NewArbitrage.dat"),
                                  linked.File("NewArbitrage.dat"));
  const ProgramResult result = Check(linked.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  the journal of a run that did not end lies beside "
                       "it"))
      << result.output;
}

// A folder whose name is not UTF-8 (GBK bytes, as a Linux copy of a Chinese
// folder may have): the JSON report is JSON all the same.
TEST_F(CheckTest, JsonReportOfAFolderWithAnyNameIsJson) {
  TemporaryDirectory parent;
  const std::string folder = parent.File("\xc9\xee\xdb\xda");
  std::filesystem::create_directory(folder);
  testing::CopyFolderFiles(client.path(), folder);
  const ProgramResult result = Check(folder, true);
  EXPECT_EQ(result.exit_status, 1);
  nlohmann::json report;
  ASSERT_NO_THROW(report = nlohmann::json::parse(result.output))
      << result.output;
  EXPECT_EQ(report["folder"], parent.path() + "/\\xc9\\xee\\xdb\\xda");
}

// Columns without a position, or with one below 0 or past 32 bits, share
// none: each is named, and neither the check's plan nor the repair moves
// them or the other columns.
TEST_F(CheckTest, PositionsThatAreNoPlaceInTheListAreNamedAndLeftAlone) {
  Upgrade(client);
  testing::ExecuteOnDatabase(
      client.File("orvexdb.dat"),
      "insert into listcolumns values(NULL,117,'用户一',0,0,'',20,100,NULL,"
      "1,0,0,0); insert into listcolumns values(NULL,117,'用户二',0,0,'',20,"
      "100,4294967296,1,0,0,0); insert into listcolumns values(NULL,109,"
      "'用户三',0,0,'',20,100,-3,1,0,0,0);");
  const auto before = Snapshot(client);
  const ProgramResult result = CheckVerbose(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  for (const char* line :
       {"  list 117: column '用户一' has no position, no place in the list; "
        "left as it is\n",
        "  list 117: column '用户二' has position 4294967296, no place in the "
        "list; left as it is\n",
        "  list 109: column '用户三' has position -3, no place in the list; "
        "left as it is\n"}) {
    EXPECT_TRUE(Contains(result.output, line)) << result.output;
  }
  const ProgramResult json = Check(client.path(), true);
  const auto unplaced =
      nlohmann::json::parse(json.output)["databases"][0]["unplaced_columns"];
  EXPECT_EQ(unplaced, nlohmann::json::parse(
                          R"([{"list":117,"name":"用户一","position":null},)"
                          R"({"list":117,"name":"用户二","position":4294967296},)"
                          R"({"list":109,"name":"用户三","position":-3}])"));

  testing::ProgramRun repair;
  repair.command = {DBUPGRADE_CHECK_PROGRAM, "--repair", "--verbose",
                    client.path()};
  repair.working_directory = client.path();
  const ProgramResult repaired = testing::RunProgram(repair);
  EXPECT_EQ(repaired.exit_status, 0) << repaired.output;
  EXPECT_TRUE(Contains(repaired.output, "orvexdb.dat: nothing to mend\n"));
  EXPECT_TRUE(Contains(repaired.output, "'用户一' has no position"));
  EXPECT_EQ(Snapshot(client), before);
}

// The catalogues make no trigger: each one in a database is the user's.
// Those on a table that a run or the repair writes (a layout table, the
// version table, a table a step alters) are named, as a note that does
// not count against the folder; one on a table of the user's own is not.
TEST_F(CheckTest, UsersTriggersOnTablesARunWritesAreNamed) {
  Upgrade(client);
  testing::ExecuteOnDatabase(
      client.File("orvexdb.dat"),
      "create table user_notes(note text);"
      "create trigger \"清空备注\" after update on listcolumns begin "
      "delete from user_notes; end;"
      "create trigger version_seen after update on VERINFO begin "
      "insert into user_notes values('version'); end;"
      "create trigger own_table after insert on user_notes begin "
      "select 1; end;");
  testing::ExecuteOnDatabase(
      client.File("NewArbitrage.dat"),
      "create trigger position_seen before delete on arpos begin "
      "select 1; end;");
  const auto before = Snapshot(client);

  const ProgramResult text = CheckVerbose(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_EQ(text.exit_status, 0) << text.output;
  const std::string fires =
      " is the user's own: a run of dbupgrade fires it as it writes that "
      "table; the repair does not\n";
  EXPECT_TRUE(Contains(text.output,
                       "  trigger '清空备注' on listcolumns" + fires +
                           "  trigger 'version_seen' on VERINFO" + fires))
      << text.output;
  EXPECT_TRUE(Contains(text.output, "  trigger 'position_seen' on arpos" + fires))
      << text.output;
  EXPECT_FALSE(Contains(text.output, "own_table")) << text.output;
  EXPECT_TRUE(Contains(text.output, "summary: everything the target version "
                                    "expects is there"))
      << text.output;
  EXPECT_EQ(json.exit_status, 0);
  const auto databases = nlohmann::json::parse(json.output)["databases"];
  EXPECT_EQ(databases[0]["user_triggers"],
            nlohmann::json::parse(R"([{"name":"清空备注","table":"listcolumns"},)"
                                  R"({"name":"version_seen","table":"VERINFO"}])"));
  EXPECT_EQ(databases[1]["user_triggers"],
            nlohmann::json::parse(R"([{"name":"position_seen","table":"arpos"}])"));
  EXPECT_EQ(Snapshot(client), before);
}

// Unfinished copies of a repair lie beside the file that a link names,
// where SQLite and the repair keep a database's files.  A folder there
// that cannot be listed is said, with the system's reason; nothing else
// of the answer changes.
TEST_F(CheckTest, AFolderThatCannotBeListedForUnfinishedCopiesIsSaid) {
  Upgrade(client);
  TemporaryDirectory elsewhere;
  const std::string gone = elsewhere.File("gone");
  std::filesystem::rename(client.File("NewArbitrage.dat"),
                          elsewhere.File("NewArbitrage.dat"));
  std::filesystem::create_symlink(gone + "/NewArbitrage.dat",
                                  client.File("NewArbitrage.dat"));

  const ProgramResult text = Check(client.path());
  const ProgramResult json = Check(client.path(), true);

  EXPECT_EQ(text.exit_status, 0) << text.output;
  EXPECT_TRUE(Contains(text.output,
                       "NewArbitrage.dat: not there\n"
                       "  cannot look for unfinished copies beside it: cannot "
                       "list the folder " + gone +
                           ": No such file or directory\n"))
      << text.output;
  EXPECT_FALSE(Contains(text.output, "orvexdb.dat: not there"));
  const auto databases = nlohmann::json::parse(json.output)["databases"];
  EXPECT_EQ(databases[1]["leftover_copies_problem"],
            "cannot list the folder " + gone + ": No such file or directory");
  EXPECT_FALSE(databases[0].contains("leftover_copies_problem"));
}

TEST(CheckCommandLineTest, HelpVersionAndTheEndOfOptions) {
  const auto run = [](const std::vector<std::string>& arguments) {
    testing::ProgramRun program;
    program.command = {DBUPGRADE_CHECK_PROGRAM};
    program.command.insert(program.command.end(), arguments.begin(),
                           arguments.end());
    program.working_directory = std::filesystem::temp_directory_path().string();
    return testing::RunProgram(program);
  };
  const ProgramResult help = run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("usage: dbupgrade-check [--json] [--verbose] "
                              "[--repair] "
                              "[--] [FOLDER]\n", 0),
            0u)
      << help.output;
  EXPECT_EQ(help.errors, "");
  const ProgramResult version = run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, std::string("dbupgrade-check ") + DBUPGRADE_VERSION + "\n");

  TemporaryDirectory parent;
  const std::string odd = parent.File("--x");
  std::filesystem::create_directory(odd);
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, odd);
  testing::ProgramRun in_parent;
  in_parent.command = {DBUPGRADE_CHECK_PROGRAM, "--json", "--", "--x"};
  in_parent.working_directory = parent.path();
  const ProgramResult named = testing::RunProgram(in_parent);
  EXPECT_EQ(named.exit_status, 1) << named.errors;
  EXPECT_EQ(nlohmann::json::parse(named.output)["folder"], "--x");

  const ProgramResult unknown = run({"--x"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.output, "");
  EXPECT_EQ(unknown.errors.rfind("dbupgrade-check: unknown option --x\n", 0),
            0u)
      << unknown.errors;
}

TEST(CheckBadInputTest, UnreadableFolderOrFileEndsWithStatusTwo) {
  struct Case {
    const char* name;
    void (*make)(const TemporaryDirectory& folder);
    const char* summary;
  };
  for (const Case& c : {
           Case{"text file",
                [](const TemporaryDirectory& folder) {
                  testing::WriteFileBytes(folder.File("orvexdb.dat"),
                                          "not a database\n");
                },
                "summary: orvexdb.dat cannot be read: nothing was planned\n"},
           Case{"directory",
                [](const TemporaryDirectory& folder) {
                  std::filesystem::create_directory(folder.File("orvexdb.dat"));
                },
                "summary: orvexdb.dat cannot be read: nothing was planned\n"},
           Case{"no main database", [](const TemporaryDirectory&) {},
                "summary: orvexdb.dat is not there: nothing was planned\n"},
       }) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    c.make(folder);
    const auto before = Snapshot(folder);
    const ProgramResult result = Check(folder.path());
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(Contains(result.output, c.summary)) << result.output;
    EXPECT_EQ(Snapshot(folder), before);
  }
  const ProgramResult missing = Check("/no/such/client/folder");
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.errors,
            "dbupgrade-check: /no/such/client/folder: not a folder\n");
}

}  // namespace
}  // namespace dbupgrade
