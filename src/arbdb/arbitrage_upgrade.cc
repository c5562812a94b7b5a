/*
 * Brings one SQL database from its stored version to a fixed target by sending a numbered list of
 * statements, most of which add columns or tables. A full upgrade reads the version, turns it into
 * a resume point, and hands that to the resume function, which prepares the version table, runs
 * the catalogue from that point and finally stores the target. The resume function can also be
 * entered directly with a point found elsewhere. Both ways share one constant description holding
 * the catalogue and the version table's SQL. Refusals are written to the console and gathered in
 * the returned result, and a refused statement does not by itself end the run.
 */
#include "arbdb/arbitrage_upgrade.h"

#include <string>

#include "common/catalogue.h"
#include "common/format.h"
#include "common/version_table.h"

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

// The description and ResumeArbitrageUpgrade refer to each other: the description carries the
// function's address, and the function reads its catalogue and version table from here. The target
// follows from the catalogue: with 18 as the last step it is 19, so appending a step raises it
// without an edit here.
constexpr DatabaseDescription kArbitrageDatabase{
    .file = "NewArbitrage.dat",
    .version = {.table = "verInfo",
                .query = "select ver from verInfo where idx=0;",
                .product_column = false,
                .reads_failed_query = false,
                .when_unreadable = 0,
                .store = "update verInfo set ver=%d where idx=0;",
                .create = "create table verInfo(idx integer PRIMARY KEY,ver integer);",
                .first_row = "insert into verInfo values(0,0);",
                .remake = "create table verInfo(idx integer PRIMARY KEY,ver integer);",
                .row_with_version = "insert into verInfo values(0,%d);"},
    .catalogue = kArbitrageCatalogue,
    .resume = ResumeArbitrageUpgrade,
    .target_version = TargetVersionOf(kArbitrageCatalogue),
    .keyed_tables = {},
    .renumbered = {},
};

// A statement on the version table itself, sent: a refusal is reported
// with its wording and kept without a step.
bool TookEffect(int result, const std::string& statement,
                const char* failure_format, Console& console,
                ArbitrageUpgrade* upgrade) {
  if (result == orvexdb::kOk) return true;
  console.Write(FormatWithText(failure_format, statement));
  upgrade->refused.push_back({std::nullopt, statement});
  return false;
}

// Reached in two ways: right after the table is created, or alone when a resume point says that
// only the row is still due. Both callers ignore the result, because a refusal has already been
// recorded in upgrade.
bool InsertFirstRow(orvexdb::Database& database, Console& console,
                    ArbitrageUpgrade* upgrade) {
  const VersionTable& table = kArbitrageDatabase.version;
  return TookEffect(InsertVersionRow(database, table), table.first_row,
                    kExeSqlFullStopBlank, console, upgrade);
}

// The row only once the table was made.
void MakeVersionTable(orvexdb::Database& database, Console& console,
                      ArbitrageUpgrade* upgrade) {
  const VersionTable& table = kArbitrageDatabase.version;
  // A refused create skips the insert, which would have no new table to go into, but the caller
  // still goes on to the catalogue.
  if (TookEffect(CreateVersionTable(database, table), table.create,
                 kExesqlFullStopBlank, console, upgrade)) {
    InsertFirstRow(database, console, upgrade);
  }
}

// Where a run starts: at the stored version, or at 0 when there is none;
// with the statements that make verInfo when it cannot be read at all.
ResumePoint StartingPoint(orvexdb::Database& database) {
  const VersionTable& table = kArbitrageDatabase.version;
  const VersionRead read = ReadVersion(database, table);
  ResumePoint start;
  // Only a failed query asks for the table to be created. A query that succeeds but yields no
  // version leaves this branch alone and still starts from 0 below.
  if (!read.QueryTookEffect()) {
    start.version_table = ResumePoint::VersionTable::kCreate;
  }
  // The version is a step number, while first_entry is an index into the catalogue, and the two
  // drift apart because steps 8, 9 and 17 have several statements and 10 has none. A stored 10,
  // for instance, starts at index 13, the first statement of step 11; a stored 19 leaves nothing
  // to send.
  start.first_entry = FirstEntryFor(kArbitrageDatabase.catalogue,
                                    read.version.value_or(table.when_unreadable));
  return start;
}

}  // namespace

const DatabaseDescription& ArbitrageDatabase() { return kArbitrageDatabase; }

ArbitrageUpgrade ResumeArbitrageUpgrade(orvexdb::Database& database,
                                        const ResumePoint& from,
                                        Console& console) {
  ArbitrageUpgrade upgrade;
  const VersionTable& table = kArbitrageDatabase.version;
  // The version table comes before the catalogue, so that its row is in place when the target is
  // stored at the end. kFirstRow covers a run that stopped between creating the table and filling
  // it.
  switch (from.version_table) {
    case ResumePoint::VersionTable::kThere:
      break;
    case ResumePoint::VersionTable::kCreate:
      MakeVersionTable(database, console, &upgrade);
      break;
    case ResumePoint::VersionTable::kFirstRow:
      InsertFirstRow(database, console, &upgrade);
      break;
  }
  // Since first_entry is an index, a run can resume inside a step: 11 begins with the second of
  // step 9's three statements and does not repeat the first, which would be refused if its column
  // were already there.
  CatalogueRun run = RunCatalogueFrom(kArbitrageDatabase.catalogue,
                                      from.first_entry, database, console);
  // Appended after any refusals on the version table, so the list keeps the order in which the
  // statements were sent.
  upgrade.refused.insert(upgrade.refused.end(), run.refused.begin(),
                         run.refused.end());
  // Only the catalogue run decides this; a refusal while making the version table does not prevent
  // the attempt to store. A refusal from step 4 onwards does not hold the version back either, so
  // once 19 is stored the next run does not send that statement again.
  if (!run.may_store_version) return upgrade;
  const std::int32_t target = kArbitrageDatabase.target_version;
  // StoreStatement supplies the text for the report, here "update verInfo set ver=19 where
  // idx=0;", and StoreVersion supplies the result that decides whether it is reported. A refusal
  // leaves version_stored false and is added as the last entry of refused.
  upgrade.version_stored =
      TookEffect(StoreVersion(database, table, target),
                 StoreStatement(table, target), kExeSqlFullStop, console,
                 &upgrade);
  return upgrade;
}

ArbitrageUpgrade UpgradeArbitrageDatabase(orvexdb::Database& database,
                                          Console& console) {
  // StartingPoint is evaluated before the resume function's body begins, so the version is read
  // before any statement that changes the database is sent.
  return ResumeArbitrageUpgrade(database, StartingPoint(database), console);
}

}  // namespace dbupgrade
