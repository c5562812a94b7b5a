/*
 * Fills both databases of a sample client with enough rows for page-level damage. The folder is
 * made first, then upgraded if asked, and only then do the bulk scripts run, so the upgrade never
 * sees these rows. Any folder it returns normally from has both scripts' rows in it.
 */
#include "testing/damaged_client.h"

#include <stdexcept>

#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {
namespace {

// Columns are named, so the script does not depend on how many others the tables have. Margin row
// 1 refers to IO000004 and row 20000 wraps round to IO000001, so each margin names an instrument
// inserted above it.
constexpr char kMainRows[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)
INSERT INTO INSTRUMENT(InstrumentID, ExchangeID, InstrumentName, ProductID,
                       VolumeMultiple, PriceTick, ExpireDate)
SELECT 'IO' || printf('%06d', i), 'CFFEX',
  '沪深300股指期权' || printf('%06d', i), 'IO', 100, 0.2,
  '2027' || printf('%04d', i % 1231) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO INSTRUMENTMARGIN(InstrumentID, InvestorID, HedgeFlag,
  LongMarginRatioByMoney, LongMarginRatioByVolume, ShortMarginRatioByMoney,
  ShortMarginRatioByVolume)
SELECT 'IO' || printf('%06d', i * 3 % 60000 + 1),
  '0088' || printf('%08d', i), 1, 0.12, 0.0, 0.12 + i % 7 * 0.01, 0.0 FROM n;
CREATE INDEX margin_by_instrument ON INSTRUMENTMARGIN(InstrumentID);
)sql";
// Integer division pairs the legs: rows 2 and 3 both get arid 101, as legs 1 and 2. The orders
// start at 101 as well.
constexpr char kArbitrageRows[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)
INSERT INTO arorder(arid, instrument1, instrument2, direction, vol, price,
                    status, date)
SELECT 100 + i, printf('cu%04d', 2700 + i % 12), printf('cu%04d', 2701 + i % 12),
  i % 2, i % 9 + 1, -120.0 + i % 50, i % 3, 20260000 + i % 1231 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO ArLegOrder(arid, nLeg, instrument, direction, price, vol, status)
SELECT 100 + i / 2, i % 2 + 1, printf('cu%04d', 2700 + i % 12), i % 2,
  68500.0 + i % 300, i % 9 + 1, i % 3 FROM n;
CREATE INDEX legs_by_order ON ArLegOrder(arid);
)sql";

}  // namespace

void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder, bool upgraded) {
  CreateSampleClient(script_folder, client_folder);
  // The upgrade runs only when asked for, and a non-zero exit stops here, before rows go into a
  // half-upgraded folder.
  if (upgraded && RunUpgradeIn(client_folder).outcome.exit_status != 0) {
    throw std::runtime_error("the upgrade of the sample did not end");
  }
  ExecuteOnDatabase(client_folder + "/orvexdb.dat", kMainRows);
  ExecuteOnDatabase(client_folder + "/NewArbitrage.dat", kArbitrageRows);
}

}  // namespace dbupgrade::testing
