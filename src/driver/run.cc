#include "driver/run.h"

#include <cstdint>

#include "arbdb/arbitrage_upgrade.h"
#include "driver/starting_version.h"
#include "maindb/main_upgrade.h"
#include "maindb/version.h"
#include "platform/platform.h"

namespace dbupgrade {
namespace {

void ReportCannotStart(Console& console, const std::string& reason) {
  console.WriteError("dbupgrade: " + reason + "\n");
}

void OpenMainDatabase(orvexdb::Database& database) {
  if (database.Open(kMainDatabaseFile, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
    return;
  }
  // The main phase goes on whether or not this succeeds: a database that
  // stays closed reports every statement as failed.
  database.Open(kMainDatabaseFile, orvexdb::kModeDefault,
                orvexdb::kOpenReadWrite | orvexdb::kOpenCreate);
}

std::int32_t StartingVersion(const std::vector<std::string>& arguments,
                             orvexdb::Database& database, Console& console) {
  if (arguments.size() == 1) return ParseStartingVersion(arguments[0]);
  return ReadMainDatabaseVersion(database, console);
}

// True when the main phase reached its end; a stop is reported on the error
// stream, the one place where the program speaks for itself.
bool RunMainPhase(orvexdb::Database& database,
                  const std::vector<std::string>& arguments,
                  Console& console) {
  OpenMainDatabase(database);
  const std::int32_t starting_version =
      StartingVersion(arguments, database, console);
  const MainUpgrade upgrade =
      UpgradeMainDatabase(database, starting_version, console);
  // Closing throws away the transaction that could not be ended.
  database.Close();
  if (!upgrade.stopped_at_step.has_value()) return true;
  console.WriteError(
      std::string("dbupgrade: ") + kMainDatabaseFile +
      " refused to end the transaction of step " +
      std::to_string(*upgrade.stopped_at_step) +
      "; the upgrade stopped there and the stored version was left as it "
      "was, so the next run repeats the steps\n");
  return false;
}

// The arbitrage database is upgraded only when it is there: it is never
// created, and a file that cannot be opened is left alone without a word.
void RunArbitragePhase(orvexdb::Database& database, Console& console) {
  if (database.Open(kArbitrageDatabaseFile, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
    UpgradeArbitrageDatabase(database, console);
  }
  database.Close();
}

std::string NoDatabaseObject(const char* file) {
  return std::string(orvexdb::kFactoryName) + " of " + kComponentLibrary +
         " returned no database object for " + file;
}

}  // namespace

DatabaseFactory LibraryComponentBinder::Bind(std::string* failure) {
  std::string reason;
  platform::Library* library =
      platform::LoadLibraryBesideProgram(kComponentLibrary, &reason);
  if (library == nullptr) {
    *failure = std::string("cannot load the database component ") +
               kComponentLibrary + ": " + reason;
    return nullptr;
  }
  platform::ExportedFunction factory =
      platform::FindExport(library, orvexdb::kFactoryName, &reason);
  if (factory == nullptr) {
    *failure = std::string("the database component ") + kComponentLibrary +
               " has no " + orvexdb::kFactoryName + ": " + reason;
    return nullptr;
  }
  return reinterpret_cast<orvexdb::FactoryFunction>(factory);
}

int RunUpgrade(const std::vector<std::string>& arguments,
               ComponentBinder& binder, Console& console) {
  std::string failure;
  DatabaseFactory create_database = binder.Bind(&failure);
  if (!create_database) {
    ReportCannotStart(console, failure);
    return kExitNoComponent;
  }
  orvexdb::Database* main_database = create_database();
  if (main_database == nullptr) {
    ReportCannotStart(console, NoDatabaseObject(kMainDatabaseFile));
    return kExitNoComponent;
  }
  const bool main_phase_finished =
      RunMainPhase(*main_database, arguments, console);

  // The main database is closed before the arbitrage database is opened:
  // the two are never open together.
  orvexdb::Database* arbitrage_database = create_database();
  if (arbitrage_database == nullptr) {
    ReportCannotStart(console, NoDatabaseObject(kArbitrageDatabaseFile));
    return kExitNoComponent;
  }
  RunArbitragePhase(*arbitrage_database, console);
  console.Flush();
  return main_phase_finished ? kExitFinished : kExitMainPhaseStopped;
}

int Main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  LibraryComponentBinder binder;
  SystemConsole console;
  return RunUpgrade(arguments, binder, console);
}

}  // namespace dbupgrade
