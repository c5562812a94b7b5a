#include "maindb/main_upgrade.h"

#include <string>

#include "common/format.h"
#include "common/gbk.h"
#include "common/statement.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade {
namespace {

constexpr const char* kOpeningMessage = u8"软件正在操作,请勿关闭!\n"_gbk;
constexpr char kStoreVersion[] = "update verinfo set dbversion=%d;";
constexpr char kStoreVersionFailed[] = "Save db version fail.";
constexpr char kFinished[] = "Execute Finished!";

void RunEntry(const MainCatalogueEntry& entry, orvexdb::Database& database,
              Console& console) {
  if (entry.operation != nullptr) {
    entry.operation(database);
    return;
  }
  ExecuteReportingFailure(database, entry.statement,
                          FailureFormat(entry.message), console);
}

void StoreTargetVersion(orvexdb::Database& database, Console& console) {
  const std::string statement =
      FormatWithNumber(kStoreVersion, kMainTargetVersion);
  if (database.Execute(statement.c_str()) != orvexdb::kOk) {
    console.Write(kStoreVersionFailed);
  }
}

}  // namespace

int UpgradeMainDatabase(orvexdb::Database& database,
                        std::int32_t starting_version, Console& console) {
  console.Write(kOpeningMessage);
  for (const MainCatalogueEntry& entry : MainCatalogue()) {
    if (starting_version <= entry.step) RunEntry(entry, database, console);
  }
  StoreTargetVersion(database, console);
  console.Write(kFinished);
  console.Flush();
  console.Pause(kClosingPauseMilliseconds);
  return 1;
}

}  // namespace dbupgrade
