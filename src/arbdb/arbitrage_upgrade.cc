#include "arbdb/arbitrage_upgrade.h"

#include <string>

#include "common/catalogue.h"
#include "common/format.h"
#include "common/statement.h"

namespace dbupgrade {
namespace {

using namespace failure_format;

// There is no step 10.  Texts are sent byte for byte.  A
// refused statement on the position table (steps 0 to 3) keeps the version
// from being stored, so that the next run tries from the same place again.
// clang-format off
constexpr CatalogueEntry kArbitrageCatalogue[] = {
    VersionGuardingStatement(0, kExeSqlFullStopBlank, "create table arpos(objid integer,instrument1 varchar(30),instrument2 varchar(30),buyvol1 integer,sellvol1 integer,buyvol2 integer,sellvol2 integer,avgprice1 float,avgprice2 float);"),
    VersionGuardingStatement(1, kExeSqlFullStop, "alter table arpos add date integer;"),
    VersionGuardingStatement(2, kExeSqlFullStop, "alter table arpos add orderid integer;"),
    VersionGuardingStatement(3, kExeSqlFullStop, "alter table arpos add direction integer;"),
    Statement(4, kExecuteSqlColonBlank, "ALTER TABLE ArLegOrder ADD  ValidDate INTEGER DEFAULT 0;"),
    Statement(5, kExecuteSqlColonBlank, "alter table arorder add detail varchar(500) default '-';"),
    Statement(6, kExecuteSqlColonBlank, "alter table ArLegOrder add cancelpos integer default 0;"),
    Statement(7, kExecuteSqlColonBlank, "alter table arorder add fixvol integer default 0;"),
    Statement(8, kExecuteSqlColonBlank, "alter table arorder add Hedge1 varchar(10) default '1';"),
    Statement(8, kExecuteSqlColonBlank, "alter table arorder add Hedge varchar(10) default '1';"),
    Statement(9, kExecuteSqlColonBlank, "alter table ArLegOrder add TotalPirce double default 0.00;"),
    Statement(9, kExecuteSqlColonBlank, "alter table ArLegOrder add TotalVolume integer default 0;"),
    Statement(9, kExecuteSqlColonBlank, "alter table ArOrder add TradeSpread double default 0.00;"),
    Statement(11, kExecuteSqlColonBlank, "create table legorders(arid integer,orderid integer,nLeg integer,ordersysid varchar(30),frontid integer,sessionid integer,orderref varchar(13),date integer,investorid varchar(20));"),
    Statement(12, kExecuteSqlColonBlank, "alter table legorders add source integer default 0"),
    Statement(13, kExecuteSqlColonBlank, "create table ArPosdetail(ArID integer,OrderID integer,leg integer,Instrument varchar(40),Direction integer,Vol integer,OrderSysID varchar(30),TraderID varchar(30),price float,hedge integer,OpenDate integer,investorid varchar(20));"),
    Statement(14, kExecuteSqlColonBlank, "alter table ArOrder add UpdateTime varchar(20) default '-';"),
    Statement(15, kExecuteSqlColonBlank, "alter table ArOrder add bEnsure integer default 1;"),
    Statement(16, kExecuteSqlColonBlank, "alter table legorders add status integer default 0"),
    Statement(17, kExecuteSqlColonBlank, "alter table ArOrder add trigertype integer default -1;"),
    Statement(17, kExecuteSqlColonBlank, "alter table ArOrder add trigerpricetype integer default -1;"),
    Statement(18, kExecuteSqlColonBlank, "alter table legorders add action integer default -1;"),
};
// clang-format on
static_assert(StepsAscend(kArbitrageCatalogue));

constexpr DatabaseDescription kArbitrageDatabase{
    .file = "NewArbitrage.dat",
    .version = {.table = "verInfo",
                .query = "select ver from verInfo where idx=0;",
                .when_unreadable = 0,
                .store = "update verInfo set ver=%d where idx=0;",
                .create = "create table verInfo(idx integer PRIMARY KEY,ver integer);",
                .first_row = "insert into verInfo values(0,0);"},
    .catalogue = kArbitrageCatalogue,
    .finish = FinishArbitrageUpgrade,
    .target_version = TargetVersionOf(kArbitrageCatalogue),
    .keyed_tables = {},
    .renumbered = {},
};

// Runs a statement on the version table itself; a refusal is reported and
// kept without a step.
bool ExecuteOnVersionTable(orvexdb::Database& database, const char* statement,
                           const char* failure_format, Console& console,
                           ArbitrageUpgrade* upgrade) {
  if (ExecuteReportingFailure(database, statement, failure_format, console)) {
    return true;
  }
  upgrade->refused.push_back({std::nullopt, statement});
  return false;
}

void CreateVersionTable(orvexdb::Database& database, Console& console,
                        ArbitrageUpgrade* upgrade) {
  const VersionTable& table = kArbitrageDatabase.version;
  if (ExecuteOnVersionTable(database, table.create, kExesqlFullStopBlank,
                            console, upgrade)) {
    ExecuteOnVersionTable(database, table.first_row, kExeSqlFullStopBlank,
                          console, upgrade);
  }
}

// Where a run starts: at the stored version, or at 0 when there is none;
// with the statements that make verInfo when it cannot be read at all.
ResumePoint StartingPoint(orvexdb::Database& database) {
  const VersionTable& table = kArbitrageDatabase.version;
  orvexdb::RecordSet* rows = nullptr;
  const int result = database.Query(table.query, &rows);
  std::int32_t version = table.when_unreadable;
  if (result == orvexdb::kOk && rows != nullptr && !rows->IsEof()) {
    version = rows->GetInt(0);
  }
  if (rows != nullptr) rows->Release();
  ResumePoint start;
  if (result != orvexdb::kOk) start.version_table = ResumePoint::VersionTable::kCreate;
  start.first_entry = FirstEntryFor(kArbitrageDatabase.catalogue, version);
  return start;
}

}  // namespace

const DatabaseDescription& ArbitrageDatabase() { return kArbitrageDatabase; }

ArbitrageUpgrade FinishArbitrageUpgrade(orvexdb::Database& database,
                                        const ResumePoint& from,
                                        Console& console) {
  ArbitrageUpgrade upgrade;
  const VersionTable& table = kArbitrageDatabase.version;
  switch (from.version_table) {
    case ResumePoint::VersionTable::kThere:
      break;
    case ResumePoint::VersionTable::kCreate:
      CreateVersionTable(database, console, &upgrade);
      break;
    case ResumePoint::VersionTable::kFirstRow:
      ExecuteOnVersionTable(database, table.first_row, kExeSqlFullStopBlank,
                            console, &upgrade);
      break;
  }
  CatalogueRun run = RunCatalogueFrom(kArbitrageDatabase.catalogue,
                                      from.first_entry, database, console);
  upgrade.refused.insert(upgrade.refused.end(), run.refused.begin(),
                         run.refused.end());
  if (!run.may_store_version) return upgrade;
  const std::string statement =
      FormatWithNumber(table.store, kArbitrageDatabase.target_version);
  upgrade.version_stored = ExecuteOnVersionTable(
      database, statement.c_str(), kExeSqlFullStop, console, &upgrade);
  return upgrade;
}

ArbitrageUpgrade UpgradeArbitrageDatabase(orvexdb::Database& database,
                                          Console& console) {
  return FinishArbitrageUpgrade(database, StartingPoint(database), console);
}

}  // namespace dbupgrade
