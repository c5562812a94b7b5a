#ifndef DBUPGRADE_ARBDB_ARBITRAGE_UPGRADE_H_
#define DBUPGRADE_ARBDB_ARBITRAGE_UPGRADE_H_

#include <cstdint>
#include <span>
#include <vector>

#include "common/catalogue.h"
#include "common/console.h"
#include "common/database_description.h"
#include "orvexdb/orvexdb.h"

namespace dbupgrade {

// NewArbitrage.dat: its file, version table, catalogue (in the order its
// statements are sent) and target version (one past the last step).
const DatabaseDescription& ArbitrageDatabase();

using ArbitrageUpgrade = DatabaseUpgrade;

// Brings the open arbitrage database to its target version: reads the
// version from verInfo (creating the table when it cannot be read), runs
// every step numbered at least that version, reporting each refused
// statement, and stores the target version unless a statement on the
// position table failed.
ArbitrageUpgrade UpgradeArbitrageDatabase(orvexdb::Database& database,
                                          Console& console);

// The same from the given point on, without reading the version: the rest
// of a run that was stopped before one of its statements.
ArbitrageUpgrade ResumeArbitrageUpgrade(orvexdb::Database& database,
                                        const ResumePoint& from,
                                        Console& console);

}  // namespace dbupgrade

#endif  // DBUPGRADE_ARBDB_ARBITRAGE_UPGRADE_H_
