#include "testing/release_folder.h"

#include <stdexcept>

#include "common/catalogue.h"
#include "common/console.h"
#include "common/format.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"
#include "testing/files.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {

std::vector<std::int32_t> ReleasesWithSteps() {
  std::vector<std::int32_t> releases;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (releases.empty() || releases.back() != entry.step) {
      releases.push_back(entry.step);
    }
  }
  return releases;
}

void BuildReleaseFolder(const std::string& base_folder, std::int32_t release,
                        const std::string& release_folder) {
  CopyFolderFiles(base_folder, release_folder);
  const DatabaseDescription& main = MainDatabase();
  const std::string path = release_folder + "/" + main.file;
  orvexdb::SqliteDatabase database;
  if (database.Open(path.c_str(), orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) != orvexdb::kOk) {
    throw std::runtime_error("cannot open " + path);
  }
  // What that release's run refused stays refused: a table it altered may
  // never have been there.
  QuietConsole console;
  const CatalogueRun run = RunCatalogueFrom(
      main.catalogue.first(FirstEntryFor(main.catalogue, release)), 0,
      database, console);
  const std::string store = FormatWithNumber(main.version.store, release);
  const bool stored = !run.stopped_at_step.has_value() &&
                      database.Execute(store.c_str()) == orvexdb::kOk;
  database.Close();
  if (!stored) {
    throw std::runtime_error("release " + std::to_string(release) +
                             ": the version was not stored in " + path);
  }
}

void CreateUsersOwnClient(const std::string& script_folder,
                          const std::string& client_folder) {
  CreateSampleClient(script_folder, client_folder);
  ExecuteOnDatabase(
      client_folder + "/" + MainDatabase().file,
      // Step 112 alters it; this client never had its stop-order settings.
      "DROP TABLE LOSSPROFITCONFIG;"
      // Step 95 adds it, in the place where a test build of the client
      // had added it already.
      "ALTER TABLE INSTRUMENT ADD productclass integer default 49;"
      // The user's own columns: behind the last ones of lists 117 and 109,
      // at positions that no step gives a column of its own, and one that
      // shares its position with a column of list 101.
      "INSERT INTO listcolumns VALUES(NULL,117,'我的备注',3289650,6579300,"
      "'黑体',20,80,40,1,0,400,0);"
      "INSERT INTO listcolumns VALUES(NULL,109,'浮动盈亏比',3289650,6579300,"
      "'黑体',20,80,30,1,0,400,0);"
      "INSERT INTO listcolumns VALUES(NULL,101,'我的价差',3289650,6579300,"
      "'黑体',20,80,3,1,0,400,0);");
}

}  // namespace dbupgrade::testing
