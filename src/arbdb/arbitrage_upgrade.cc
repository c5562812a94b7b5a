#include "arbdb/arbitrage_upgrade.h"

#include <string>

#include "common/format.h"
#include "common/statement.h"

namespace dbupgrade {
namespace {

constexpr char kVersionQuery[] = "select ver from verInfo where idx=0;";
constexpr char kCreateVersionTable[] =
    "create table verInfo(idx integer PRIMARY KEY,ver integer);";
constexpr char kInsertVersionRow[] = "insert into verInfo values(0,0);";
constexpr char kStoreVersion[] = "update verInfo set ver=%d where idx=0;";

// The client's releases reported failures in these four wordings; which one
// a statement gets is part of its entry below or of the code that sends it.
constexpr char kExesqlFailBlank[] = "Exesql fail. [%s]";
constexpr char kExeSqlFailBlank[] = "ExeSql fail. [%s]";
constexpr char kExeSqlFail[] = "ExeSql fail.[%s]";
constexpr char kExecuteSqlFail[] = "\n Execute Sql fail: [%s]";

struct ArbitrageEntry {
  std::int32_t step;
  const char* failure_format;
  // Failures on the position table keep the version from being stored, so
  // that the next run tries from the same place again.
  bool failure_keeps_version;
  const char* statement;
};

// Steps 0 to 18; there is no step 10.  Texts are sent byte for byte.
// clang-format off
constexpr ArbitrageEntry kArbitrageCatalogue[] = {
    {0, kExeSqlFailBlank, true, "create table arpos(objid integer,instrument1 varchar(30),instrument2 varchar(30),buyvol1 integer,sellvol1 integer,buyvol2 integer,sellvol2 integer,avgprice1 float,avgprice2 float);"},
    {1, kExeSqlFail, true, "alter table arpos add date integer;"},
    {2, kExeSqlFail, true, "alter table arpos add orderid integer;"},
    {3, kExeSqlFail, true, "alter table arpos add direction integer;"},
    {4, kExecuteSqlFail, false, "ALTER TABLE ArLegOrder ADD  ValidDate INTEGER DEFAULT 0;"},
    {5, kExecuteSqlFail, false, "alter table arorder add detail varchar(500) default '-';"},
    {6, kExecuteSqlFail, false, "alter table ArLegOrder add cancelpos integer default 0;"},
    {7, kExecuteSqlFail, false, "alter table arorder add fixvol integer default 0;"},
    {8, kExecuteSqlFail, false, "alter table arorder add Hedge1 varchar(10) default '1';"},
    {8, kExecuteSqlFail, false, "alter table arorder add Hedge varchar(10) default '1';"},
    {9, kExecuteSqlFail, false, "alter table ArLegOrder add TotalPirce double default 0.00;"},
    {9, kExecuteSqlFail, false, "alter table ArLegOrder add TotalVolume integer default 0;"},
    {9, kExecuteSqlFail, false, "alter table ArOrder add TradeSpread double default 0.00;"},
    {11, kExecuteSqlFail, false, "create table legorders(arid integer,orderid integer,nLeg integer,ordersysid varchar(30),frontid integer,sessionid integer,orderref varchar(13),date integer,investorid varchar(20));"},
    {12, kExecuteSqlFail, false, "alter table legorders add source integer default 0"},
    {13, kExecuteSqlFail, false, "create table ArPosdetail(ArID integer,OrderID integer,leg integer,Instrument varchar(40),Direction integer,Vol integer,OrderSysID varchar(30),TraderID varchar(30),price float,hedge integer,OpenDate integer,investorid varchar(20));"},
    {14, kExecuteSqlFail, false, "alter table ArOrder add UpdateTime varchar(20) default '-';"},
    {15, kExecuteSqlFail, false, "alter table ArOrder add bEnsure integer default 1;"},
    {16, kExecuteSqlFail, false, "alter table legorders add status integer default 0"},
    {17, kExecuteSqlFail, false, "alter table ArOrder add trigertype integer default -1;"},
    {17, kExecuteSqlFail, false, "alter table ArOrder add trigerpricetype integer default -1;"},
    {18, kExecuteSqlFail, false, "alter table legorders add action integer default -1;"},
};
// clang-format on

void CreateVersionTable(orvexdb::Database& database, Console& console) {
  if (ExecuteReportingFailure(database, kCreateVersionTable, kExesqlFailBlank,
                              console)) {
    ExecuteReportingFailure(database, kInsertVersionRow, kExeSqlFailBlank,
                            console);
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
    if (!ExecuteReportingFailure(database, entry.statement,
                                 entry.failure_format, console) &&
        entry.failure_keeps_version) {
      store_version = false;
    }
  }
  if (!store_version) return;
  const std::string statement =
      FormatWithNumber(kStoreVersion, kArbitrageTargetVersion);
  ExecuteReportingFailure(database, statement.c_str(), kExeSqlFail, console);
}

}  // namespace dbupgrade
