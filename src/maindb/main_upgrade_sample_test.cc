// The main database upgrade through the real component, on the sample
// client's database.
#include <gtest/gtest.h>

#include <set>

#include "maindb/main_catalogue.h"
#include "maindb/main_upgrade.h"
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

// Gives each test its own copy of the sample client in a temporary directory, so that one test's
// upgrade or damage never reaches another. Upgrade() closes the database before it returns;
// Query() then looks at the file itself, apart from the component that wrote it.
class SampleMainDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }

  // One run as the program makes it: open, starting version, upgrade, close.
  std::string Upgrade(const std::int32_t* starting_version = nullptr) {
    orvexdb::Database* database = testing::OpenThroughComponent(path);
    testing::RecordingConsole console;
    // Without a given version the run starts from the one stored in the database, and reading it
    // also writes the "dbversion: ..." line to the console. A given version skips that read, so
    // its output begins with the opening message.
    const std::int32_t start = starting_version != nullptr
                                   ? *starting_version
                                   : ReadMainDatabaseVersion(*database, console);
    UpgradeMainDatabase(*database, start, console);
    database->Close();
    return console.output;
  }

  Rows Query(const std::string& sql) { return QueryDatabase(path, sql); }

  // Declared before path, because members are initialised in order of declaration and path is
  // built from client.
  testing::TemporaryDirectory client;
  std::string path = client.File("orvexdb.dat");
};

// Kept as text, since Rows holds every value as a string.
const std::string kTarget = std::to_string(MainDatabase().target_version);

TEST_F(SampleMainDatabaseTest, FullUpgradePrintsOnlyItsFrame) {
  // The console receives GBK while the literals here are UTF-8, hence the conversion. The whole
  // output is compared: a single refused statement would put an "Execute Sql fail" text between
  // the opening and closing messages and fail the test.
  EXPECT_EQ(testing::GbkToUtf8(Upgrade()),
            "dbversion: 92, product version: 6.3.12"
            "软件正在操作,请勿关闭!\nExecute Finished!");
  EXPECT_EQ(Query("select dbversion from verinfo"), (Rows{{kTarget}}));
}

TEST_F(SampleMainDatabaseTest, FullUpgradeBuildsTheNewSchema) {
  Upgrade();
  EXPECT_EQ(Query("select name from sqlite_schema where name in "
                  "('InstrumentStatus','Optionpricingmodel','Holiday',"
                  "'BigUnilateralTime','SerTrigerDel','SuperPriceInfo',"
                  "'InstrumentSelf','LockCloseToday') order by name"),
            (Rows{{"BigUnilateralTime"}, {"Holiday"}, {"InstrumentSelf"},
                  {"InstrumentStatus"}, {"LockCloseToday"},
                  {"Optionpricingmodel"}, {"SerTrigerDel"},
                  {"SuperPriceInfo"}}));
  // Existing rows take the defaults of the added columns.
  EXPECT_EQ(Query("select InstrumentID,productclass,UnderlyingInstrID,"
                  "StrikePrice,OptionsType,undermul,DeliveryMonth "
                  "from INSTRUMENT order by InstrumentID"),
            (Rows{{"IF2701", "49", "", "0.0", "0", "1.0", "0"},
                  {"cu2702", "49", "", "0.0", "0", "1.0", "0"},
                  {"m2705", "49", "", "0.0", "0", "1.0", "0"}}));
  // "faloat" is no type name the engine knows, so 1.0 is kept as the
  // number 1.
  EXPECT_EQ(Query("select FixMargin,MinMargin,rate1,rate2 from "
                  "INSTRUMENTMARGIN where InstrumentID='cu2702'"),
            (Rows{{"0.0", "0.0", "1", "1"}}));
  // One column from each end of the added names is read here; the next query counts the "Hed" and
  // "Sp" columns as a group.
  EXPECT_EQ(Query("select StrickRateByMoney,StrickRateByVol,HedOpenLongMoney,"
                  "SpCloseShortVol from INSTRUMENTCOMMISSION where "
                  "InstrumentID='IF2701'"),
            (Rows{{"0.0", "0.0", "0.0", "0.0"}}));
  // Counts by declared type as well as by name, so a column added with another type name would
  // lower the 16.
  EXPECT_EQ(Query("select count(*) from pragma_table_info('INSTRUMENTCOMMISSION')"
                  " where type='double' and (name like 'Hed%' or name like 'Sp%')"),
            (Rows{{"16"}}));
  EXPECT_EQ(Query("select ExchangeOrderType,AddTimeCondition from TriggerOrder"),
            (Rows{{"0", "0"}}));
  EXPECT_EQ(Query("select breakprice,checktriger,status from LOSSPROFITORDER"),
            (Rows{{"0.0", "0", "0"}}));
  EXPECT_EQ(Query("select breakprice from LOSSPROFITCONFIG"), (Rows{{"0.0"}}));
  // PRODUCTCONFIG holds two rows in the sample, and both must show the default of -1.
  EXPECT_EQ(Query("select type from PRODUCTCONFIG"), (Rows{{"-1"}, {"-1"}}));
  EXPECT_EQ(Query("select defaultinsert from ArbitrageInstrumentInfo"),
            (Rows{{"-1"}}));
  EXPECT_EQ(Query("select ParkedOrderType from PARKEDORDER"), (Rows{{"0"}}));
  // The table has to exist for this to give a row at all: a count of 0 means created and empty,
  // while a missing table would make the query fail.
  EXPECT_EQ(Query("select count(*) from arpos"), (Rows{{"0"}}));
}

TEST_F(SampleMainDatabaseTest, FullUpgradeAddsTheLayoutAndReferenceRows) {
  Upgrade();
  EXPECT_EQ(Query("select listid,caption,bkcolor,gridcolor,fontheight,"
                  "fontweight,flatcolor from lists where listid in "
                  "(123,124,127) order by listid"),
            (Rows{{"123", "买权", "13823727", "-16777216", "-16", "700", "26367"},
                  {"124", "卖权", "13823727", "-16777216", "-16", "700", "26367"},
                  {"127", "delta", "13823727", "16777215", "-14", "400",
                   "9868950"}}));
  // Each column becomes name:idx:visible. The inner select sorts by idx, so that the joined text
  // follows the order on the grid; here positions 0 to 10 are shown and 11 to 16 are hidden.
  EXPECT_EQ(Query("select group_concat(name||':'||idx||':'||visible, ' ') from "
                  "(select * from listcolumns where listid=123 order by idx)"),
            (Rows{{"最低价:0:1 最高价:1:1 涨跌幅:2:1 理论价:3:1 涨跌:4:1 "
                   "卖量:5:1 卖价:6:1 买量:7:1 买价:8:1 最新价:9:1 "
                   "成交量:10:1 持仓量:11:0 昨结算:12:0 开盘价:13:0 "
                   "昨收盘:14:0 涨停价:15:0 跌停价:16:0"}}));
  // List 124 is checked in summary: 17 rows, as many as positions 0 to 16 of list 123, with the
  // smallest font name and width standing for the rest.
  EXPECT_EQ(Query("select count(*),min(font),min(width) from listcolumns "
                  "where listid=124"),
            (Rows{{"17", "黑体", "61"}}));
  // Renamed captions: list 127 and list 120.
  EXPECT_EQ(Query("select name,idx from listcolumns where listid=127 "
                  "order by idx"),
            (Rows{{"标的价格", "0"}, {"Delta", "1"}, {"Gamma", "2"},
                  {"Theta", "3"}, {"Vega", "4"}}));
  EXPECT_EQ(Query("select name from listcolumns where listid=120 and idx in "
                  "(3,4) order by idx"),
            (Rows{{"一开仓均价"}, {"二开仓均价"}}));
  // Step 100 lays out two columns of list 101 anew.
  EXPECT_EQ(Query("select name,idx,font,width,visible from listcolumns where "
                  "listid=101 and name like '实虚额%' order by idx"),
            (Rows{{"实虚额(相对于昨结算)", "17", "黑体", "100", "1"},
                  {"实虚额(相对于昨收盘)", "18", "黑体", "100", "1"}}));
  // Checks the neighbours of the two columns above: with them at 17 and 18, one name comes before
  // them from position 16 and six follow.
  EXPECT_EQ(Query("select name from listcolumns where listid=101 and idx>=16 "
                  "order by idx"),
            (Rows{{"行权"}, {"实虚额(相对于昨结算)"}, {"实虚额(相对于昨收盘)"},
                  {"市值"}, {"Delta"}, {"Gamma"}, {"Theta"}, {"Vega"},
                  {"合约名"}}));
  EXPECT_EQ(Query("select paneid,name,visible,layout from PANESCONFIG where "
                  "paneid>=25 order by paneid"),
            (Rows{{"25", "期权行情", "1", ""}, {"26", "盈亏曲线", "1", ""},
                  {"27", "组合报单", "1", ""}, {"28", "DELTA参数", "1", ""}}));
  EXPECT_EQ(Query("select tipid,enabled,soundfile from SOUNDTIP where tipid>=5"),
            (Rows{{"5", "0", ""}, {"6", "0", ""}, {"7", "0", ""}}));
  // Selecting * pins the number and order of the table's columns along with the values.
  EXPECT_EQ(Query("select * from Optionpricingmodel"),
            (Rows{{"0", "1", "Black-Scholes模型", "5.0", "0", "365", "0", "0"}}));
  EXPECT_EQ(Query("select ID,vacations from Holiday"),
            (Rows{{"0", "20170102,20170127,20170130-20170202,20170403-20170404,"
                        "20170501,20170529-20170530,20171002-20171006"}}));
  EXPECT_EQ(Query("select * from BigUnilateralTime order by ID"),
            (Rows{{"0", "SHFE", "5", "0"}, {"1", "CFFEX", "0", "1"}}));
}

// The expected output is written down apart from the catalogue: every
// statement that an already upgraded sample refuses, in step order.
TEST_F(SampleMainDatabaseTest, SecondUpgradeReportsEveryRefusedStatement) {
  Upgrade();
  // The first run stored the target version, from which no step would run, so the second is told
  // to start at 93 and sends the steps again.
  const std::int32_t from93 = 93;

  const std::string output = Upgrade(&from93);

  EXPECT_EQ(testing::GbkToUtf8(output),
            testing::ReadFileBytes(DBUPGRADE_TESTDATA_DIR
                                   "/main_rerun_from_93.out"));
  // Refused statements do not keep the version from being stored.
  EXPECT_EQ(Query("select dbversion from verinfo"), (Rows{{kTarget}}));
}

// Reads a number of up to four bytes, highest byte first, as the SQLite file format stores them:
// 0x10 0x00 gives 0x10 * 256 + 0 = 4096. The caller keeps at + size within the bytes.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at,
                        std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast a byte from 0x80 up could be a negative char, and its sign bits would
    // overwrite the higher bytes already gathered.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Damages the first leaf page of a table that spans several pages: its
// page type becomes one that no b-tree page has.  Returns the page's number.
std::uint32_t DamageFirstLeafPage(const std::string& path,
                                  const std::string& table) {
  // at() throws when no such table exists, which ends the test before a byte is changed.
  const std::uint32_t root = static_cast<std::uint32_t>(std::stoul(
      QueryDatabase(path, "select rootpage from sqlite_schema where name='" +
                              table + "'")
          .at(0)
          .at(0)));
  std::string bytes = testing::ReadFileBytes(path);
  // The file header holds the page size in two bytes at offset 16.
  const std::uint32_t page_size = BigEndian(bytes, 16, 2);
  // Pages are numbered from 1: with 4096-byte pages, page 3 begins at byte 8192.
  const std::size_t root_at = std::size_t{root - 1} * page_size;
  // 0x05 marks an interior page of a table b-tree. A table that fits on one page has a leaf as its
  // root, and the offsets used below would then mean something else.
  EXPECT_EQ(bytes.at(root_at), '\x05') << "the table has one page only";
  // An interior page has a 12-byte header, followed by the array of cell pointers. The first
  // pointer is an offset from the start of the page and leads to the cell with the lowest keys.
  const std::size_t first_cell = root_at + BigEndian(bytes, root_at + 12, 2);
  // An interior cell begins with the four-byte number of its left child page. That child is a leaf
  // only in a tree of two levels, which the 0x0d check below confirms.
  const std::uint32_t leaf = BigEndian(bytes, first_cell, 4);
  const std::size_t leaf_at = std::size_t{leaf - 1} * page_size;
  EXPECT_EQ(bytes.at(leaf_at), '\x0d') << "not a table leaf page";
  bytes[leaf_at] = '\x00';
  testing::WriteFileBytes(path, bytes);
  return leaf;
}

// A damaged page makes the statements that read it fail; it is not spread
// further, and the rest of the upgrade goes through.
TEST_F(SampleMainDatabaseTest, DamagedPageFailsOnlyTheStatementsThatReadIt) {
  // Adds 400 rows under list 900 so that listcolumns outgrows one page, as DamageFirstLeafPage
  // needs. This has to come before the damage, while the table can still be written.
  testing::ExecuteOnDatabase(
      path,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
      "i<400) INSERT INTO listcolumns SELECT NULL,900,'c'||i,0,0,'',0,0,i,0,"
      "0,0,0 FROM n;");
  DamageFirstLeafPage(path, "listcolumns");
  const std::vector<std::string> damage_before = testing::IntegrityCheck(path);
  // Makes sure that the damage is visible to the integrity check; otherwise the comparison at the
  // end would prove nothing.
  ASSERT_NE(damage_before, std::vector<std::string>{"ok"});

  const std::string output = testing::GbkToUtf8(Upgrade());

  // Step 144 renames captions of list 120: it reads the whole table.
  EXPECT_NE(output.find("\n Execute Sql fail: [update listcolumns set name = "
                        "'一开仓均价' where listid=120 and name='一均价';]"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("CREATE TABLE InstrumentStatus"), std::string::npos)
      << "a statement that does not read the page goes through";
  // The version is stored although statements failed, and the table of a late step exists, so the
  // run went on past the failures.
  EXPECT_EQ(Query("select dbversion from verinfo"), (Rows{{kTarget}}));
  EXPECT_EQ(Query("select count(*) from sqlite_schema where "
                  "name='LockCloseToday'"),
            (Rows{{"1"}}));
  // Nothing is reported that was not reported before.
  const std::set<std::string> reported_before(damage_before.begin(),
                                              damage_before.end());
  // Looks up each line in the earlier report, so fewer lines or another order pass and only a new
  // complaint fails.
  for (const std::string& line : testing::IntegrityCheck(path)) {
    EXPECT_EQ(reported_before.count(line), 1u) << line;
  }
}

}  // namespace
}  // namespace dbupgrade
