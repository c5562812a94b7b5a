#include "maindb/version.h"

#include "common/format.h"
#include "common/version_table.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade {
namespace {

constexpr char kVersionLine[] = "dbversion: %d, product version: %s";

}  // namespace

std::int32_t ReadMainDatabaseVersion(orvexdb::Database& database,
                                     Console& console) {
  // Only the record set decides: a failed query that still hands one out is
  // read like any other (the description says so).
  const VersionRead read = ReadVersion(database, MainDatabase().version);
  if (!read.version.has_value()) return kAssumedMainVersion;
  console.Write(FormatWithText(FormatWithNumber(kVersionLine, *read.version),
                               read.product.value_or("")));
  return *read.version;
}

}  // namespace dbupgrade
