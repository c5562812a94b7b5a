/*
 * Drives a whole upgrade run with a fake binder, recorded databases and a recorded console, so no
 * library is loaded and no database file is touched. A test sets which opens, queries and
 * statements the databases answer or refuse, calls RunUpgrade, then compares the recorded calls,
 * the output, the error stream and the exit status. The databases, and the fake look where one is
 * used, can write into one shared journal, which gives the order of events across objects. The
 * binder hands out its databases in list order, so a test must list them in the order in which the
 * run asks for them.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "arbdb/arbitrage_upgrade.h"
#include "common/format.h"
#include "maindb/main_catalogue.h"
#include "testing/expectations.h"
#include "testing/recording_console.h"
#include "testing/recording_database.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

using testing::QueryAnswer;
using testing::RecordingConsole;
using testing::RecordingDatabase;

// Both the key under which the recorded database finds its answer and part of the expected call,
// so it has to match the statement the run sends character for character.
constexpr char kVersionQuery[] = "select dbversion,productver from verinfo;";
const std::string kMainTarget = std::to_string(MainDatabase().target_version);
// Built from the catalogue's target version, so a new target needs no change here. It is the bare
// statement; tests that compare it with a recorded call put "Execute " in front.
const std::string kStoreVersion =
    "update verinfo set dbversion=" + kMainTarget + ";";
const std::string kArbitrageTarget =
    std::to_string(ArbitrageDatabase().target_version);
// Unlike kStoreVersion this carries the "Execute " prefix already, because it is compared with
// whole recorded calls.
const std::string kStoreArbitrageVersion =
    "Execute update verInfo set ver=" + kArbitrageTarget + " where idx=0;";

// Hands out the prepared stand-ins, one per factory call, then null.
class FakeBinder : public ComponentBinder {
 public:
  // Not owned: the databases must outlive the run. A null entry stands for a factory that returns
  // no object, the same answer as a call past the end of the list.
  std::vector<RecordingDatabase*> databases;
  std::string bind_failure;  // non-empty: binding fails with this reason
  // Counts the calls that got null as well. The value before the increment is the index: with one
  // database listed, call 0 gets it and call 1 gets null.
  int factory_calls = 0;

  Result<DatabaseFactory> Bind() override {
    if (!bind_failure.empty()) return Status::Failure(bind_failure);
    // The factory captures the binder itself and reads the list at each call, so the binder must
    // outlive the factory.
    return DatabaseFactory([this]() -> orvexdb::Database* {
      const auto call = static_cast<std::size_t>(factory_calls++);
      return call < databases.size() ? databases[call] : nullptr;
    });
  }
};

// Finds the files it was told damaged, and notes each look in the journal.
class FakeLook : public FileLook {
 public:
  // Keyed by the file name exactly as the run passes it. A file without an entry goes to the
  // component.
  std::map<std::string, FoundDamage> damaged;
  // Null means looks are not noted. Pointed at the journal the databases also use, it lets a test
  // compare the order of looks with opens and closes.
  std::vector<std::string>* journal = nullptr;

  std::optional<FoundDamage> DamageOf(const char* file, int) override {
    if (journal != nullptr) journal->push_back(std::string("look: ") + file);
    const auto found = damaged.find(file);
    if (found == damaged.end()) return std::nullopt;
    return found->second;
  }
};

// By default the main database stores version 92 and the arbitrage database refuses its open, so a
// plain run is the main phase and one failed open. Tests change these members before they call
// Run.
class RunUpgradeTest : public ::testing::Test {
 protected:
  RunUpgradeTest() {
    main_database.query_answers[kVersionQuery] =
        QueryAnswer{0, true, {{"92", "6.3.12"}}};
    main_database.label = "main";
    main_database.journal = &journal;
    arbitrage_database.label = "arbitrage";
    arbitrage_database.journal = &journal;
    arbitrage_database.open_results = {1};  // no NewArbitrage.dat
    binder.databases = {&main_database, &arbitrage_database};
  }

  // Uses the overload without a look, so both files go to the component and the journal holds
  // database calls alone.
  int Run(std::vector<std::string> arguments) {
    return RunUpgrade(arguments, binder, console).exit_status;
  }

  std::vector<std::string> journal;
  RecordingDatabase main_database;
  RecordingDatabase arbitrage_database;
  FakeBinder binder;
  RecordingConsole console;
};

TEST_F(RunUpgradeTest, WithoutArgumentReadsStoredVersionAndClosesLast) {
  EXPECT_EQ(Run({}), 0);

  EXPECT_EQ(console.output, "dbversion: 92, product version: 6.3.12" +
                                testing::kOpeningMessage + testing::kFinished);
  const std::vector<std::string>& calls = main_database.calls;
  // Guards the iterator arithmetic below: the first three calls and the last two need at least
  // five to lie in range without overlapping.
  ASSERT_GE(calls.size(), 5u);
  // The record set is released before the first statement of the upgrade is sent.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"Open orvexdb.dat 1 2",
                                      std::string("Query ") + kVersionQuery,
                                      "Release"}));
  // The version is stored after the steps, so a run that ends early leaves the old version and the
  // next run repeats the steps.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{std::string("Execute ") + kStoreVersion,
                                      "Close"}));
  EXPECT_TRUE(console.errors.empty());
  EXPECT_TRUE(main_database.misuse.empty());
}

TEST_F(RunUpgradeTest, SingleArgumentIsTheStartingVersion) {
  // The leading blank, the plus sign and the trailing letters must not matter: this text has to
  // give 142.
  Run({" +142xyz"});
  std::size_t from_142 = 0;
  // Counted from the catalogue rather than written as a number, so the test stays right when steps
  // are added.
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (entry.step >= 142) ++from_142;
  }
  EXPECT_EQ(main_database.Executed().size(), from_142 + 1u)
      << "steps from 142 on, then the version";
}

// A person asking for help or the version gets it, and no file is opened:
// taken for a starting version (0), the argument would repeat every step.
// Any other argument, letters-only ones among them, is a starting version
// as ever.
TEST_F(RunUpgradeTest, HelpAndVersionOpenNothing) {
  struct Case {
    const char* argument;
    const char* answer_starts;  // null: the upgrade runs
  };
  // The calls of a run from starting version 0.
  const auto calls_of = [](const std::string& argument,
                           std::string* output = nullptr) {
    // Fresh objects for each run, so that the recorded calls of two runs can be compared as a
    // whole.
    RecordingDatabase database;
    RecordingDatabase missing;
    missing.open_results = {1};
    FakeBinder binder_of_the_run;
    binder_of_the_run.databases = {&database, &missing};
    RecordingConsole console_of_the_run;
    RunUpgrade({argument}, binder_of_the_run, console_of_the_run);
    if (output != nullptr) *output = console_of_the_run.output;
    return database.calls;
  };
  const std::vector<std::string> from_zero = calls_of("0");
  // Proves that the baseline really walked the catalogue; an almost empty baseline would make the
  // comparison with it worthless.
  ASSERT_GT(from_zero.size(), MainDatabase().catalogue.size());
  // The last four are near misses: the match is exact, so another case, a trailing blank or a
  // missing question mark makes the argument a starting version of 0.
  for (const Case& c : {Case{"--help", "usage: dbupgrade [STARTING_VERSION]\n"},
                        Case{"-h", "usage: dbupgrade [STARTING_VERSION]\n"},
                        Case{"/?", "usage: dbupgrade [STARTING_VERSION]\n"},
                        Case{"--version", "dbupgrade " DBUPGRADE_VERSION "\n"},
                        Case{"help", nullptr}, Case{"--HELP", nullptr},
                        Case{"-h ", nullptr}, Case{"/h", nullptr}}) {
    SCOPED_TRACE(c.argument);
    std::string output;
    const std::vector<std::string> calls = calls_of(c.argument, &output);
    if (c.answer_starts != nullptr) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix; the usage text goes on after its first line.
      EXPECT_EQ(output.rfind(c.answer_starts, 0), 0u) << output;
      EXPECT_TRUE(calls.empty()) << "the component was used";
    } else {
      EXPECT_EQ(calls, from_zero) << "not a run from 0";
    }
  }
}

TEST_F(RunUpgradeTest, SecondOpenMayCreateTheFile) {
  // The first open is refused. The flags then go from 2, read and write, to 6, which adds the
  // create bit 4.
  main_database.open_results = {1};
  Run({});
  EXPECT_EQ(main_database.calls[0], "Open orvexdb.dat 1 2");
  EXPECT_EQ(main_database.calls[1], "Open orvexdb.dat 1 6");
  EXPECT_EQ(main_database.calls[2], std::string("Query ") + kVersionQuery);
}

TEST_F(RunUpgradeTest, DatabaseThatCannotBeOpenedIsStillWalkedAndClosed) {
  // Both opens fail, the one that may create the file included, and neither the version nor a
  // single statement gets through.
  main_database.open_results = {1, 1};
  main_database.query_answers.clear();
  main_database.refuse_every_statement = true;

  // Refused statements are printed but do not change the exit status.
  EXPECT_EQ(Run({}), 0);

  const std::string end = testing::kVersionNotSaved + testing::kFinished;
  // Only the two ends of the output are compared, since the reports between them depend on the
  // catalogue's statements.
  EXPECT_EQ(console.output.substr(0, testing::kOpeningMessage.size()),
            testing::kOpeningMessage);
  EXPECT_EQ(console.output.substr(console.output.size() - end.size()), end);
  EXPECT_EQ(main_database.calls.back(), "Close");
}

TEST_F(RunUpgradeTest, OnlyASingleArgumentReplacesTheStoredVersion) {
  struct Case {
    std::vector<std::string> arguments;
    bool reads_stored_version;
  };
  // The number of arguments decides, not their content: an empty string is still one argument and
  // replaces the stored version, while two arguments are ignored and the stored version is read.
  for (const Case& c : {Case{{"130"}, false}, Case{{""}, false},
                        Case{{"130", "131"}, true}, Case{{}, true}}) {
    RecordingDatabase database;
    database.query_answers[kVersionQuery] = QueryAnswer{0, true, {{"92", ""}}};
    RecordingDatabase missing;
    missing.open_results = {1};
    FakeBinder one_database;
    one_database.databases = {&database, &missing};
    RecordingConsole output;
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunUpgrade(c.arguments, one_database, output);
    // Call 0 is the open, which succeeds here, so a version query can only be call 1.
    const bool queried =
        database.calls[1] == std::string("Query ") + kVersionQuery;
    EXPECT_EQ(queried, c.reads_stored_version);
    EXPECT_EQ(output.output.rfind("dbversion: ", 0) == 0,
              c.reads_stored_version);
  }
}

TEST_F(RunUpgradeTest, ComponentThatCannotBeBoundEndsWithStatusOne) {
  binder.bind_failure = "cannot load the database component orvexdb.dll: gone";

  // Binding comes before any phase, so its failure leaves the output empty and the factory
  // uncalled.
  EXPECT_EQ(Run({}), 1);

  EXPECT_EQ(console.errors,
            "dbupgrade: cannot load the database component orvexdb.dll: "
            "gone\n");
  EXPECT_TRUE(console.output.empty());
  EXPECT_EQ(binder.factory_calls, 0);
  EXPECT_TRUE(main_database.calls.empty());
}

TEST_F(RunUpgradeTest, FactoryWithoutObjectEndsWithStatusOne) {
  // The null is returned for the first factory call, before the main phase prints its opening
  // message.
  binder.databases = {nullptr};

  EXPECT_EQ(Run({"130"}), 1);

  EXPECT_EQ(console.errors,
            "dbupgrade: CreateOrvexDB of orvexdb.dll returned no database "
            "object for orvexdb.dat\n");
  EXPECT_TRUE(console.output.empty());
}

TEST_F(RunUpgradeTest, ArbitrageDatabaseIsOpenedOnlyAfterTheMainOneIsClosed) {
  arbitrage_database.open_results = {0};
  arbitrage_database.query_answers["select ver from verInfo where idx=0;"] =
      QueryAnswer{0, true, {{kArbitrageTarget}}};

  // Both at their target versions: nothing to do but store them.
  EXPECT_EQ(Run({kMainTarget}), 0);

  EXPECT_EQ(binder.factory_calls, 2);
  // The journal is shared by both databases, and the arbitrage open must be the very next entry
  // after the main close, with no call between them.
  const auto main_closed =
      std::find(journal.begin(), journal.end(), "main: Close");
  EXPECT_EQ(main_closed + 1, std::find(journal.begin(), journal.end(),
                                       "arbitrage: Open NewArbitrage.dat 1 2"));
  EXPECT_EQ(
      arbitrage_database.calls,
      (std::vector<std::string>{"Open NewArbitrage.dat 1 2",
                                "Query select ver from verInfo where idx=0;",
                                "Release", kStoreArbitrageVersion, "Close"}));
  EXPECT_EQ(console.output, testing::kOpeningMessage + testing::kFinished);
}

TEST_F(RunUpgradeTest, ArbitrageDatabaseThatCannotBeOpenedIsOnlyClosed) {
  EXPECT_EQ(Run({}), 0);

  // One open and no second try with the create flag: unlike the main database, this one is not
  // created when it is missing. The close is sent even though the open failed.
  EXPECT_EQ(arbitrage_database.calls,
            (std::vector<std::string>{"Open NewArbitrage.dat 1 2", "Close"}));
  EXPECT_EQ(console.output, "dbversion: 92, product version: 6.3.12" +
                                testing::kOpeningMessage + testing::kFinished);
}

// A transaction that can be neither committed nor rolled back would swallow
// every later statement: the main phase stops there, leaves the version, and
// says so; the arbitrage database is still upgraded.
TEST_F(RunUpgradeTest, TransactionThatCannotBeEndedStopsTheMainPhase) {
  // Both must be refused: if only the commit were, the rollback could still end the transaction.
  main_database.refused_statements = {"Commit Transaction;",
                                      "Rollback Transaction;"};
  main_database
      .query_answers["select name,idx from listcolumns where listid=109;"] =
      QueryAnswer{0, true, {}};
  arbitrage_database.open_results = {0};

  EXPECT_EQ(Run({"135"}), 2);

  const std::vector<std::string> executed = main_database.Executed();
  ASSERT_FALSE(executed.empty());
  EXPECT_EQ(executed.back(), "Rollback Transaction;")
      << "nothing is sent after the transaction that stayed open";
  EXPECT_EQ(main_database.calls.back(), "Close");
  // The main phase still prints its closing messages after the stop, with the line that the
  // version was not saved.
  EXPECT_EQ(console.output, testing::kOpeningMessage +
                                testing::kVersionNotSaved + testing::kFinished);
  EXPECT_EQ(console.errors,
            "dbupgrade: orvexdb.dat refused to end the transaction of step "
            "135; the upgrade stopped there and the stored version was left "
            "as it was, so the next run repeats the steps\n");
  // Finding the version statement is enough to show that the arbitrage phase ran to its end in
  // spite of the stop.
  EXPECT_NE(std::find(arbitrage_database.calls.begin(),
                      arbitrage_database.calls.end(), kStoreArbitrageVersion),
            arbitrage_database.calls.end());
}

TEST_F(RunUpgradeTest, SecondFactoryCallWithoutObjectEndsWithStatusOne) {
  // The second factory call runs past the list and gets null. By then the main phase is complete
  // and its database closed, yet the run ends with status 1.
  binder.databases = {&main_database};

  EXPECT_EQ(Run({kMainTarget}), 1);

  EXPECT_EQ(main_database.calls.back(), "Close");
  EXPECT_EQ(console.output, testing::kOpeningMessage + testing::kFinished);
  EXPECT_EQ(console.errors,
            "dbupgrade: CreateOrvexDB of orvexdb.dll returned no database "
            "object for NewArbitrage.dat\n");
}

// The exit status tells the worst that happened: a main phase that had to
// stop is not hidden behind a component that then hands out nothing.
TEST_F(RunUpgradeTest,
       StoppedMainPhaseKeepsStatusTwoWhenTheSecondObjectIsMissing) {
  main_database.refused_statements = {"Commit Transaction;",
                                      "Rollback Transaction;"};
  main_database
      .query_answers["select name,idx from listcolumns where listid=109;"] =
      QueryAnswer{0, true, {}};
  binder.databases = {&main_database};

  // The main phase sets 2 and the missing object reports 1; the larger one is kept, max(2, 1) = 2.
  // Both reasons still reach the error stream.
  EXPECT_EQ(Run({"135"}), 2);

  EXPECT_NE(console.errors.find("refused to end the transaction of step 135"),
            std::string::npos);
  EXPECT_NE(console.errors.find("returned no database object for "
                                "NewArbitrage.dat"),
            std::string::npos);
}

// A database found damaged is left as it is: the component is asked for no
// object for it and opens nothing, its phase prints nothing, one line says
// so, and the other database is upgraded as ever.  A run that left a file
// alone ends with the closing pause, after everything is on the screen.
TEST_F(RunUpgradeTest, ADamagedDatabaseIsLeftAloneAndTheOtherUpgraded) {
  const std::string main_phase = "dbversion: 92, product version: 6.3.12" +
                                 testing::kOpeningMessage + testing::kFinished;
  struct Case {
    const char* what;
    std::vector<std::string> damaged;
    std::string output;
    std::size_t pauses;  // the main phase's own, and the closing one
  };
  // A main phase that runs brings its own pause, and a file left alone adds the closing one: 2
  // when only the arbitrage file is damaged, 1 when the main phase is left out.
  for (const Case& c :
       {Case{"main", {"orvexdb.dat"}, "", 1},
        Case{"arbitrage", {"NewArbitrage.dat"}, main_phase, 2},
        Case{"both", {"orvexdb.dat", "NewArbitrage.dat"}, "", 1}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> order;
    RecordingDatabase main;
    main.query_answers[kVersionQuery] =
        QueryAnswer{0, true, {{"92", "6.3.12"}}};
    main.label = "main";
    main.journal = &order;
    RecordingDatabase arbitrage;
    arbitrage.label = "arbitrage";
    arbitrage.journal = &order;
    FakeBinder objects;
    FakeLook look;
    look.journal = &order;
    bool main_damaged = false;
    for (const std::string& file : c.damaged) {
      // The held member keeps its default of false; a held file would take another path, with its
      // phase run against a database that refuses everything.
      look.damaged[file] = FoundDamage{false, "Tree 4 page 7: bad"};
      main_damaged = main_damaged || file == "orvexdb.dat";
    }
    // The cases list damaged files in the order of the run, so the arbitrage file, when it is
    // among them, is the last.
    const bool arbitrage_damaged = c.damaged.back() == "NewArbitrage.dat";
    // A damaged file gets no factory call, so its database must not be listed: with the main file
    // damaged, the first call already asks for the arbitrage object.
    if (!main_damaged) objects.databases.push_back(&main);
    if (!arbitrage_damaged) objects.databases.push_back(&arbitrage);
    RecordingConsole screen;

    const RunOutcome outcome = RunUpgrade({}, objects, screen, look);

    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.left_alone, c.damaged);
    EXPECT_EQ(objects.factory_calls, static_cast<int>(2 - c.damaged.size()));
    EXPECT_EQ(main.calls.empty(), main_damaged);
    EXPECT_EQ(arbitrage.calls.empty(), arbitrage_damaged);
    if (!arbitrage_damaged) {
      EXPECT_EQ(arbitrage.calls.front(), "Open NewArbitrage.dat 1 2");
    }
    EXPECT_EQ(screen.output, c.output);
    // One line break for each damaged file shows that each got exactly one line and that nothing
    // else was reported.
    EXPECT_EQ(testing::CountOf(screen.errors, "\n"), c.damaged.size());
    for (const std::string& file : c.damaged) {
      EXPECT_TRUE(testing::Contains(screen.errors, "dbupgrade: " + file + " "))
          << screen.errors;
    }
    ASSERT_EQ(screen.pauses.size(), c.pauses);
    EXPECT_EQ(screen.pauses.back().milliseconds, kClosingPauseMilliseconds);
    EXPECT_TRUE(screen.pauses.back().everything_flushed);
    // Each file is looked at before its phase, the arbitrage database once
    // the main one is closed.
    const auto at = [&](const std::string& entry) {
      // An entry that was not noted gets order.size(), past all noted ones, so a comparison that
      // needs it to come first fails.
      return std::find(order.begin(), order.end(), entry) - order.begin();
    };
    EXPECT_LT(at("look: orvexdb.dat"), at("look: NewArbitrage.dat"));
    if (!main_damaged) {
      EXPECT_LT(at("look: orvexdb.dat"), at("main: Open orvexdb.dat 1 2"));
      EXPECT_LT(at("main: Close"), at("look: NewArbitrage.dat"));
    }
  }
}

// The line says what was found in the program's own words; SQLite's words
// carry bytes of the file, shown so that they can neither end the line nor
// command the terminal.
TEST_F(RunUpgradeTest, TheLineShowsWhatWasFoundWithoutControlCharacters) {
  struct Case {
    FoundDamage damage;
    const char* line;
  };
  for (const Case& c : {
           // Bytes outside printable ASCII become \x and two hex digits: the line break 0x0a gives
           // \x0a, and 0xd6 gives \xd6. The backslash is escaped too, as \x5c, so that text in the
           // file that looks like an escape cannot be taken for one. The characters [2J are
           // printable and stay.
           Case{{false, "Tree 4 page 7: bad\n\x1b[2Jdbupgrade: done\\\xd6\xd0"},
                "dbupgrade: orvexdb.dat is damaged (Tree 4 page 7: "
                "bad\\x0a\\x1b[2Jdbupgrade: done\\x5c\\xd6\\xd0); it was left "
                "as it is, not upgraded: run dbupgrade-check --salvage in this "
                "folder\n"},
           Case{{true, "Page 12: never used"},
                "dbupgrade: orvexdb.dat has a journal beside it from another "
                "state of the file, which would damage it (Page 12: never "
                "used); both were left as they are, not upgraded: run "
                "dbupgrade-check in this folder, which says how to move the "
                "journal aside (dbupgrade-check --salvage rebuilds the file "
                "without it)\n"},
       }) {
    RecordingConsole screen;
    RecordingDatabase arbitrage;
    // The arbitrage open fails, so that phase adds nothing and the error stream can be compared
    // whole with the one expected line.
    arbitrage.open_results = {1};
    FakeBinder objects;
    // The main file is left alone, so the run's only factory call is the one for the arbitrage
    // database.
    objects.databases = {&arbitrage};
    FakeLook look;
    look.damaged["orvexdb.dat"] = c.damage;

    RunUpgrade({}, objects, screen, look);

    EXPECT_EQ(screen.errors, c.line);
  }
}

}  // namespace
}  // namespace dbupgrade
