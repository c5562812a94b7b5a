/*
 * Turns the texts of a VersionTable into calls on the database; result codes go back to the caller
 * unjudged.
 */
#include "common/version_table.h"

#include "common/format.h"

namespace dbupgrade {

VersionRead ReadVersion(orvexdb::Database& database, const VersionTable& table) {
  VersionRead read;
  orvexdb::RecordSet* rows = nullptr;
  read.result = database.Query(table.query, &rows);
  if (rows == nullptr) return read;
  // A failed query's row may be read too, so a VersionRead can hold a version beside a failure
  // code.
  if ((read.QueryTookEffect() || table.reads_failed_query) && !rows->IsEof()) {
    read.version = rows->GetInt(0);
    if (table.product_column) {
      const char* product = rows->GetString(1);
      // A null product becomes empty text; an unset product means that no row was read or the
      // table has no such column.
      read.product = product != nullptr ? product : "";
    }
  }
  rows->Release();
  return read;
}

std::string StoreStatement(const VersionTable& table, std::int32_t version) {
  return FormatWithNumber(table.store, version);
}

int StoreVersion(orvexdb::Database& database, const VersionTable& table,
                 std::int32_t version) {
  return database.Execute(StoreStatement(table, version).c_str());
}

int CreateVersionTable(orvexdb::Database& database, const VersionTable& table) {
  return database.Execute(table.create);
}

int InsertVersionRow(orvexdb::Database& database, const VersionTable& table) {
  return database.Execute(table.first_row);
}

}  // namespace dbupgrade
