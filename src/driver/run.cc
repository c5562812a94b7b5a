#include "driver/run.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "driver/folder_look.h"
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
    "A database found damaged is left as it is, not upgraded: one line on\n"
    "standard error names it and dbupgrade-check --salvage.\n"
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

// What was found, as one line can show it: SQLite's words carry bytes of
// the file (a table's name), which must neither end the line nor command
// the terminal, so every byte but printable ASCII shows as \xNN; and a
// long one is cut, since the check tells the rest.
std::string Shown(std::string_view found) {
  constexpr std::size_t kLongest = 160;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : found.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  if (found.size() > kLongest) shown += "...";
  return shown;
}

std::string LeftAloneLine(const char* file, const FoundDamage& damage) {
  const std::string what =
      damage.foreign_journal
          ? std::string(
                " has a journal beside it from another state of the "
                "file, which would damage it (") +
                Shown(damage.first_problem) +
                "); both were left as they are, not upgraded: run "
                "dbupgrade-check in this folder, which says how to move the "
                "journal aside (dbupgrade-check --salvage rebuilds the file "
                "without it)"
          : " is damaged (" + Shown(damage.first_problem) +
                "); it was left as it is, not upgraded: run dbupgrade-check "
                "--salvage in this folder";
  return std::string("dbupgrade: ") + file + what + "\n";
}

// Stands for the component where a file is held past the look's wait:
// every call is refused, as a database whose open failed refuses it, so
// that the phase goes as for a file that cannot be opened and the file is
// never handed over unlooked at.
class HeldFile final : public orvexdb::Database {
 public:
  int Open(const char*, int, int) override { return kRefused; }
  int ReservedSlot1() override { return kRefused; }
  int ReservedSlot2() override { return kRefused; }
  int Execute(const char*) override { return kRefused; }
  int Query(const char*, orvexdb::RecordSet** out) override {
    *out = nullptr;
    return kRefused;
  }
  int ReservedSlot3() override { return kRefused; }
  int ReservedSlot4() override { return kRefused; }
  int ReservedSlot5() override { return kRefused; }
  int ReservedSlot6() override { return kRefused; }
  void Close() override {}

 private:
  // Any answer but kOk is a failure to the upgrade.
  static constexpr int kRefused = 1;
};

// What the look says of a file: nothing keeps it from the component, it is
// damaged (left out, with one line on the error stream, the program's own
// voice), or another program keeps writing it.
enum class Handed : std::uint8_t { kOver, kLeftAlone, kHeld };

// A damaged file is never handed to the component, whose writes could make
// it worse: its phase is left out, and the run goes on with the other
// database.
Handed LookAt(const char* file, int opens, FileLook& look, Console& console,
              RunOutcome* outcome) {
  const std::optional<FoundDamage> damage =
      look.DamageOf(file, opens * kHeldWaitMilliseconds);
  if (!damage.has_value()) return Handed::kOver;
  if (damage->held) return Handed::kHeld;
  console.WriteError(LeftAloneLine(file, *damage));
  outcome->left_alone.emplace_back(file);
  return Handed::kLeftAlone;
}

// A run that left a file alone ends with the closing pause, so that a
// console window that closes when the run ends still shows the line, also
// when the main phase and its own pause were left out.
void EndRun(Console& console, const RunOutcome& outcome) {
  console.Flush();
  if (!outcome.left_alone.empty()) console.Pause(kClosingPauseMilliseconds);
}

// Hands every file to the component.
class NoLook final : public FileLook {
 public:
  std::optional<FoundDamage> DamageOf(const char*, int) override {
    return std::nullopt;
  }
};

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
                      ComponentBinder& binder, Console& console,
                      FileLook& look) {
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
  // A phase left out asks the component for no database object at all: an
  // object the run neither opens nor needs.  The main phase's two opens
  // would wait for another program twice.
  HeldFile held;
  if (const Handed main = LookAt(MainDatabase().file, 2, look, console,
                                 &outcome);
      main != Handed::kLeftAlone) {
    orvexdb::Database* main_database =
        main == Handed::kHeld ? &held : (*create_database)();
    if (main_database == nullptr) {
      ReportCannotStart(console, NoDatabaseObject(MainDatabase().file));
      Report(kExitNoComponent, &outcome);
      return outcome;
    }
    RunMainPhase(*main_database, arguments, console, &outcome);
  }

  // The main database is closed before the arbitrage database is looked at
  // and opened: the two are never open together.
  if (const Handed arbitrage = LookAt(ArbitrageDatabase().file, 1, look,
                                      console, &outcome);
      arbitrage != Handed::kLeftAlone) {
    orvexdb::Database* arbitrage_database =
        arbitrage == Handed::kHeld ? &held : (*create_database)();
    if (arbitrage_database == nullptr) {
      ReportCannotStart(console, NoDatabaseObject(ArbitrageDatabase().file));
      Report(kExitNoComponent, &outcome);
      EndRun(console, outcome);
      return outcome;
    }
    RunArbitragePhase(*arbitrage_database, console, &outcome);
  }
  EndRun(console, outcome);
  return outcome;
}

RunOutcome RunUpgrade(const std::vector<std::string>& arguments,
                      ComponentBinder& binder, Console& console) {
  NoLook no_look;
  return RunUpgrade(arguments, binder, console, no_look);
}

int Main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  LibraryComponentBinder binder;
  SystemConsole console;
  // The database files lie in the working directory.
  FolderLook look(".");
  return RunUpgrade(arguments, binder, console, look).exit_status;
}

}  // namespace dbupgrade
