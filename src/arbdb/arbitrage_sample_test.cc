// The arbitrage database upgrade through the real component, on the sample
// client's database.
#include <gtest/gtest.h>

#include "arbdb/arbitrage_upgrade.h"
#include "orvexdb/orvexdb.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/recording_console.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::QueryDatabase;
using testing::Rows;

class SampleArbitrageTest : public ::testing::Test {
 protected:
  // Each test gets its own copy of the sample client in a temporary directory, so what one test
  // does to the database cannot reach the next.
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }

  // Makes one complete run: opens the file, upgrades it, closes it and returns the console output.
  // Close() comes before the return so that Query() and DumpDatabase() look at the file only after
  // the component has finished with it. Calling this twice in a test stands for two separate runs
  // of the program.
  std::string Upgrade() {
    orvexdb::Database* database = testing::OpenThroughComponent(path);
    testing::RecordingConsole console;
    UpgradeArbitrageDatabase(*database, console);
    database->Close();
    return console.output;
  }

  Rows Query(const std::string& sql) { return QueryDatabase(path, sql); }

  // Must stay declared before path, whose initializer calls client.File(); members are initialized
  // in declaration order.
  testing::TemporaryDirectory client;
  std::string path = client.File("NewArbitrage.dat");
};

// Built during static initialization. That works because the description returned is a constexpr
// object, which has its value before any dynamic initializer runs. The last step is 18, so this is
// "19".
const std::string kTarget = std::to_string(ArbitrageDatabase().target_version);

TEST_F(SampleArbitrageTest, UpgradesSilentlyToItsTargetVersion) {
  EXPECT_EQ(Upgrade(), "");

  EXPECT_EQ(Query("select idx,ver from verInfo"), (Rows{{"0", kTarget}}));
  // Both the name match and the ordering compare bytes, so the spelling here must be the one used
  // in the create statements, and the capital A sorts ArPosdetail before arpos.
  EXPECT_EQ(Query("select name from sqlite_schema where name in "
                  "('arpos','legorders','ArPosdetail') order by name"),
            (Rows{{"ArPosdetail"}, {"arpos"}, {"legorders"}}));
  // Step 0 creates the first nine columns; date, orderid and direction follow in the order of
  // steps 1 to 3, because an added column goes to the end of the table.
  EXPECT_EQ(Query("select group_concat(name, ',') from pragma_table_info('arpos')"),
            (Rows{{"objid,instrument1,instrument2,buyvol1,sellvol1,buyvol2,"
                   "sellvol2,avgprice1,avgprice2,date,orderid,direction"}}));
  // cid counts from 0 and step 11 creates nine columns, cid 0 to 8. From 9 on come the additions
  // of steps 12, 16 and 18.
  EXPECT_EQ(Query("select group_concat(name, ',') from "
                  "pragma_table_info('legorders') where cid>=9"),
            (Rows{{"source,status,action"}}));
  // Existing rows take the defaults of the added columns.
  EXPECT_EQ(Query("select arid,detail,fixvol,Hedge1,Hedge,TradeSpread,"
                  "UpdateTime,bEnsure,trigertype,trigerpricetype from arorder "
                  "order by arid"),
            (Rows{{"1", "-", "0", "1", "1", "0.0", "-", "1", "-1", "-1"},
                  {"2", "-", "0", "1", "1", "0.0", "-", "1", "-1", "-1"}}));
  // With distinct, a single result row proves that all existing rows hold the same defaults.
  EXPECT_EQ(Query("select distinct ValidDate,cancelpos,TotalPirce,TotalVolume "
                  "from ArLegOrder"),
            (Rows{{"0", "0", "0.0", "0"}}));
}

TEST_F(SampleArbitrageTest, SecondRunChangesAndPrintsNothing) {
  Upgrade();
  const std::string upgraded = testing::DumpDatabase(path);

  // The first run stored the target version, so this one starts past the last step. It sends just
  // the version update, which writes the value already there.
  EXPECT_EQ(Upgrade(), "");
  EXPECT_EQ(testing::DumpDatabase(path), upgraded);
}

// The first upgrade creates every table and column, so a step that runs again is refused and
// printed. The output therefore shows exactly which steps a stored version selects.
TEST_F(SampleArbitrageTest, StoredVersionDecidesWhereToStart) {
  Upgrade();
  struct Case {
    int stored;
    std::string printed;  // every step run again is refused on this file
  };
  const std::string kStep = "\n Execute Sql fail: [";
  // With 10 stored, the run begins at step 11, since there is no step 10, and nine statements are
  // refused. With 18 stored only the last one is. None of these guards the version.
  for (const Case& c :
       {Case{10,
             kStep + "create table legorders(arid integer,orderid integer,"
                     "nLeg integer,ordersysid varchar(30),frontid integer,"
                     "sessionid integer,orderref varchar(13),date integer,"
                     "investorid varchar(20));]" +
                 kStep + "alter table legorders add source integer default 0]" +
                 kStep + "create table ArPosdetail(ArID integer,OrderID "
                         "integer,leg integer,Instrument varchar(40),Direction "
                         "integer,Vol integer,OrderSysID varchar(30),TraderID "
                         "varchar(30),price float,hedge integer,OpenDate "
                         "integer,investorid varchar(20));]" +
                 kStep + "alter table ArOrder add UpdateTime varchar(20) "
                         "default '-';]" +
                 kStep + "alter table ArOrder add bEnsure integer default 1;]" +
                 kStep + "alter table legorders add status integer default 0]" +
                 kStep + "alter table ArOrder add trigertype integer default "
                         "-1;]" +
                 kStep + "alter table ArOrder add trigerpricetype integer "
                         "default -1;]" +
                 kStep + "alter table legorders add action integer default "
                         "-1;]"},
        Case{18, kStep + "alter table legorders add action integer default -1;]"},
        // From the target version on, no step runs.
        Case{ArbitrageDatabase().target_version, ""},
        Case{ArbitrageDatabase().target_version + 1, ""}, Case{1000, ""}}) {
    testing::ExecuteOnDatabase(
        path, "update verInfo set ver=" + std::to_string(c.stored));
    EXPECT_EQ(Upgrade(), c.printed) << c.stored;
    // The target is stored even after refusals, and also over a higher number: a stored 1000
    // becomes 19.
    EXPECT_EQ(Query("select ver from verInfo"), (Rows{{kTarget}})) << c.stored;
  }
}

// A release that kept positions but no version table: the position table
// cannot be created again, so the version is never stored and every run
// starts over at step 0.
TEST_F(SampleArbitrageTest, ExistingPositionTableKeepsVersionZero) {
  const std::string kStep0 =
      "create table arpos(objid integer,instrument1 varchar(30),instrument2 "
      "varchar(30),buyvol1 integer,sellvol1 integer,buyvol2 integer,"
      "sellvol2 integer,avgprice1 float,avgprice2 float);";
  // Creates the table ahead of the first run, in the form it has before steps 1 to 3, so only step
  // 0 collides.
  testing::ExecuteOnDatabase(path, kStep0);

  // Steps 1 to 3 still find their columns absent and succeed, which leaves one message. Step 0
  // guards the version, so 0 stays stored.
  EXPECT_EQ(Upgrade(), "ExeSql fail. [" + kStep0 + "]");
  EXPECT_EQ(Query("select ver from verInfo"), (Rows{{"0"}}));

  const std::string second = Upgrade();
  // The 15 added characters are the 14 of "ExeSql fail. [" and the closing bracket. Only the start
  // is compared, as the later steps are now refused too and print after it.
  EXPECT_EQ(second.substr(0, kStep0.size() + 15), "ExeSql fail. [" + kStep0 + "]");
  // The column was added by the first run, so step 1 fails this time.
  EXPECT_NE(second.find("ExeSql fail.[alter table arpos add date integer;]"),
            std::string::npos);
  EXPECT_EQ(Query("select ver from verInfo"), (Rows{{"0"}}));
}

}  // namespace
}  // namespace dbupgrade
