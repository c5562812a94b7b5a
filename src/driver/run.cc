#include "driver/run.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "driver/starting_version.h"
#include "maindb/main_catalogue.h"
#include "maindb/version.h"
#include "platform/platform.h"
#include "platform/status.h"

namespace dbupgrade {
namespace {

constexpr char kUsage[] =
    "usage: dbupgrade [STARTING_VERSION]\n"
    "Upgrades the trading client's databases orvexdb.dat and NewArbitrage.dat\n"
    "in the working directory to the schema this release expects: from the\n"
    "stored version, or from STARTING_VERSION when it is the one argument.\n"
    "Every statement a database refuses is printed, and the run goes on.\n"
    "       dbupgrade --help | -h | /?   this text; no file is opened\n"
    "       dbupgrade --version          the version; no file is opened\n"
    "Exit status: 0 the run reached its end, 1 the database component could\n"
    "not be used, 2 the main database refused to end a transaction.\n";

// What a person asks for, never the client, which passes a starting
// version or nothing: these single arguments are answered without binding
// the component or opening a file, since a run that takes them for a
// starting version (0) would repeat every step.
std::optional<std::string> AnswerToAPerson(
    const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& argument = arguments[0];
  if (argument == "--help" || argument == "-h" || argument == "/?") {
    return kUsage;
  }
  if (argument == "--version") {
    return std::string("dbupgrade ") + DBUPGRADE_VERSION + "\n";
  }
  return std::nullopt;
}

void ReportCannotStart(Console& console, const std::string& reason) {
  console.WriteError("dbupgrade: " + reason + "\n");
}

void OpenMainDatabase(orvexdb::Database& database) {
  const char* file = MainDatabase().file;
  if (database.Open(file, orvexdb::kModeDefault, orvexdb::kOpenReadWrite) ==
      orvexdb::kOk) {
    return;
  }
  // The main phase goes on whether or not this succeeds: a database that
  // stays closed reports every statement as failed.
  database.Open(file, orvexdb::kModeDefault,
                orvexdb::kOpenReadWrite | orvexdb::kOpenCreate);
}

std::int32_t StartingVersion(const std::vector<std::string>& arguments,
                             orvexdb::Database& database, Console& console) {
  if (arguments.size() == 1) return ParseStartingVersion(arguments[0]);
  return ReadMainDatabaseVersion(database, console);
}

// A stop of the main phase is reported on the error stream, the one place
// where the program speaks for itself.
void RunMainPhase(orvexdb::Database& database,
                  const std::vector<std::string>& arguments, Console& console,
                  RunOutcome* outcome) {
  OpenMainDatabase(database);
  const std::int32_t starting_version =
      StartingVersion(arguments, database, console);
  outcome->main = UpgradeMainDatabase(database, starting_version, console);
  // Closing throws away the transaction that could not be ended.
  database.Close();
  if (!outcome->main.stopped_at_step.has_value()) return;
  console.WriteError(
      std::string("dbupgrade: ") + MainDatabase().file +
      " refused to end the transaction of step " +
      std::to_string(*outcome->main.stopped_at_step) +
      "; the upgrade stopped there and the stored version was left as it "
      "was, so the next run repeats the steps\n");
  outcome->exit_status = kExitMainPhaseStopped;
}

// The arbitrage database is upgraded only when it is there: it is never
// created, and a file that cannot be opened is left alone without a word.
void RunArbitragePhase(orvexdb::Database& database, Console& console,
                       RunOutcome* outcome) {
  if (database.Open(ArbitrageDatabase().file, orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
    outcome->arbitrage = UpgradeArbitrageDatabase(database, console);
  }
  database.Close();
}

// The exit status tells the worst that happened.
void Report(int exit_status, RunOutcome* outcome) {
  outcome->exit_status = std::max(outcome->exit_status, exit_status);
}

std::string NoDatabaseObject(const char* file) {
  return std::string(orvexdb::kFactoryName) + " of " + kComponentLibrary +
         " returned no database object for " + file;
}

}  // namespace

Result<DatabaseFactory> LibraryComponentBinder::Bind() {
  const Result<platform::Library*> library =
      platform::LoadLibraryBesideProgram(kComponentLibrary);
  if (!library.ok()) {
    return Status::Failure(std::string("cannot load the database component ") +
                           kComponentLibrary + ": " + library.why());
  }
  const Result<platform::ExportedFunction> factory =
      platform::FindExport(*library, orvexdb::kFactoryName);
  if (!factory.ok()) {
    return Status::Failure(std::string("the database component ") +
                           kComponentLibrary + " has no " +
                           orvexdb::kFactoryName + ": " + factory.why());
  }
  return DatabaseFactory(reinterpret_cast<orvexdb::FactoryFunction>(*factory));
}

RunOutcome RunUpgrade(const std::vector<std::string>& arguments,
                      ComponentBinder& binder, Console& console) {
  RunOutcome outcome;
  if (const std::optional<std::string> answer = AnswerToAPerson(arguments)) {
    console.Write(*answer);
    console.Flush();
    return outcome;
  }
  const Result<DatabaseFactory> create_database = binder.Bind();
  if (!create_database.ok()) {
    ReportCannotStart(console, create_database.why());
    Report(kExitNoComponent, &outcome);
    return outcome;
  }
  orvexdb::Database* main_database = (*create_database)();
  if (main_database == nullptr) {
    ReportCannotStart(console, NoDatabaseObject(MainDatabase().file));
    Report(kExitNoComponent, &outcome);
    return outcome;
  }
  RunMainPhase(*main_database, arguments, console, &outcome);

  // The main database is closed before the arbitrage database is opened:
  // the two are never open together.
  orvexdb::Database* arbitrage_database = (*create_database)();
  if (arbitrage_database == nullptr) {
    ReportCannotStart(console, NoDatabaseObject(ArbitrageDatabase().file));
    Report(kExitNoComponent, &outcome);
    return outcome;
  }
  RunArbitragePhase(*arbitrage_database, console, &outcome);
  console.Flush();
  return outcome;
}

int Main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  LibraryComponentBinder binder;
  SystemConsole console;
  return RunUpgrade(arguments, binder, console).exit_status;
}

}  // namespace dbupgrade
