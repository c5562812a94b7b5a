// The built program beside other programs that hold the client's database
// files: a client still running, an installer that starts the upgrade
// twice.  Whatever they do, the files end up as an undisturbed run leaves
// them, or exactly as they were.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/recorded_sleep.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using std::chrono::milliseconds;
using testing::ProgramResult;
using testing::TemporaryDirectory;

struct ClientState {
  std::string main_database;
  std::string arbitrage_database;

  bool operator==(const ClientState&) const = default;
};

void PrintTo(const ClientState& state, std::ostream* out) {
  *out << state.main_database << state.arbitrage_database;
}

ClientState StateOf(const TemporaryDirectory& client) {
  return {testing::DumpDatabase(client.File("orvexdb.dat")),
          testing::DumpDatabase(client.File("NewArbitrage.dat"))};
}

testing::ProgramRun Upgrade(const TemporaryDirectory& client,
                            const std::vector<std::string>& arguments = {}) {
  return testing::DbUpgradeRun(DBUPGRADE_PROGRAM, client.path(), arguments);
}

// The program with the component's wait for a held file made short, for
// tests of a file held past it: the wait's real length is tested apart,
// without waiting it out (TheRunWaitsTwentySecondsForAHeldMainDatabase).
testing::ProgramRun UpgradeWaiting(const TemporaryDirectory& client,
                                   milliseconds wait,
                                   const std::vector<std::string>& arguments =
                                       {}) {
  static const testing::DbUpgradeWithTestComponent program(
      DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT);
  return program.Run(client.path(), arguments,
                     {{"ORVEXDB_OPEN_WAIT_MILLISECONDS",
                       std::to_string(wait.count())}});
}

class BusyDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, client.path());
  }

  // What a run with the same arguments prints and does to a sample client
  // that nobody else holds: the program's own driver and steps, run in this
  // process.
  static std::pair<std::string, ClientState> Undisturbed(
      const std::vector<std::string>& arguments = {}) {
    TemporaryDirectory reference;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, reference.path());
    const testing::InProcessRun run =
        testing::RunUpgradeIn(reference.path(), arguments);
    return {run.output, StateOf(reference)};
  }

  testing::LockHolder Hold(const char* mode, milliseconds hold_for) {
    return testing::LockHolder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                               mode, hold_for);
  }

  TemporaryDirectory client;
};

// A hold that ends within the wait only delays the run.
TEST_F(BusyDatabaseTest, ShortHoldOnlyDelaysTheRun) {
  struct Case {
    const char* mode;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {Case{"read", {"134"}}, Case{"write", {}}}) {
    SCOPED_TRACE(c.mode);
    TemporaryDirectory fresh;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, fresh.path());
    testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, fresh.File("orvexdb.dat"),
                               c.mode, milliseconds(300));

    const auto start = std::chrono::steady_clock::now();
    const ProgramResult held = testing::RunProgram(
        UpgradeWaiting(fresh, milliseconds(8000), c.arguments));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200))
        << "the run did not wait for the holder";
    EXPECT_EQ(holder.Wait().exit_status, 0);

    const auto [expected_output, expected_state] = Undisturbed(c.arguments);
    EXPECT_EQ(held.exit_status, 0);
    EXPECT_EQ(held.output, expected_output);
    EXPECT_EQ(StateOf(fresh), expected_state);
  }
}

// Held past the wait, the main database is not touched at all, and the run
// says that it could not store the version; a later run then upgrades it
// completely.
TEST_F(BusyDatabaseTest, HoldPastTheWaitLeavesTheFileAsItWas) {
  const std::string before = testing::ReadFileBytes(client.File("orvexdb.dat"));
  testing::LockHolder holder = Hold("write", milliseconds(60000));

  const ProgramResult held =
      testing::RunProgram(UpgradeWaiting(client, milliseconds(300)));
  EXPECT_EQ(holder.Release().exit_status, 0);

  EXPECT_EQ(held.exit_status, 0);
  EXPECT_EQ(held.output.substr(0, testing::kOpeningMessage.size()),
            testing::kOpeningMessage)
      << "no version line: the version could not be read";
  EXPECT_NE(held.output.find(testing::kVersionNotSaved + testing::kFinished),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), before);

  const ProgramResult later = testing::RunProgram(Upgrade(client));
  EXPECT_EQ(later.exit_status, 0);
  EXPECT_EQ(StateOf(client).main_database, Undisturbed().second.main_database);
}

// The wait's real length, read off the sleeps SQLite asks for: the run's
// look at a main database that another program holds waits as long as the
// component's two opens would, ten seconds each, and a file not looked at
// is not handed to the component: the run goes on as for a file it cannot
// open.
TEST_F(BusyDatabaseTest, TheRunWaitsTwentySecondsForAHeldMainDatabase) {
  const std::string before = testing::ReadFileBytes(client.File("orvexdb.dat"));
  const testing::RecordedSleep sleep;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(client.File("orvexdb.dat").c_str(), &holder),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);

  const testing::InProcessRun run = testing::RunUpgradeIn(client.path());
  sqlite3_close(holder);

  EXPECT_EQ(sleep.total(), std::chrono::seconds(20));
  EXPECT_EQ(run.opened, std::vector<std::string>{"NewArbitrage.dat"});
  EXPECT_NE(run.output.find(testing::kVersionNotSaved + testing::kFinished),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(client.File("orvexdb.dat")), before);
}

// A program that takes and drops a write lock every 50 ms while the upgrade
// runs gets in only before or after it.
TEST_F(BusyDatabaseTest, RepeatedShortHoldsChangeNothing) {
  testing::LockHolder holder(DBUPGRADE_HOLD_LOCK, client.File("orvexdb.dat"),
                             "write", milliseconds(20), milliseconds(50),
                             milliseconds(3000));

  const ProgramResult run = testing::RunProgram(Upgrade(client));
  const ProgramResult hammer = holder.Wait();

  const auto [expected_output, expected_state] = Undisturbed();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, expected_output);
  EXPECT_EQ(StateOf(client), expected_state);
  EXPECT_EQ(hammer.exit_status, 0);
  EXPECT_GT(std::stoi(hammer.output), 0) << "the other program never got in";
}

// Two runs started together: one upgrades, the other waits for it and then
// finds the database at the target version.
TEST_F(BusyDatabaseTest, TwoRunsStartedTogetherUpgradeOnce) {
  testing::RunningProgram first(Upgrade(client));
  testing::RunningProgram second(Upgrade(client));
  const ProgramResult results[] = {first.Wait(), second.Wait()};

  const auto [single_output, single_state] = Undisturbed();
  EXPECT_EQ(StateOf(client), single_state);
  const std::string already_upgraded =
      "dbversion: " + testing::MainTarget() + ", product version: 6.3.12" +
      testing::kOpeningMessage +
      testing::kFinished;
  const bool first_went_first = results[0].output == single_output;
  EXPECT_EQ(results[first_went_first ? 0 : 1].output, single_output);
  EXPECT_EQ(results[first_went_first ? 1 : 0].output, already_upgraded);
  for (const ProgramResult& result : results) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");
  }
}

// A run killed part-way (the user closes the console window) leaves its
// journal: hot when killed in the middle of a statement, emptied when
// killed between statements.  The next run rolls back what was unfinished,
// removes the journal and completes the upgrade.
TEST_F(BusyDatabaseTest, RunAfterAKilledRunCompletesAndCleansUp) {
  for (const milliseconds after_first_write : {milliseconds(0),
                                               milliseconds(1000)}) {
    SCOPED_TRACE(after_first_write.count());
    TemporaryDirectory fresh;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, fresh.path());
    const std::string journal = fresh.File("orvexdb.dat-journal");
    {
      testing::RunningProgram killed(Upgrade(fresh));
      const auto give_up =
          std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!testing::FileExists(journal) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      std::this_thread::sleep_for(after_first_write);
    }  // killed here, with the main database open
    ASSERT_TRUE(testing::FileExists(journal));

    const ProgramResult next = testing::RunProgram(Upgrade(fresh));

    EXPECT_EQ(next.exit_status, 0);
    EXPECT_EQ(testing::ListFolder(fresh.path()),
              (std::vector<std::string>{"NewArbitrage.dat", "orvexdb.dat"}));
    EXPECT_EQ(testing::QueryDatabase(fresh.File("orvexdb.dat"),
                                     "PRAGMA integrity_check"),
              (testing::Rows{{"ok"}}));
    EXPECT_EQ(testing::QueryDatabase(fresh.File("orvexdb.dat"),
                                     "select dbversion from verinfo"),
              (testing::Rows{{testing::MainTarget()}}));
  }
}

}  // namespace
}  // namespace dbupgrade
