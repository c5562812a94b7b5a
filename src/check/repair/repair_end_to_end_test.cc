// dbupgrade-check --repair, the built program, on folders left by repeated
// and interrupted runs of the real dbupgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "testing/case_name.h"
#include "testing/check_program.h"
#include "testing/encoding.h"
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
using testing::Rows;
using testing::TemporaryDirectory;

ProgramResult RunCheck(const std::vector<std::string>& arguments) {
  return testing::RunProgram(testing::CheckProgramRun(arguments));
}

ProgramResult Repair(const std::string& folder) {
  return RunCheck({"--repair", folder});
}

// The folder as runs of dbupgrade leave it: the program's own driver and
// steps, in this process.
void Upgrade(const std::string& folder,
             const std::vector<std::string>& arguments = {}) {
  ASSERT_EQ(testing::RunUpgradeIn(folder, arguments).outcome.exit_status, 0);
}

// The folder holds what a single upgrade of the sample holds, as a user
// sees it: the same rows in every table (list columns without the
// identifier the database hands out), the same columns in the same order,
// the same order of columns in every grid list.  It is whole, and the
// check finds nothing to report.  users_own: what the user added to the
// main database after the upgrade, added to the single upgrade too.
void ExpectLikeASingleUpgrade(const std::string& folder,
                              const std::string& users_own = "") {
  TemporaryDirectory single;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, single.path());
  Upgrade(single.path());
  if (!users_own.empty()) {
    testing::ExecuteOnDatabase(single.File("orvexdb.dat"), users_own);
  }
  for (const char* database : {"orvexdb.dat", "NewArbitrage.dat"}) {
    SCOPED_TRACE(database);
    const std::string path = folder + "/" + database;
    EXPECT_EQ(testing::IntegrityCheck(path), std::vector<std::string>{"ok"});
    EXPECT_TRUE(testing::WhatUsersSee(path) ==
                testing::WhatUsersSee(single.File(database)));
  }
  const ProgramResult check = RunCheck({folder});
  EXPECT_EQ(check.exit_status, 0) << check.output;
}

std::vector<std::string> Backups(const std::string& folder) {
  std::vector<std::string> backups;
  for (const std::string& name : testing::ListFolder(folder)) {
    if (name.find(".backup-") != std::string::npos) backups.push_back(name);
  }
  return backups;
}

using RepairTest = testing::SampleClientTest;

TEST_F(RepairTest, FolderUpgradedTwiceBecomesASingleUpgrade) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  const std::string before = testing::ReadFileBytes(client.File("orvexdb.dat"));

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  const std::vector<std::string> backups = Backups(client.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(testing::ReadFileBytes(client.File(backups[0])), before);
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: repaired; the file as it was is in " +
                           client.File(backups[0]) + "\n"))
      << result.output;
  // Every list column the first run added, the second added again: one
  // line for them all, and the commands that put the file back.
  EXPECT_EQ(testing::CountOf(result.output, "\n  deleted an extra copy of "),
            1u);
  EXPECT_TRUE(Contains(result.output,
                       ", and " +
                           std::to_string(testing::ListColumnsOneRunAdds() - 1) +
                           " more extra copies deleted\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "\n    rm -f " + client.File("orvexdb.dat-journal") + " " +
                           client.File("orvexdb.dat-wal") + "\n    cp " +
                           client.File(backups[0]) + " " +
                           client.File("orvexdb.dat") + "\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "NewArbitrage.dat: nothing to mend\n"));
  ExpectLikeASingleUpgrade(client.path());
  const ProgramResult json = RunCheck({"--json", "--repair", client.path()});
  EXPECT_TRUE(Contains(json.output, "\"outcome\":\"nothing_to_mend\""))
      << json.output;
}

// Runs killed at points around the renumbering and in the arbitrage phase,
// each followed by a plain run, as a user would start it again: the repair
// leaves what a single upgrade leaves.
struct KillPoint {
  std::string name;
  std::string statement_start;  // UTF-8
  int occurrence;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

class KilledRunRepairTest : public RepairTest,
                            public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledRunRepairTest, PlainRerunThenRepairGivesASingleUpgrade) {
  const KillPoint& point = GetParam();
  const ProgramResult killed = testing::RunDbUpgradeKilledBefore(
      DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT, client.path(),
      testing::Utf8ToGbk(point.statement_start), point.occurrence);
  ASSERT_EQ(killed.exit_status, -1) << "the run was not stopped";
  Upgrade(client.path());

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  ExpectLikeASingleUpgrade(client.path());
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledRunRepairTest,
    ::testing::Values(
        KillPoint{"BeforeStep134",
                  "insert into listcolumns values(NULL,117,'触发类型'", 1},
        KillPoint{"InsideStep134", "update listcolumns set idx=", 3},
        KillPoint{"AfterStep134",
                  "select name,idx from listcolumns where listid=109;", 1},
        KillPoint{"InsideStep135",
                  "insert into listcolumns values(NULL,109,'C/S'", 1},
        KillPoint{"AfterStep135", "alter table ArbitrageInstrumentInfo", 1},
        KillPoint{"InTheArbitragePhase", "alter table arpos add date", 1}),
    testing::CaseName());

// A user's table, and triggers of the user's on the layout table that empty
// it when a row of that table is inserted, changed or deleted.
constexpr char kUsersTriggers[] =
    "create table user_notes(note text);"
    "insert into user_notes values('kept one'), ('kept two');"
    "create trigger wipe_on_insert after insert on listcolumns begin "
    "delete from user_notes; end;"
    "create trigger wipe_on_update after update on listcolumns begin "
    "delete from user_notes; end;"
    "create trigger wipe_on_delete after delete on listcolumns begin "
    "delete from user_notes; end;";

struct TriggerCase {
  std::string name;
  // Leaves the folder to repair, before the user adds the triggers.
  std::function<void(const std::string& folder)> leave;
};

void PrintTo(const TriggerCase& c, std::ostream* out) { *out << c.name; }

class UsersTriggerRepairTest
    : public RepairTest,
      public ::testing::WithParamInterface<TriggerCase> {};

// The repair changes only what it names: a trigger of the user's on a table
// it writes does not fire, neither during its mends nor in the rest of a
// stopped run that it finishes.  The user's table keeps its rows, the
// trigger stays in the schema as it was, and the folder is mended.
TEST_P(UsersTriggerRepairTest, NoTriggerFiresDuringTheRepair) {
  GetParam().leave(client.path());
  const std::string main = client.File("orvexdb.dat");
  testing::ExecuteOnDatabase(main, kUsersTriggers);
  const std::string triggers =
      "select name, tbl_name, sql from sqlite_schema where type='trigger' "
      "order by name";
  const Rows triggers_before = testing::QueryDatabase(main, triggers);
  ASSERT_EQ(triggers_before.size(), 3u);

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "orvexdb.dat: repaired;"))
      << result.output;
  EXPECT_EQ(testing::QueryDatabase(main, "select note from user_notes"),
            (Rows{{"kept one"}, {"kept two"}}));
  EXPECT_EQ(testing::QueryDatabase(main, triggers), triggers_before);
  ExpectLikeASingleUpgrade(client.path(), kUsersTriggers);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UsersTriggerRepairTest,
    ::testing::Values(
        TriggerCase{"UpgradedTwice",
                    [](const std::string& folder) {
                      Upgrade(folder);
                      Upgrade(folder, {"93"});
                    }},
        TriggerCase{"RunStoppedInsideStep94",
                    [](const std::string& folder) {
                      const ProgramResult killed =
                          testing::RunDbUpgradeKilledBefore(
                              DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT,
                              folder,
                              testing::Utf8ToGbk(
                                  "insert into LISTCOLUMNS values(NULL,123,"
                                  "'涨跌幅'"));
                      ASSERT_EQ(killed.exit_status, -1)
                          << "the run was not stopped";
                    }}),
    testing::CaseName());

// The check tries the repair on its private view as the repair makes it,
// triggers kept from firing there too: a trigger of the user's that puts
// back each row deleted from the layout table would keep the rows held
// twice on the view.  The check advises the repair, lists the mends the
// repair then makes, and the repair mends the folder.
TEST_F(RepairTest, TheCheckTriesTheRepairAsTheRepairMakesIt) {
  constexpr char kKeepRows[] =
      "create trigger keep_rows after delete on listcolumns begin "
      "insert into listcolumns(listid, name, idx) "
      "values(old.listid, old.name, old.idx); end;";
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"), kKeepRows);

  const ProgramResult check = RunCheck({client.path()});
  const ProgramResult advice = RunCheck({"--json", client.path()});
  const ProgramResult repair = RunCheck({"--json", "--repair", client.path()});

  EXPECT_TRUE(Contains(check.output, "  next: " + testing::CheckByPath() +
                                         " --repair " + client.path() + "\n"))
      << check.output;
  ASSERT_EQ(repair.exit_status, 0) << repair.output;
  const auto tried = nlohmann::json::parse(advice.output)["finish"]["orvexdb.dat"];
  const auto made = nlohmann::json::parse(repair.output)["repair"][0]["mends"];
  std::vector<std::string> made_descriptions;
  for (const auto& mend : made) {
    made_descriptions.push_back(mend["description"].get<std::string>());
  }
  EXPECT_EQ(tried["would"].get<std::vector<std::string>>(), made_descriptions);
  EXPECT_EQ(tried["left"], "");
  ExpectLikeASingleUpgrade(client.path(), kKeepRows);
}

// A repair stopped while it wrote its copies leaves them under their
// unfinished names, as large as the database.  The check names each, with
// its size; the next repair removes them and says so.  A whole copy under
// an unfinished name, as a power cut on Windows can leave one, is named
// and kept; every other file keeps its bytes, however like a copy's its
// name looks.
TEST_F(RepairTest, UnfinishedCopiesOfAStoppedRepairAreNamedAndRemoved) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  const std::string main = testing::ReadFileBytes(client.File("orvexdb.dat"));
  struct Planted {
    std::string name;
    std::string bytes;
  };
  const std::vector<Planted> unfinished = {
      {"orvexdb.dat.backup-20250101-120000.partial", main.substr(0, 12288)},
      {"orvexdb.dat-journal.backup-20250101-123000.partial",
       std::string(512, 'j')},
      {"orvexdb.dat.backup-20250101-120000-2-wal.partial",
       std::string(100, 'w')},
      {"NewArbitrage.dat.backup-unknown-time-3.partial", "seven b"}};
  const std::vector<Planted> kept = {
      {"orvexdb.dat.backup-20250101-100000.partial", main},
      {"orvexdb.dat.backup-20250101-110000", main},
      {"orvexdb.dat.backup-mine.partial", "a user's own file"},
      {"orvexdb.dat.partial", "a user's own file"},
      {"notes.backup-20250101-120000.partial", "a user's own file"}};
  for (const auto& planted : {unfinished, kept}) {
    for (const Planted& file : planted) {
      testing::WriteFileBytes(client.File(file.name), file.bytes);
    }
  }
  const auto listing = testing::ListFolder(client.path());
  const auto unfinished_line = [&](const Planted& file) {
    return "  unfinished copy left by a repair that was stopped: " +
           client.File(file.name) + " (" + std::to_string(file.bytes.size()) +
           " bytes); dbupgrade-check --repair removes it\n";
  };
  const std::string whole_line =
      "  whole copy left under its unfinished name by a repair: " +
      client.File(kept[0].name) + " (" + std::to_string(main.size()) +
      " bytes); kept: after a power cut on Windows it may be the only copy "
      "of the file as that repair found it\n";

  const ProgramResult check = RunCheck({client.path()});
  const ProgramResult json = RunCheck({"--json", client.path()});

  EXPECT_EQ(check.exit_status, 1) << check.output;
  for (const Planted& file : unfinished) {
    EXPECT_TRUE(Contains(check.output, unfinished_line(file))) << check.output;
  }
  EXPECT_TRUE(Contains(check.output, whole_line)) << check.output;
  EXPECT_EQ(testing::CountOf(check.output, "copy left"), 5u) << check.output;
  const auto databases = nlohmann::json::parse(json.output)["databases"];
  ASSERT_EQ(databases[0]["leftover_copies"].size(), 4u) << json.output;
  EXPECT_EQ(databases[0]["leftover_copies"][3],
            (nlohmann::json{{"file", client.File(unfinished[0].name)},
                            {"bytes", 12288},
                            {"whole", false}}))
      << json.output;
  EXPECT_EQ(databases[1]["leftover_copies"],
            nlohmann::json::parse(
                "[{\"file\":\"" + client.File(unfinished[3].name) +
                "\",\"bytes\":7,\"whole\":false}]"));
  EXPECT_EQ(testing::ListFolder(client.path()), listing);

  const ProgramResult repair = Repair(client.path());

  EXPECT_EQ(repair.exit_status, 0) << repair.output;
  for (const Planted& file : unfinished) {
    EXPECT_TRUE(Contains(repair.output,
                         "  removed the unfinished copy " +
                             client.File(file.name) + " (" +
                             std::to_string(file.bytes.size()) +
                             " bytes) that a stopped repair or salvage "
                             "left\n"))
        << repair.output;
    EXPECT_FALSE(testing::FileExists(client.File(file.name))) << file.name;
  }
  for (const Planted& file : kept) {
    EXPECT_EQ(testing::ReadFileBytes(client.File(file.name)), file.bytes)
        << file.name;
  }
  EXPECT_TRUE(Contains(repair.output, "after the repair:\n"
                                      "orvexdb.dat: version " +
                                          testing::MainTarget() +
                                          ", product version 6.3.12; target " +
                                          testing::MainTarget() + "\n" +
                                          whole_line))
      << repair.output;
  // What is left: the files as they were but the unfinished copies, and
  // the repair's own copy.
  std::vector<std::string> left = testing::ListFolder(client.path());
  const auto own = std::find_if(left.begin(), left.end(), [&](const auto& n) {
    return std::find(listing.begin(), listing.end(), n) == listing.end();
  });
  ASSERT_NE(own, left.end());
  EXPECT_EQ(own->rfind("orvexdb.dat.backup-", 0), 0u) << *own;
  left.erase(own);
  std::vector<std::string> expected_left = listing;
  for (const Planted& file : unfinished) std::erase(expected_left, file.name);
  EXPECT_EQ(left, expected_left);
}

// Two different columns at one position: the later one moves to the free
// position behind the first, and no other column moves; a user's column
// whose position is no place in the list (NULL, below 0, past 32 bits)
// stays where it is and moves no other column either.
TEST_F(RepairTest, ColumnsSharingAPositionGetTheirOwn) {
  Upgrade(client.path());
  const std::string layout =
      "select group_concat(name||':'||idx, ' ') from (select * from "
      "listcolumns where listid=117 and name<>'用户' order by idx, rowid)";
  const Rows upgraded = testing::QueryDatabase(client.File("orvexdb.dat"), layout);
  for (const char* user_position : {"", "NULL", "-1", "4294967296"}) {
    SCOPED_TRACE(std::string("a user's column at ") + user_position);
    TemporaryDirectory folder;
    testing::CopyFolderFiles(client.path(), folder.path());
    const std::string database = folder.File("orvexdb.dat");
    testing::ExecuteOnDatabase(
        database,
        "update listcolumns set idx=0 where listid=117 and name='组合合约';");
    if (*user_position != '\0') {
      testing::ExecuteOnDatabase(
          database, std::string("insert into listcolumns values(NULL,117,"
                                "'用户',0,0,'',20,100,") +
                        user_position + ",1,0,0,0);");
    }

    const ProgramResult result = Repair(folder.path());

    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(Contains(result.output,
                         "\n  list 117: moved '组合合约' from place 0 to 1, a "
                         "place of its own\n"
                         "NewArbitrage.dat: nothing to mend\n"))
        << result.output;
    EXPECT_EQ(testing::QueryDatabase(database, layout), upgraded);
    if (*user_position != '\0') {
      EXPECT_EQ(testing::QueryDatabase(
                    database, "select ifnull(idx, 'NULL') from listcolumns "
                              "where listid=117 and name='用户'"),
                (Rows{{user_position}}));
    }
  }
}

// A user's own order of a list's columns, with no position held twice, is
// no history of runs: the check has nothing to say of it, and the repair
// leaves it.
TEST_F(RepairTest, ColumnsAUserReorderedAreLeftAsTheyAre) {
  Upgrade(client.path());
  testing::ExecuteOnDatabase(
      client.File("orvexdb.dat"),
      "update listcolumns set idx=100 where listid=117 and name='套利编号';"
      "update listcolumns set idx=0 where listid=117 and name='组合合约';"
      "update listcolumns set idx=1 where listid=117 and name='套利编号';"
      "update listcolumns set idx=30 where listid=109 and name='C/S';");
  const auto listing = testing::ListFolder(client.path());
  const std::string before = testing::ReadFileBytes(client.File("orvexdb.dat"));

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "orvexdb.dat: nothing to mend\n"))
      << result.output;
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), before);
  EXPECT_EQ(testing::ListFolder(client.path()), listing);
}

TEST_F(RepairTest, DroppedColumnComesBackWithItsStepsStatement) {
  Upgrade(client.path());
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "ALTER TABLE INSTRUMENT DROP COLUMN undermul;");
  const ProgramResult result = Repair(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  added column INSTRUMENT.undermul with the statement "
                       "of step 105\n"));
  EXPECT_EQ(testing::QueryDatabase(
                client.File("orvexdb.dat"),
                "select dflt_value from pragma_table_info('INSTRUMENT') where "
                "name='undermul'"),
            (Rows{{"1.0"}}));
}

// A layout row that a step inserts and that is not there (a write the disk
// refused kept it out, or someone deleted it) is inserted with that step's
// statement, where one run puts it.
TEST_F(RepairTest, MissingLayoutRowIsInsertedWithItsStepsStatement) {
  Upgrade(client.path());
  const std::string row =
      "select * from listcolumns where listid=123 and name='最低价'";
  const Rows upgraded = testing::QueryDatabase(client.File("orvexdb.dat"), row);
  testing::ExecuteOnDatabase(
      client.File("orvexdb.dat"),
      "delete from listcolumns where listid=123 and name='最低价';");

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  inserted row listcolumns 123 '最低价' with the "
                       "statement of step 94\n"))
      << result.output;
  Rows inserted = testing::QueryDatabase(client.File("orvexdb.dat"), row);
  ASSERT_EQ(inserted.size(), 1u);
  inserted[0][0] = upgraded.at(0)[0];  // the identifier is handed out anew
  EXPECT_EQ(inserted, upgraded);
}

// A folder a newer client release wrote is that release's to mend, even
// where this repair sees rows held twice: both databases are left as found.
TEST_F(RepairTest, AFolderANewerReleaseWroteIsLeftAsFound) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  testing::ExecuteOnDatabase(client.File("orvexdb.dat"),
                             "update verinfo set dbversion=150;");
  const std::vector<std::string> before = testing::ListFolder(client.path());
  const std::string main = testing::ReadFileBytes(client.File("orvexdb.dat"));
  const ProgramResult result = Repair(client.path());
  EXPECT_EQ(result.exit_status, 2) << result.output;
  EXPECT_TRUE(Contains(result.output, "orvexdb.dat: not repaired: it was "
                                      "written by a newer client release"))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "NewArbitrage.dat: not repaired: nothing "
                                      "was mended in it"))
      << result.output;
  EXPECT_EQ(testing::ListFolder(client.path()), before) << "no copy is made";
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), main);
}

// An arbitrage database whose version stayed 0 because its position table
// was there already: the repair stores its target version.
TEST_F(RepairTest, ArbitrageVersionStuckAtZeroIsStored) {
  Upgrade(client.path());
  testing::ExecuteOnDatabase(client.File("NewArbitrage.dat"),
                             "update verInfo set ver=0;");
  const ProgramResult result = Repair(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output,
                       "  stored version " + testing::ArbitrageTarget() +
                           " with the upgrade's own statement, as the last "
                           "run did not\n"))
      << result.output;
  EXPECT_EQ(testing::QueryDatabase(client.File("NewArbitrage.dat"),
                                   "select ver from verInfo where idx=0"),
            (Rows{{testing::ArbitrageTarget()}}));
}

TEST_F(RepairTest, CleanFolderIsNotWritten) {
  Upgrade(client.path());
  const auto listing = testing::ListFolder(client.path());
  const std::string main = testing::ReadFileBytes(client.File("orvexdb.dat"));
  const std::string arbitrage =
      testing::ReadFileBytes(client.File("NewArbitrage.dat"));
  const ProgramResult result = Repair(client.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(testing::ListFolder(client.path()), listing);
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), main);
  EXPECT_EQ(testing::ReadFileBytes(client.File("NewArbitrage.dat")), arbitrage);
}

// Another program holds a database past the upgrade's wait: the repair
// leaves both databases as they are, since what it does to one depends on
// the other, changes nothing, and leaves no copy.
class HeldDatabaseTest : public RepairTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(HeldDatabaseTest, BothDatabasesAreLeftAsTheyAre) {
  const std::string held = GetParam();
  const std::string other =
      held == "orvexdb.dat" ? "NewArbitrage.dat" : "orvexdb.dat";
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  const auto listing = testing::ListFolder(client.path());
  const std::string held_bytes = testing::ReadFileBytes(client.File(held));
  const std::string other_bytes = testing::ReadFileBytes(client.File(other));
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File(held),
                             "exclusive", std::chrono::milliseconds(60000));
  // The repair's wait made short; its real length is tested in
  // RepairWaitTest, without waiting it out.
  testing::ProgramRun repair;
  repair.command = {DBUPGRADE_CHECK_WAITING, "300", "--repair", client.path()};
  repair.working_directory = client.path();
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = testing::RunProgram(repair);
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.Release();

  EXPECT_EQ(result.exit_status, 2) << result.output;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // The wait is said as it begins and as it ends.
  EXPECT_EQ(result.errors,
            "dbupgrade-check: " + held +
                " is held by another program; waiting up to 0.3 s for it to "
                "let go\n"
                "dbupgrade-check: " + held +
                ": still held after 0.3 s; the repair leaves the folder as it "
                "is\n");
  EXPECT_TRUE(Contains(result.output,
                       held + ": not repaired: it cannot be taken for the "
                       "repair: database is locked; the file is as it was\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output,
                       other + ": not repaired: nothing was mended in it: " +
                           held +
                           " cannot be taken, and the repair decides for both "
                           "databases of the folder together; the file is as "
                           "it was\n"))
      << result.output;
  EXPECT_EQ(testing::ReadFileBytes(client.File(held)), held_bytes);
  EXPECT_EQ(testing::ReadFileBytes(client.File(other)), other_bytes);
  EXPECT_EQ(testing::ListFolder(client.path()), listing);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldDatabaseTest,
                         ::testing::Values("orvexdb.dat", "NewArbitrage.dat"),
                         [](const ::testing::TestParamInfo<const char*>& file) {
                           return std::string(file.param).substr(0, 3) == "orv"
                                      ? std::string("Main")
                                      : std::string("Arbitrage");
                         });

// Folders whose upgrade no run has begun, one database held by another
// program for a moment when the repair starts, or not a database at all.
// The repair decides on what it holds once it has both: a run of dbupgrade
// is due, so it changes nothing and says to run it.
struct DueRun {
  std::string name;
  std::function<void(const std::string& folder)> make;
  const char* held;  // held for 0.3 s as the repair starts; null: none
  int exit_status;
  std::vector<std::string> lines;
};

void PrintTo(const DueRun& due, std::ostream* out) { *out << due.name; }

class DueRunRepairTest : public RepairTest,
                         public ::testing::WithParamInterface<DueRun> {};

constexpr char kRunInstead[] =
    ": not mended: its upgrade is due and no run of it was begun: run "
    "`dbupgrade`, which does it\n";

TEST_P(DueRunRepairTest, NothingIsMendedAndTheRunIsNamed) {
  const DueRun& due = GetParam();
  due.make(client.path());
  const auto listing = testing::ListFolder(client.path());
  std::map<std::string, std::string> bytes;
  for (const std::string& file : listing) {
    bytes[file] = testing::ReadFileBytes(client.File(file));
  }
  std::optional<testing::LockHolder> holder;
  if (due.held != nullptr) {
    holder.emplace(DBUPGRADE_HOLD_LOCK, client.File(due.held), "exclusive",
                   std::chrono::milliseconds(300));
  }

  const ProgramResult result = Repair(client.path());
  if (holder.has_value()) holder->Wait();

  EXPECT_EQ(result.exit_status, due.exit_status) << result.output;
  if (due.held != nullptr) {
    EXPECT_EQ(result.errors,
              "dbupgrade-check: " + std::string(due.held) +
                  " is held by another program; waiting up to 10 s for it to "
                  "let go\n"
                  "dbupgrade-check: " + due.held +
                  ": the other program let go; the repair goes on\n");
  }
  for (const std::string& line : due.lines) {
    EXPECT_TRUE(Contains(result.output, line)) << line << "\n" << result.output;
  }
  EXPECT_EQ(testing::ListFolder(client.path()), listing);
  for (const auto& [file, content] : bytes) {
    EXPECT_EQ(testing::ReadFileBytes(client.File(file)), content) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DueRunRepairTest,
    ::testing::Values(
        DueRun{"ArbitrageHeldAtFirst", [](const std::string&) {},
               "NewArbitrage.dat", 1,
               {std::string("orvexdb.dat") + kRunInstead,
                std::string("NewArbitrage.dat") + kRunInstead}},
        DueRun{"MainIsText",
               [](const std::string& folder) {
                 testing::WriteFileBytes(folder + "/orvexdb.dat",
                                         "not a database\n");
               },
               nullptr, 2,
               {"orvexdb.dat: not repaired: it cannot be taken for the "
                "repair: file is not a database; the file is as it was\n",
                std::string("NewArbitrage.dat") + kRunInstead}},
        DueRun{"Release134WithUnplacedColumnsArbitrageHeldAtFirst",
               [](const std::string& folder) {
                 testing::UseRelease134WithUnplacedColumns(
                     DBUPGRADE_TESTDATA_DIR, folder);
               },
               "NewArbitrage.dat", 1,
               {std::string("orvexdb.dat") + kRunInstead,
                std::string("NewArbitrage.dat") + kRunInstead}}),
    testing::CaseName());

// The database a symbolic link to a file in another folder: its copy lies
// beside that file, and the report names it by a path that finds it from
// where the repair was run.
TEST_F(RepairTest, ACopyBesideALinksTargetIsNamedByItsPath) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  TemporaryDirectory elsewhere;
  std::filesystem::rename(client.File("orvexdb.dat"),
                          elsewhere.File("orvexdb.dat"));
  std::filesystem::create_symlink(elsewhere.File("orvexdb.dat"),
                                  client.File("orvexdb.dat"));

  const ProgramResult result = RunCheck({"--json", "--repair", client.path()});

  ASSERT_EQ(result.exit_status, 0) << result.output;
  const auto backups =
      nlohmann::json::parse(result.output)["repair"][0]["backups"];
  ASSERT_EQ(backups.size(), 1u) << result.output;
  const std::filesystem::path copy = backups[0].get<std::string>();
  EXPECT_TRUE(std::filesystem::exists(
      std::filesystem::temp_directory_path() / copy))
      << copy;
  EXPECT_TRUE(std::filesystem::equivalent(copy.parent_path(), elsewhere.path()))
      << copy;
}

// The database a link to a file whose name leaves no room for the copy's:
// the repair says so at once, naming the path and the system's reason,
// changes nothing and leaves no journal, every time it is run.
TEST_F(RepairTest, NoRoomForTheCopysNameEndsTheRepairAtOnce) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  TemporaryDirectory elsewhere;
  const std::string target = elsewhere.File(std::string(236, 'd') + ".dat");
  std::filesystem::rename(client.File("orvexdb.dat"), target);
  std::filesystem::create_symlink(target, client.File("orvexdb.dat"));
  const std::string before = testing::ReadFileBytes(target);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::ProgramRun run;
    run.command = {DBUPGRADE_CHECK_PROGRAM, "--repair", client.path()};
    run.working_directory = client.path();
    run.time_limit = std::chrono::seconds(60);
    const ProgramResult result = testing::RunProgram(run);

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 2) << result.output;
    EXPECT_TRUE(Contains(result.output,
                         "orvexdb.dat: not repaired: no copy of it as found "
                         "could be made, so nothing was changed: cannot use "
                         "the name " + target + ".backup-"))
        << result.output;
    EXPECT_TRUE(Contains(result.output, "File name too long")) << result.output;
    EXPECT_EQ(testing::ReadFileBytes(target), before);
    EXPECT_EQ(testing::ListFolder(elsewhere.path()),
              std::vector<std::string>{std::filesystem::path(target)
                                           .filename()
                                           .string()});
  }
}

// A program killed in the middle of a commit left its journal: before
// SQLite rolls it back, the file and the journal are copied as found.
TEST_F(RepairTest, LeftoverJournalIsCopiedWithTheFileBeforeItIsRolledBack) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  const std::string list_101 =
      "select count(*) from listcolumns where listid=101";
  const Rows list_101_before =
      testing::QueryDatabase(client.File("orvexdb.dat"), list_101);
  testing::LeaveUnfinishedTransaction(
      client.File("orvexdb.dat"),
      "delete from listcolumns where listid=101; update verinfo set "
      "dbversion=7;");
  const std::string file = testing::ReadFileBytes(client.File("orvexdb.dat"));
  const std::string journal =
      testing::ReadFileBytes(client.File("orvexdb.dat-journal"));

  const ProgramResult result = Repair(client.path());

  EXPECT_EQ(result.exit_status, 0) << result.output;
  const std::vector<std::string> backups = Backups(client.path());
  ASSERT_EQ(backups.size(), 2u) << result.output;
  // Each copy is named as the file it copies, with the same stamp.
  const std::string& file_copy = backups[1];
  const std::string& journal_copy = backups[0];
  ASSERT_EQ(file_copy.rfind("orvexdb.dat.backup-", 0), 0u) << file_copy;
  EXPECT_EQ(journal_copy,
            "orvexdb.dat-journal" + file_copy.substr(file_copy.find(".backup-")));
  EXPECT_EQ(testing::ReadFileBytes(client.File(file_copy)), file);
  EXPECT_EQ(testing::ReadFileBytes(client.File(journal_copy)), journal);
  EXPECT_TRUE(Contains(result.output,
                       "orvexdb.dat: repaired; the file as it was is in " +
                           client.File(file_copy) + " and " +
                           client.File(journal_copy) + "\n"
                       "  the journal of a program that did not end was rolled "
                       "back when the file was opened"))
      << result.output;
  EXPECT_FALSE(testing::FileExists(client.File("orvexdb.dat-journal")));
  ExpectLikeASingleUpgrade(client.path());
  // Put back under their own names, the copies are the database as found:
  // opened, the journal rolls the killed program's transaction back.
  TemporaryDirectory restored;
  std::filesystem::copy_file(client.File(file_copy),
                             restored.File("orvexdb.dat"));
  std::filesystem::copy_file(client.File(journal_copy),
                             restored.File("orvexdb.dat-journal"));
  testing::ExecuteOnDatabase(restored.File("orvexdb.dat"), "PRAGMA user_version;");
  EXPECT_EQ(testing::QueryDatabase(restored.File("orvexdb.dat"), list_101),
            list_101_before);
}

// The copy of the file as found, and the name it is given, are on the disk
// before the first write that changes the database: a power cut at any
// moment leaves either the file unchanged or its copy complete.
TEST_F(RepairTest, BackupAndItsNameReachTheDiskBeforeTheFirstChange) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  TemporaryDirectory trace_folder;
  const std::string trace = trace_folder.File("trace");
  testing::ProgramRun run;
  run.command = {"/usr/bin/strace", "-f", "-y", "-o", trace,
                 "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,link,"
                       "write,pwrite64",
                 DBUPGRADE_CHECK_PROGRAM, "--repair", client.path()};
  run.working_directory = client.path();
  // A sanitizer build's leak check cannot work under a tracer.
  run.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const ProgramResult result = testing::RunProgram(run);
  if (Contains(result.errors, "Operation not permitted")) {
    GTEST_SKIP() << "strace cannot trace here: " << result.errors;
  }
  ASSERT_EQ(result.exit_status, 0) << result.errors << result.output;
  const std::vector<std::string> backups = Backups(client.path());
  ASSERT_EQ(backups.size(), 1u);

  std::vector<std::string> lines;
  {
    std::istringstream in(testing::ReadFileBytes(trace));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto first = [&](const std::string& call, const std::string& path,
                         std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (Contains(lines[i], " " + call + "(") &&
          Contains(lines[i], path) && !Contains(lines[i], "= -1")) {
        return i;
      }
    }
    return lines.size();
  };
  const std::string database = "/orvexdb.dat>";
  const std::size_t copy_synced = first("fsync", backups[0] + ".partial>");
  const std::size_t named = first("renameat2", backups[0] + "\"");
  const std::size_t folder_synced = first("fsync", client.path() + ">", named);
  const std::size_t first_change =
      std::min(first("write", database), first("pwrite64", database));
  ASSERT_LT(first_change, lines.size()) << "no write to the database traced";
  EXPECT_LT(copy_synced, named);
  EXPECT_LT(named, folder_synced);
  EXPECT_LT(folder_synced, first_change);
}

TEST(RepairBadInputTest, TextInPlaceOfADatabaseIsLeftAsItIs) {
  TemporaryDirectory folder;
  testing::WriteFileBytes(folder.File("orvexdb.dat"), "not a database\n");
  const ProgramResult result = Repair(folder.path());
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(testing::ReadFileBytes(folder.File("orvexdb.dat")),
            "not a database\n");
  EXPECT_EQ(testing::ListFolder(folder.path()),
            std::vector<std::string>{"orvexdb.dat"});
}

// A repair killed before any one of its statements, the commit included,
// leaves the database as it was; one that gets through leaves it repaired.
// Never anything in between, and never damage.
TEST_F(RepairTest, RepairKilledHalfwayLeavesTheStateBeforeOrAfter) {
  Upgrade(client.path());
  Upgrade(client.path(), {"93"});
  const std::string state_before = testing::DumpDatabase(client.File("orvexdb.dat"));

  const auto run_stopped = [](const std::string& folder, long stop_at) {
    testing::ProgramRun run;
    run.command = {DBUPGRADE_REPAIR_STOPPED, folder, std::to_string(stop_at)};
    run.working_directory = folder;
    return testing::RunProgram(run);
  };
  TemporaryDirectory whole;
  testing::CopyFolderFiles(client.path(), whole.path());
  const ProgramResult complete = run_stopped(whole.path(), 1000000);
  ASSERT_EQ(complete.exit_status, 0) << complete.output;
  const long statements = std::stol(complete.output);
  ASSERT_GT(statements, 70);
  const std::string state_after = testing::DumpDatabase(whole.File("orvexdb.dat"));
  ASSERT_NE(state_after, state_before);

  for (long stop_at = 1; stop_at <= statements; ++stop_at) {
    SCOPED_TRACE(stop_at);
    TemporaryDirectory copy;
    testing::CopyFolderFiles(client.path(), copy.path());
    EXPECT_EQ(run_stopped(copy.path(), stop_at).exit_status, -1);
    // The next open rolls back whatever the killed repair left unfinished.
    testing::ExecuteOnDatabase(copy.File("orvexdb.dat"), "PRAGMA user_version;");
    EXPECT_EQ(testing::IntegrityCheck(copy.File("orvexdb.dat")),
              std::vector<std::string>{"ok"});
    EXPECT_EQ(testing::DumpDatabase(copy.File("orvexdb.dat")), state_before);
  }
}

}  // namespace
}  // namespace dbupgrade
