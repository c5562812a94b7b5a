#include "testing/damaged_client.h"

#include <stdexcept>

#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {
namespace {

constexpr char kClientsRows[] = R"sql(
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

}  // namespace

void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder, bool upgraded) {
  CreateSampleClient(script_folder, client_folder);
  if (upgraded && RunUpgradeIn(client_folder).outcome.exit_status != 0) {
    throw std::runtime_error("the upgrade of the sample did not end");
  }
  ExecuteOnDatabase(client_folder + "/orvexdb.dat", kClientsRows);
}

}  // namespace dbupgrade::testing
