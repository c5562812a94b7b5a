/*
 * Keeps the fixed table of a client's databases and derives, row by row, what the check expects
 * each to hold.
 */
#include "check/inspect/databases.h"

#include <utility>

#include "arbdb/arbitrage_upgrade.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

const DatabaseUpgrade* MainUpgraded(const RunOutcome& run) { return &run.main; }

const DatabaseUpgrade* ArbitrageUpgraded(const RunOutcome& run) {
  return run.arbitrage.has_value() ? &*run.arbitrage : nullptr;
}

// The order counts: reports are looked up by a row's place, so moving a row moves its report too.
constexpr FolderDatabase kDatabases[] = {
    {&MainDatabase, true, true, &MainUpgraded, "main database"},
    {&ArbitrageDatabase, false, false, &ArbitrageUpgraded,
     "arbitrage database"},
};

}  // namespace

std::span<const FolderDatabase> FolderDatabases() { return kDatabases; }

std::size_t IndexOf(const DatabaseDescription& description) {
  const std::span<const FolderDatabase> rows = FolderDatabases();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Descriptions are compared by address, so a copy of one is not found and gives the row count,
    // 2, which is no valid index.
    if (&rows[i].description() == &description) return i;
  }
  return rows.size();
}

Result<Expectations> DeriveExpectations() {
  Expectations known;
  for (const FolderDatabase& row : FolderDatabases()) {
    const DatabaseDescription& description = row.description();
    Result<ExpectedState> expected = DeriveExpectedState(description);
    // One unreadable catalogue fails the whole derivation; no partial list is returned.
    if (!expected.ok()) return expected.status();
    known.push_back({&row, &description, std::move(expected).value()});
  }
  return known;
}

}  // namespace dbupgrade::check
