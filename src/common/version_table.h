// Where each database keeps its schema version, and the one place that
// reads it, stores it and makes its table: the upgrade, dbupgrade-check and
// its repair all go through here.
#ifndef DBUPGRADE_COMMON_VERSION_TABLE_H_
#define DBUPGRADE_COMMON_VERSION_TABLE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "orvexdb/orvexdb.h"

namespace dbupgrade {

struct VersionTable {
  const char* table;
  // The stored version is column 0 of the first row this query returns;
  // with product_column, column 1 is the product version.
  const char* query;
  bool product_column;
  // Whether a record set that a failed query hands out all the same is read
  // (the main database's upgrade reads it; the arbitrage database's
  // releases it unread).
  bool reads_failed_query;
  // Where a run starts when the query gives no row.
  std::int32_t when_unreadable;
  // Stores a version; "%d" takes it.
  const char* store;
  // The statements that make the table when the query fails, the table
  // first, then its one row; null where nothing in this system makes it.
  const char* create;
  const char* first_row;
  // How dbupgrade-check's repair gives back a version table that is gone,
  // has no row or holds no number, so that a run can begin where the
  // file's schema stands and store its version: the table as the client's
  // releases make it, and its row with a version ("%d" takes it).
  const char* remake;
  const char* row_with_version;
};

// What the version query gave: its result code, and the first row of the
// record set it handed out, if any and if the table's rule reads it.
struct VersionRead {
  int result = orvexdb::kOk;
  std::optional<std::int32_t> version;
  std::optional<std::string> product;

  bool QueryTookEffect() const { return result == orvexdb::kOk; }
};

// Reads the version as the upgrade reads it.  The record set is released
// before this returns.
VersionRead ReadVersion(orvexdb::Database& database, const VersionTable& table);

// The statement that stores a version.
std::string StoreStatement(const VersionTable& table, std::int32_t version);

// Each sends one statement and gives the component's result code; callers
// report a refusal their own way.
int StoreVersion(orvexdb::Database& database, const VersionTable& table,
                 std::int32_t version);
int CreateVersionTable(orvexdb::Database& database, const VersionTable& table);
int InsertVersionRow(orvexdb::Database& database, const VersionTable& table);

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_VERSION_TABLE_H_
