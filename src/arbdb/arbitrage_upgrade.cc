#include "arbdb/arbitrage_upgrade.h"

#include <string>

#include "common/format.h"

namespace dbupgrade {
namespace {

constexpr char kVersionQuery[] = "select ver from verInfo where idx=0;";
constexpr char kCreateVersionTable[] =
    "create table verInfo(idx integer PRIMARY KEY,ver integer);";
constexpr char kInsertVersionRow[] = "insert into verInfo values(0,0);";
constexpr char kStoreVersion[] = "update verInfo set ver=%d where idx=0;";

// The client's releases reported these failures each in its own words.
constexpr char kCreateVersionTableFailed[] = "Exesql fail. [%s]";
constexpr char kInsertVersionRowFailed[] = "ExeSql fail. [%s]";
constexpr char kStoreVersionFailed[] = "ExeSql fail.[%s]";

struct ArbitrageEntry {
  std::int32_t step;
  const char* failure_format;
  // Failures on the position table keep the version from being stored, so
  // that the next run tries from the same place again.
  bool failure_keeps_version;
  const char* statement;
};

constexpr char kPositionTableFailed[] = "ExeSql fail. [%s]";
constexpr char kPositionColumnFailed[] = "ExeSql fail.[%s]";
constexpr char kStepFailed[] = "\n Execute Sql fail: [%s]";

// Steps 0 to 18; there is no step 10.  Texts are sent byte for byte.
// clang-format off
constexpr ArbitrageEntry kArbitrageCatalogue[] = {
    {0, kPositionTableFailed, true, "create table arpos(objid integer,instrument1 varchar(30),instrument2 varchar(30),buyvol1 integer,sellvol1 integer,buyvol2 integer,sellvol2 integer,avgprice1 float,avgprice2 float);"},
    {1, kPositionColumnFailed, true, "alter table arpos add date integer;"},
    {2, kPositionColumnFailed, true, "alter table arpos add orderid integer;"},
    {3, kPositionColumnFailed, true, "alter table arpos add direction integer;"},
    {4, kStepFailed, false, "ALTER TABLE ArLegOrder ADD  ValidDate INTEGER DEFAULT 0;"},
    {5, kStepFailed, false, "alter table arorder add detail varchar(500) default '-';"},
    {6, kStepFailed, false, "alter table ArLegOrder add cancelpos integer default 0;"},
    {7, kStepFailed, false, "alter table arorder add fixvol integer default 0;"},
    {8, kStepFailed, false, "alter table arorder add Hedge1 varchar(10) default '1';"},
    {8, kStepFailed, false, "alter table arorder add Hedge varchar(10) default '1';"},
    {9, kStepFailed, false, "alter table ArLegOrder add TotalPirce double default 0.00;"},
    {9, kStepFailed, false, "alter table ArLegOrder add TotalVolume integer default 0;"},
    {9, kStepFailed, false, "alter table ArOrder add TradeSpread double default 0.00;"},
    {11, kStepFailed, false, "create table legorders(arid integer,orderid integer,nLeg integer,ordersysid varchar(30),frontid integer,sessionid integer,orderref varchar(13),date integer,investorid varchar(20));"},
    {12, kStepFailed, false, "alter table legorders add source integer default 0"},
    {13, kStepFailed, false, "create table ArPosdetail(ArID integer,OrderID integer,leg integer,Instrument varchar(40),Direction integer,Vol integer,OrderSysID varchar(30),TraderID varchar(30),price float,hedge integer,OpenDate integer,investorid varchar(20));"},
    {14, kStepFailed, false, "alter table ArOrder add UpdateTime varchar(20) default '-';"},
    {15, kStepFailed, false, "alter table ArOrder add bEnsure integer default 1;"},
    {16, kStepFailed, false, "alter table legorders add status integer default 0"},
    {17, kStepFailed, false, "alter table ArOrder add trigertype integer default -1;"},
    {17, kStepFailed, false, "alter table ArOrder add trigerpricetype integer default -1;"},
    {18, kStepFailed, false, "alter table legorders add action integer default -1;"},
};
// clang-format on

// Runs a statement; on failure prints the format with its text.
bool Execute(orvexdb::Database& database, const char* statement,
             const char* failure_format, Console& console) {
  if (database.Execute(statement) == orvexdb::kOk) return true;
  console.Write(FormatWithText(failure_format, statement));
  return false;
}

void CreateVersionTable(orvexdb::Database& database, Console& console) {
  if (Execute(database, kCreateVersionTable, kCreateVersionTableFailed,
              console)) {
    Execute(database, kInsertVersionRow, kInsertVersionRowFailed, console);
  }
}

// The stored version, or 0 when there is none; creates verInfo when it
// cannot be read at all.
std::int32_t ReadStartingVersion(orvexdb::Database& database,
                                 Console& console) {
  orvexdb::RecordSet* rows = nullptr;
  const int result = database.Query(kVersionQuery, &rows);
  std::int32_t version = 0;
  if (result == orvexdb::kOk && rows != nullptr && !rows->IsEof()) {
    version = rows->GetInt(0);
  }
  if (rows != nullptr) rows->Release();
  if (result != orvexdb::kOk) CreateVersionTable(database, console);
  return version;
}

}  // namespace

void UpgradeArbitrageDatabase(orvexdb::Database& database, Console& console) {
  const std::int32_t starting_version = ReadStartingVersion(database, console);
  bool store_version = true;
  for (const ArbitrageEntry& entry : kArbitrageCatalogue) {
    if (starting_version > entry.step) continue;
    if (!Execute(database, entry.statement, entry.failure_format, console) &&
        entry.failure_keeps_version) {
      store_version = false;
    }
  }
  if (!store_version) return;
  const std::string statement =
      FormatWithNumber(kStoreVersion, kArbitrageTargetVersion);
  Execute(database, statement.c_str(), kStoreVersionFailed, console);
}

}  // namespace dbupgrade
