#include "maindb/version.h"

#include "common/format.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade {
namespace {

constexpr char kVersionLine[] = "dbversion: %d, product version: %s";

}  // namespace

std::int32_t ReadMainDatabaseVersion(orvexdb::Database& database,
                                     Console& console) {
  orvexdb::RecordSet* rows = nullptr;
  // Only the record set decides: a failed query that still hands one out is
  // read like any other.
  database.Query(MainDatabase().version.query, &rows);
  if (rows == nullptr) return kAssumedMainVersion;
  if (rows->IsEof()) {
    rows->Release();
    return kAssumedMainVersion;
  }
  const std::int32_t version = rows->GetInt(0);
  const char* product_version = rows->GetString(1);
  console.Write(FormatWithText(FormatWithNumber(kVersionLine, version),
                               product_version != nullptr ? product_version
                                                          : ""));
  rows->Release();
  return version;
}

}  // namespace dbupgrade
