// The re-indexing steps through the real component, on the sample client's
// database.
#include <gtest/gtest.h>

#include "maindb/main_upgrade.h"
#include "maindb/renumbered_lists.h"
#include "maindb/version.h"
#include "orvexdb/orvexdb.h"
#include "testing/expectations.h"
#include "testing/encoding.h"
#include "testing/files.h"
#include "testing/recording_console.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

using testing::QueryDatabase;
using testing::Rows;

// Lists 117 and 109 after a complete upgrade, as "name:idx" in position
// order.
constexpr char kUpgradedList117[] =
    "套利编号:0 组合合约:1 买卖:2 开平:3 委托数量:4 触发类型:5 "
    "触发条件:6 委托价格:7 成交数量:8 状态:9 第一腿合约:10 "
    "第二腿合约:11 第一腿成交:12 第二腿成交:13 成交价差:14 "
    "报单时间:15 投保:16 交易所:17 撤单时间:18 备注:19 追价次数:20 "
    "超价:21 本地报单编号:22 最后更新时间:23 追单:24 "
    "第一腿平仓量:25 报单数量模式:26 展开:27";
constexpr char kUpgradedList109[] =
    "C/S:0 合约:1 买卖:2 总持仓:3 昨仓:4 今仓:5 可平量:6 持仓均价:7 "
    "开仓均价:8 持仓盈亏:9 占用保证金:10 投保:11 交易所:12 "
    "合约名:13 委托类型:14";

// Gives each test a fresh sample client in a temporary directory. The database is changed through
// the component and read back while it is closed, so the checks see what reached the file.
class SampleRenumberingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }

  orvexdb::Database* Open() { return testing::OpenThroughComponent(path); }

  void UpgradeFrom(std::int32_t starting_version) {
    orvexdb::Database* database = Open();
    testing::RecordingConsole console;
    UpgradeMainDatabase(*database, starting_version, console);
    database->Close();
  }

  // A list's columns as "name:idx" in position order.
  std::string Layout(int list) { return Layout(list, path); }
  static std::string Layout(int list, const std::string& file) {
    // The inner query sorts and the outer one joins the rows; rowid settles ties, so columns
    // sharing a position still give a repeatable text.
    const Rows rows = QueryDatabase(
        file, "select group_concat(name||':'||idx, ' ') from (select * from "
              "listcolumns where listid=" + std::to_string(list) +
                  " order by idx, rowid)");
    return rows.at(0).at(0);
  }

  bool EveryPositionHeldOnce(int list) {
    // A shared position makes the distinct count smaller than the row count, and so does a null
    // idx, which count(distinct) skips. An empty list passes as 0 = 0; the Layout checks cover
    // that.
    return QueryDatabase(path, "select count(distinct idx) = count(*) from "
                               "listcolumns where listid=" +
                                   std::to_string(list))
               .at(0)
               .at(0) == "1";
  }

  // Must stay declared before path, whose initializer calls client.File.
  testing::TemporaryDirectory client;
  std::string path = client.File("orvexdb.dat");
};

TEST_F(SampleRenumberingTest, FullUpgradePlacesTheNewColumnsOfLists117And109) {
  UpgradeFrom(92);

  EXPECT_EQ(Layout(117), kUpgradedList117);
  EXPECT_TRUE(EveryPositionHeldOnce(117));
  EXPECT_EQ(Layout(109), kUpgradedList109);
  EXPECT_TRUE(EveryPositionHeldOnce(109));
}

// The database as the release before step 134 left it, kept as its own
// fixture: the upgrade from its stored version gives the same lists as the
// upgrade of the whole way from 92.
TEST_F(SampleRenumberingTest, UpgradesTheRelease134DatabaseToTheSameLists) {
  testing::TemporaryDirectory release134;
  const std::string file = release134.File("orvexdb.dat");
  testing::CreateDatabaseFromScript(
      file, testing::ReadFileBytes(DBUPGRADE_TESTDATA_DIR "/orvexdb.134.sql"));
  // Stops the test if the fixture does not start from the old layout. Order price stands at 5 here
  // and ends at 7, behind the two trigger columns at 5 and 6; the last column goes from 24 to 26.
  ASSERT_EQ(Layout(117, file),
            "套利编号:0 组合合约:1 买卖:2 开平:3 委托数量:4 委托价格:5 "
            "成交数量:6 状态:7 第一腿合约:8 第二腿合约:9 第一腿成交:10 "
            "第二腿成交:11 成交价差:12 报单时间:13 投保:14 交易所:15 "
            "撤单时间:16 备注:17 追价次数:18 超价:19 本地报单编号:20 "
            "最后更新时间:21 追单:22 第一腿平仓量:23 报单数量模式:24");

  orvexdb::Database* database = testing::OpenThroughComponent(file);
  testing::RecordingConsole console;
  const MainUpgrade upgrade = UpgradeMainDatabase(
      *database, ReadMainDatabaseVersion(*database, console), console);
  database->Close();

  // The version line carries no line end, so the next message follows it directly.
  EXPECT_EQ(testing::GbkToUtf8(console.output),
            "dbversion: 134, product version: 6.3.12"
            "软件正在操作,请勿关闭!\nExecute Finished!");
  EXPECT_TRUE(upgrade.version_stored);
  EXPECT_EQ(Layout(117, file), kUpgradedList117);
  EXPECT_EQ(Layout(109, file), kUpgradedList109);
}

// A statement refused inside the transaction leaves the list exactly as it
// was before the operation began.
TEST_F(SampleRenumberingTest, RefusedStatementLeavesTheListAsItWas) {
  UpgradeFrom(92);
  struct Fault {
    const char* refused_name;
    OperationOutcome (*operation)(orvexdb::Database&);
  };
  // The lists are already upgraded, with the list 117 anchor at 7. 备注 is refused in its move from
  // 19 to 21, the trigger columns only when they are placed at 7 and 8, and 交易所 in its move from
  // 12 to 13.
  for (const Fault& fault : {Fault{"备注", &ReindexList117},
                             Fault{"触发类型", &ReindexList117},
                             Fault{"触发条件", &ReindexList117},
                             Fault{"交易所", &ReindexList109}}) {
    SCOPED_TRACE(fault.refused_name);
    // RAISE(ABORT) undoes only the refused statement and keeps the transaction's earlier ones, so
    // an unchanged dump shows that the operation rolled back.
    testing::ExecuteOnDatabase(
        path, std::string("CREATE TRIGGER refuse BEFORE UPDATE OF idx ON "
                          "listcolumns WHEN NEW.name='") +
                  fault.refused_name +
                  "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string before = testing::DumpDatabase(path);

    orvexdb::Database* database = Open();
    // A refused statement followed by a working rollback counts as finished.
    EXPECT_EQ(fault.operation(*database), OperationOutcome::kFinished);
    database->Close();

    EXPECT_EQ(testing::DumpDatabase(path), before);
    // Frees the trigger's name for the next round and lets the last operation below go through.
    testing::ExecuteOnDatabase(path, "DROP TRIGGER refuse;");
  }
  // Without a fault the same operation does move the list.
  const std::string before = Layout(117);
  orvexdb::Database* database = Open();
  // Running it again is not a no-op: order price goes from 7 to 9, the trigger columns from 5 and
  // 6 to 7 and 8.
  ReindexList117(*database);
  database->Close();
  EXPECT_NE(Layout(117), before);
}

}  // namespace
}  // namespace dbupgrade
