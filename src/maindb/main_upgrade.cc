/*
 * Turns a starting version into a place in the main catalogue, runs the entries from there on and
 * records the target version in the database. UpgradeMainDatabase does the lookup and the console
 * frame and hands the middle to ResumeMainUpgrade, so that a resumed run stores the version by the
 * same rule. Refused statements do not hold the version back, but a stop does.
 */
#include "maindb/main_upgrade.h"

#include <string>

#include "common/catalogue.h"
#include "common/format.h"
#include "common/gbk.h"
#include "common/version_table.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade {
namespace {

constexpr const char* kOpeningMessage = u8"软件正在操作,请勿关闭!\n"_gbk;
constexpr char kStoreVersionFailed[] = "Save db version fail.";
constexpr char kFinished[] = "Execute Finished!";

bool StoreTargetVersion(orvexdb::Database& database) {
  const DatabaseDescription& main = MainDatabase();
  return StoreVersion(database, main.version, main.target_version) ==
         orvexdb::kOk;
}

}  // namespace

MainUpgrade ResumeMainUpgrade(orvexdb::Database& database,
                              const ResumePoint& from, Console& console) {
  const CatalogueRun run = RunCatalogueFrom(
      MainDatabase().catalogue, from.first_entry, database, console);
  MainUpgrade upgrade;
  upgrade.stopped_at_step = run.stopped_at_step;
  upgrade.refused = run.refused;
  // After a stop the database still holds a transaction that will be
  // thrown away; the version stays, so that the next run repeats the steps.
  upgrade.version_stored =
      !run.stopped_at_step.has_value() && StoreTargetVersion(database);
  // Also written after a stop, where the && above skips the store without trying it.
  if (!upgrade.version_stored) console.Write(kStoreVersionFailed);
  return upgrade;
}

MainUpgrade UpgradeMainDatabase(orvexdb::Database& database,
                                std::int32_t starting_version,
                                Console& console) {
  console.Write(kOpeningMessage);
  const MainUpgrade upgrade = ResumeMainUpgrade(
      database,
      {.first_entry = FirstEntryFor(MainDatabase().catalogue, starting_version)},
      console);
  console.Write(kFinished);
  // Flushed first, so that the text is out before the pause holds the program.
  console.Flush();
  console.Pause(kClosingPauseMilliseconds);
  return upgrade;
}

}  // namespace dbupgrade
