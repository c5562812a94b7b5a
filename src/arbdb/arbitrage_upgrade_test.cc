#include "arbdb/arbitrage_upgrade.h"

#include <gtest/gtest.h>

#include "testing/recording_console.h"
#include "testing/recording_database.h"

namespace dbupgrade {
namespace {

using testing::QueryAnswer;
using testing::RecordingConsole;
using testing::RecordingDatabase;

constexpr char kQuery[] = "select ver from verInfo where idx=0;";
constexpr char kCreate[] =
    "create table verInfo(idx integer PRIMARY KEY,ver integer);";
constexpr char kInsert[] = "insert into verInfo values(0,0);";
// Read from the description, so a new last step moves the target here too; the statement list
// below still has to be extended by hand.
const std::string kTarget = std::to_string(ArbitrageDatabase().target_version);
const std::string kStore = "update verInfo set ver=" + kTarget + " where idx=0;";
constexpr char kStep0[] =
    "create table arpos(objid integer,instrument1 varchar(30),instrument2 "
    "varchar(30),buyvol1 integer,sellvol1 integer,buyvol2 integer,sellvol2 "
    "integer,avgprice1 float,avgprice2 float);";
constexpr char kStep1[] = "alter table arpos add date integer;";
// The two blanks after ADD belong to the statement; texts are compared byte for byte.
constexpr char kStep4[] =
    "ALTER TABLE ArLegOrder ADD  ValidDate INTEGER DEFAULT 0;";
constexpr char kStep18[] = "alter table legorders add action integer default -1;";

// Every step's statements, in order, as the client's releases send them.
const std::vector<std::string> kSteps0To18 = {
    kStep0, kStep1, "alter table arpos add orderid integer;",
    "alter table arpos add direction integer;", kStep4,
    "alter table arorder add detail varchar(500) default '-';",
    "alter table ArLegOrder add cancelpos integer default 0;",
    "alter table arorder add fixvol integer default 0;",
    "alter table arorder add Hedge1 varchar(10) default '1';",
    "alter table arorder add Hedge varchar(10) default '1';",
    "alter table ArLegOrder add TotalPirce double default 0.00;",
    "alter table ArLegOrder add TotalVolume integer default 0;",
    "alter table ArOrder add TradeSpread double default 0.00;",
    "create table legorders(arid integer,orderid integer,nLeg integer,"
    "ordersysid varchar(30),frontid integer,sessionid integer,orderref "
    "varchar(13),date integer,investorid varchar(20));",
    "alter table legorders add source integer default 0",
    "create table ArPosdetail(ArID integer,OrderID integer,leg integer,"
    "Instrument varchar(40),Direction integer,Vol integer,OrderSysID "
    "varchar(30),TraderID varchar(30),price float,hedge integer,OpenDate "
    "integer,investorid varchar(20));",
    "alter table ArOrder add UpdateTime varchar(20) default '-';",
    "alter table ArOrder add bEnsure integer default 1;",
    "alter table legorders add status integer default 0",
    "alter table ArOrder add trigertype integer default -1;",
    "alter table ArOrder add trigerpricetype integer default -1;",
    kStep18};

// Takes the first list by value and appends to that copy, so the shared kSteps0To18 is never
// altered.
std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(UpgradeArbitrageDatabaseTest, MissingVersionTableIsCreatedAndEveryStepRuns) {
  RecordingDatabase database;  // the version query fails
  RecordingConsole console;

  UpgradeArbitrageDatabase(database, console);

  // The version query must come before everything else, since its failure is what causes the
  // create and insert.
  EXPECT_EQ(database.calls.front(), std::string("Query ") + kQuery);
  EXPECT_EQ(database.Executed(),
            Join(Join({kCreate, kInsert}, kSteps0To18), {kStore}));
  EXPECT_EQ(console.output, "");
}

// Each refusal has its own spelling, "Exesql" for the create and "ExeSql" for the insert, and
// neither stops the steps or the version update.
TEST(UpgradeArbitrageDatabaseTest, BootstrapReportsInItsOwnWords) {
  {
    RecordingDatabase create_refused;
    create_refused.refused_statements = {kCreate};
    RecordingConsole console;
    UpgradeArbitrageDatabase(create_refused, console);
    EXPECT_EQ(console.output, std::string("Exesql fail. [") + kCreate + "]");
    EXPECT_EQ(create_refused.Executed(),
              Join(Join({kCreate}, kSteps0To18), {kStore}))
        << "no insert without the table; the version is still stored";
  }
  {
    RecordingDatabase insert_refused;
    insert_refused.refused_statements = {kInsert};
    RecordingConsole console;
    UpgradeArbitrageDatabase(insert_refused, console);
    EXPECT_EQ(console.output, std::string("ExeSql fail. [") + kInsert + "]");
    EXPECT_EQ(insert_refused.Executed().back(), kStore);
  }
}

TEST(UpgradeArbitrageDatabaseTest, FailedQueryReleasesItsRecordSetThenBootstraps) {
  RecordingDatabase database;
  // Result 1 is a failure, yet a record set with a row is handed out as well. That lets the test
  // see both that it is released and that its 12 is ignored.
  database.query_answers[kQuery] = QueryAnswer{1, true, {{"12"}}};
  RecordingConsole console;

  UpgradeArbitrageDatabase(database, console);

  // Index 0 is the query, so the release must follow it directly, before any statement is
  // executed.
  EXPECT_EQ(database.calls[1], "Release");
  // Had the 12 been believed, the run would have begun at step 12 and sent no create or insert.
  EXPECT_EQ(database.Executed(),
            Join(Join({kCreate, kInsert}, kSteps0To18), {kStore}));
  EXPECT_TRUE(database.misuse.empty());
}

// The query succeeds but yields no version, once with an empty record set and once with none at
// all. Both mean version 0, with the table taken as present.
TEST(UpgradeArbitrageDatabaseTest, QueryWithoutRowStartsAtZeroWithoutBootstrap) {
  for (bool hands_out_record_set : {true, false}) {
    SCOPED_TRACE(hands_out_record_set ? "empty record set" : "no record set");
    RecordingDatabase database;
    database.query_answers[kQuery] = QueryAnswer{0, hands_out_record_set, {}};
    RecordingConsole console;
    UpgradeArbitrageDatabase(database, console);
    EXPECT_EQ(database.Executed(), Join(kSteps0To18, {kStore}));
    // A record set without rows must be released too.
    EXPECT_EQ(database.open_record_sets, 0);
  }
}

TEST(UpgradeArbitrageDatabaseTest, OnlyPositionTableFailuresKeepTheVersion) {
  struct Case {
    const char* refused;
    std::string printed;
    bool stores_version;
  };
  // Steps 0 and 1 guard the version and differ in wording by the blank before the bracket. Steps 4
  // and 18 are the first and last that do not guard it.
  for (const Case& c :
       {Case{kStep0, std::string("ExeSql fail. [") + kStep0 + "]", false},
        Case{kStep1, std::string("ExeSql fail.[") + kStep1 + "]", false},
        Case{kStep4, std::string("\n Execute Sql fail: [") + kStep4 + "]", true},
        Case{kStep18, std::string("\n Execute Sql fail: [") + kStep18 + "]",
             true}}) {
    SCOPED_TRACE(c.refused);
    RecordingDatabase database;
    // A readable version 0 runs every step without the bootstrap, so the only message is that of
    // the refused step.
    database.query_answers[kQuery] = QueryAnswer{0, true, {{"0"}}};
    database.refused_statements = {c.refused};
    RecordingConsole console;
    UpgradeArbitrageDatabase(database, console);
    EXPECT_EQ(console.output, c.printed);
    // Compares two truth values: the version update must be the last statement exactly when the
    // case expects it. When it is held back, the last statement is step 18, which shows that the
    // steps after the refusal still ran.
    EXPECT_EQ(database.Executed().back() == kStore, c.stores_version)
        << c.refused;
  }
}

TEST(UpgradeArbitrageDatabaseTest, RefusedVersionUpdateIsReported) {
  RecordingDatabase database;
  // At the target version no step runs, which leaves the update as the only statement that can
  // fail.
  database.query_answers[kQuery] = QueryAnswer{0, true, {{kTarget}}};
  database.refused_statements = {kStore};
  RecordingConsole console;

  UpgradeArbitrageDatabase(database, console);

  // The update is sent although the stored number already equals the target.
  EXPECT_EQ(database.Executed(), std::vector<std::string>{kStore});
  EXPECT_EQ(console.output, "ExeSql fail.[" + kStore + "]");
}

// Nothing is appended to a message: bootstrap, position table and version
// messages run on together; the other steps' messages begin a line.
TEST(UpgradeArbitrageDatabaseTest, MessagesRunOnWithoutLineEndsOfTheirOwn) {
  RecordingDatabase database;
  // No answer is set for the query, so it fails and the create is tried. With the create refused
  // the insert is never sent, and so it adds no message between the first two.
  database.refused_statements = {kCreate, kStep0, kStep4, kStep18};
  RecordingConsole console;

  UpgradeArbitrageDatabase(database, console);

  EXPECT_EQ(console.output,
            std::string("Exesql fail. [") + kCreate + "]ExeSql fail. [" +
                kStep0 + "]\n Execute Sql fail: [" + kStep4 +
                "]\n Execute Sql fail: [" + kStep18 + "]");
}

TEST(UpgradeArbitrageDatabaseTest, StartingVersionSelectsTheSteps) {
  struct Case {
    std::string stored;
    // An index into the statements, not a step number: steps 8 and 17 have two statements each,
    // step 9 has three and step 10 none. Step 18 is therefore at index 21 of 22 entries.
    std::size_t first_step_index;  // into kSteps0To18; size() for none
  };
  // From the target version on, no step runs.
  for (const Case& c : {Case{"-3", 0}, Case{"0", 0}, Case{"1", 1},
                        Case{"10", 13}, Case{"11", 13}, Case{"18", 21},
                        Case{kTarget, kSteps0To18.size()},
                        Case{"2147483647", kSteps0To18.size()}}) {
    SCOPED_TRACE("stored version " + c.stored);
    RecordingDatabase database;
    database.query_answers[kQuery] = QueryAnswer{0, true, {{c.stored}}};
    RecordingConsole console;
    UpgradeArbitrageDatabase(database, console);
    // For an index equal to size() the range is empty, and only the version update is expected.
    const std::vector<std::string> steps(
        kSteps0To18.begin() + static_cast<std::ptrdiff_t>(c.first_step_index),
        kSteps0To18.end());
    EXPECT_EQ(database.Executed(), Join(steps, {kStore})) << c.stored;
  }
}

}  // namespace
}  // namespace dbupgrade
