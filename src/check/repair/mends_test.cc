#include "check/repair/mends.h"

#include <gtest/gtest.h>
#include <sqlite3.h>


#include "arbdb/arbitrage_upgrade.h"
#include "check/findings/findings.h"
#include "check/inspect/folder_check.h"
#include "check/repair/remedies.h"
#include "maindb/main_catalogue.h"
#include "component/forwarding_database.h"
#include "component/sqlite_database.h"
#include "testing/check_expectations.h"
#include "testing/expectations.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

// Stands in front of the component's database and answers one statement
// as SQLite may answer it on a full disk or an I/O error: refused, with the
// transaction that was open ended by the database itself.
class TransactionEndingDatabase final : public orvexdb::ForwardingDatabase {
 public:
  TransactionEndingDatabase(orvexdb::SqliteDatabase& database,
                            std::string statement, int code)
      : ForwardingDatabase(database),
        database_(database),
        statement_(std::move(statement)),
        code_(code) {}

  int Execute(const char* sql) override {
    if (ended_ || statement_ != sql) return database_.Execute(sql);
    ended_ = true;
    sqlite3_exec(database_.connection(), "ROLLBACK", nullptr, nullptr, nullptr);
    return code_;
  }

 private:
  orvexdb::SqliteDatabase& database_;
  std::string statement_;
  int code_;
  bool ended_ = false;
};

// Mends a database file as the repair does, with a stand-in of the given
// kind in front of the component's database.
template <typename StandIn, typename... Faults>
MendOutcome MendThrough(const std::string& file, const KnownDatabase& known,
                        const StoppedRun* run, Faults... faults) {
  orvexdb::SqliteDatabase database;
  EXPECT_EQ(database.Open(file.c_str(), orvexdb::kModeDefault,
                          orvexdb::kOpenReadWrite),
            orvexdb::kOk);
  StandIn stand_in(database, faults...);
  MendOutcome outcome =
      MendDatabase(stand_in, database.connection(), known, run,
                   Refusals::kAsPlanned, nullptr);
  database.Close();
  return outcome;
}

// An arbitrage database without the leg order table: a run is refused the
// statements that alter it, and the plan expects those refusals.  When the
// database ends the transaction at one of them, with the expected code or
// another, nothing that the mending sent, before or after, may stay.
TEST(MendDatabaseTest, ATransactionTheDatabaseEndedStopsTheMending) {
  const KnownDatabase& known = testing::Known(ArbitrageDatabase());
  for (const int code : {SQLITE_FULL, SQLITE_IOERR, SQLITE_ERROR}) {
    SCOPED_TRACE(code);
    testing::TemporaryDirectory folder;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    const std::string file = folder.File("NewArbitrage.dat");
    testing::ExecuteOnDatabase(file, "drop table ArLegOrder;");
    const FolderReport report =
        CheckClientFolder(folder.path(), testing::DerivedExpectations());
    const std::optional<StoppedRun> stopped = FindStoppedRun(
        folder.path(), testing::Of(report.databases, ArbitrageDatabase()));
    ASSERT_TRUE(stopped.has_value());
    ASSERT_FALSE(stopped->refused.empty());
    const RefusedStatement& refusal = stopped->refused.front();
    ASSERT_EQ(refusal.code, SQLITE_ERROR) << refusal.statement;
    const std::string before = testing::ReadFileBytes(file);

    const MendOutcome outcome = MendThrough<TransactionEndingDatabase>(
        file, known, &*stopped, refusal.statement, code);

    EXPECT_EQ(outcome.state, MendState::kTransactionLost);
    EXPECT_NE(outcome.refusal.why().find("ArLegOrder"), std::string::npos)
        << outcome.refusal.why();
    EXPECT_EQ(testing::ReadFileBytes(file), before);
  }
}

// Stands in front of the component's database, counts its calls, and
// right after the n-th one (0: never) ends the open transaction without a
// word, as SQLite does when a read inside it meets an I/O error or runs out
// of memory.  A call that handed out rows leaves them to be read after it.
class SilentlyEndingDatabase final : public orvexdb::ForwardingDatabase {
 public:
  SilentlyEndingDatabase(orvexdb::SqliteDatabase& database, long end_after,
                         std::vector<std::string>* calls)
      : ForwardingDatabase(database),
        database_(database),
        end_after_(end_after),
        calls_(calls) {}

  int Execute(const char* sql) override {
    const int result = database_.Execute(sql);
    Called(sql);
    return result;
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    const int result = database_.Query(sql, out);
    Called(sql);
    return result;
  }

 private:
  void Called(const char* sql) {
    calls_->push_back(sql == nullptr ? "" : sql);
    if (static_cast<long>(calls_->size()) == end_after_) {
      sqlite3_exec(database_.connection(), "ROLLBACK", nullptr, nullptr,
                   nullptr);
    }
  }

  orvexdb::SqliteDatabase& database_;
  long end_after_;
  std::vector<std::string>* calls_;
};

// The transaction is ended silently under the mending, after each call
// before its commit in turn: nothing more is sent, since each statement
// would take effect on its own, and the file keeps its bytes.  Three
// databases: the sample's main one upgraded twice (the mending's own
// statements: copies of rows to delete), the sample's arbitrage database
// (the whole of its due run resumed), and the main database as release 134
// left it (the rest of a run with the renumberings, which read the lists'
// rows).
TEST(MendDatabaseTest, NothingIsSentOnceTheTransactionIsGone) {
  enum class Folder : std::uint8_t { kUpgradedTwice, kSample, kRelease134 };
  struct Case {
    const char* name;
    Folder folder;
    bool main;
  };
  for (const Case& c : {
           Case{"the mending's own statements", Folder::kUpgradedTwice, true},
           Case{"a resumed run", Folder::kSample, false},
           Case{"a resumed run with renumberings", Folder::kRelease134, true},
       }) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory folder;
    testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, folder.path());
    if (c.folder == Folder::kUpgradedTwice) {
      testing::RunUpgradeIn(folder.path());
      testing::RunUpgradeIn(folder.path(), {"93"});
    } else if (c.folder == Folder::kRelease134) {
      testing::UseRelease134MainDatabase(DBUPGRADE_TESTDATA_DIR,
                                         folder.path());
    }
    const DatabaseDescription& description =
        c.main ? MainDatabase() : ArbitrageDatabase();
    const KnownDatabase& known = testing::Known(description);
    const FolderReport report =
        CheckClientFolder(folder.path(), testing::DerivedExpectations());
    const std::optional<StoppedRun> run =
        FindStoppedRun(folder.path(), testing::Of(report.databases, description));
    const StoppedRun* stopped = run.has_value() ? &*run : nullptr;
    const std::string original = folder.File(description.file);

    std::vector<std::string> calls;
    {
      testing::TemporaryDirectory whole;
      testing::CopyFolderFiles(folder.path(), whole.path());
      const MendOutcome mended = MendThrough<SilentlyEndingDatabase>(
          whole.File(description.file), known, stopped, 0L, &calls);
      ASSERT_EQ(mended.state, MendState::kCommitted)
          << mended.refusal.why() << LeftInWords(mended.left);
    }
    ASSERT_EQ(calls.back(), "COMMIT;");
    ASSERT_GT(calls.size(), 2u);
    RecordProperty(std::string("calls of ") + c.name,
                   static_cast<int>(calls.size()));
    const std::string before = testing::ReadFileBytes(original);
    for (long n = 1; n < static_cast<long>(calls.size()); ++n) {
      SCOPED_TRACE("ended after call " + std::to_string(n) + ": " +
                   calls[static_cast<std::size_t>(n - 1)]);
      testing::TemporaryDirectory copy;
      testing::CopyFolderFiles(folder.path(), copy.path());
      const std::string file = copy.File(description.file);
      std::vector<std::string> ignored;

      const MendOutcome outcome = MendThrough<SilentlyEndingDatabase>(
          file, known, stopped, n, &ignored);

      EXPECT_EQ(outcome.state, MendState::kTransactionLost)
          << outcome.refusal.why();
      EXPECT_FALSE(outcome.refusal.ok());
      EXPECT_TRUE(testing::ReadFileBytes(file) == before)
          << "the file changed";
    }
  }
}

// Where in the repair's order the remedy of a kind of finding stands.
std::size_t PlaceOf(FindingKindId kind) {
  const auto rows = RemediesInOrder();
  return static_cast<std::size_t>(
      std::find_if(rows.begin(), rows.end(),
                   [&](const RemedyRow& row) {
                     return std::count(row.answers.begin(), row.answers.end(),
                                       kind) > 0;
                   }) -
      rows.begin());
}

TEST(RemediesTest, EveryFindingButANoteHasOneRemedy) {
  for (const FindingKind& kind : FindingKinds()) {
    std::size_t answered = 0;
    for (const RemedyRow& row : RemediesInOrder()) {
      answered += static_cast<std::size_t>(
          std::count(row.answers.begin(), row.answers.end(), kind.id));
    }
    EXPECT_EQ(answered, kind.bucket == Bucket::kNote ? 0U : 1U)
        << kind.json_key;
  }
}

TEST(RemediesTest, EveryRemedyMendsAndAnswersSomething) {
  for (const RemedyRow& row : RemediesInOrder()) {
    EXPECT_NE(row.mend, nullptr) << row.name;
    EXPECT_FALSE(row.answers.empty()) << row.name;
  }
}

// Each remedy works on what the ones before it made.
TEST(RemediesTest, WhatARemedyNeedsIsMadeBeforeIt) {
  using Id = FindingKindId;
  EXPECT_LT(PlaceOf(Id::kMissingColumns), PlaceOf(Id::kMisorderedTables));
  EXPECT_LT(PlaceOf(Id::kMissingTables), PlaceOf(Id::kMissingRows));
  EXPECT_LT(PlaceOf(Id::kMisplacedLists), PlaceOf(Id::kPositionClashes));
  EXPECT_LT(PlaceOf(Id::kPositionClashes), RemediesInOrder().size());
}

}  // namespace
}  // namespace dbupgrade::check
