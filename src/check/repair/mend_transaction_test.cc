#include "check/repair/mend_transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/sqlite_handles.h"
#include "component/sqlite_database.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::check {
namespace {

// A database of one empty table, and a sender on it that notes every
// statement that passes its gate.
class MendSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateDatabaseFromScript(file_, "CREATE TABLE t(v);");
    ASSERT_EQ(database_.Open(file_.c_str(), orvexdb::kModeDefault,
                             orvexdb::kOpenReadWrite),
              orvexdb::kOk);
  }
  void TearDown() override { database_.Close(); }

  // The rows of t, read on the sender's own connection.
  int Rows() {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(database_.connection(),
                                 "select count(*) from t", -1, &raw, nullptr),
              SQLITE_OK);
    const PreparedStatement statement(raw);
    EXPECT_EQ(sqlite3_step(raw), SQLITE_ROW);
    return sqlite3_column_int(raw, 0);
  }

  testing::TemporaryDirectory folder_;
  const std::string file_ = folder_.File("one.dat");
  orvexdb::SqliteDatabase database_;
  std::vector<std::string> gated_;
  const StatementGate gate_ = [this](const std::string& statement) {
    gated_.push_back(statement);
  };
};

TEST_F(MendSenderTest, AfterARefusalNothingIsSentAndEachAnswerNamesIt) {
  MendSender sender(database_, database_.connection(), gate_);
  ASSERT_TRUE(sender.Begin().ok());
  EXPECT_TRUE(sender.Send("INSERT INTO t VALUES(1);").ok());

  const Status refused = sender.Send("INSERT INTO nowhere VALUES(1);");

  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.why().find("nowhere"), std::string::npos) << refused.why();
  for (const Status& after :
       {sender.Send("INSERT INTO t VALUES(2);"), sender.Commit()}) {
    EXPECT_EQ(after.why(), refused.why());
  }
  EXPECT_EQ(gated_, (std::vector<std::string>{
                        "BEGIN IMMEDIATE;", "INSERT INTO t VALUES(1);",
                        "INSERT INTO nowhere VALUES(1);"}));
  EXPECT_FALSE(sender.transaction_lost());
  EXPECT_TRUE(sender.RollBack().ok());
  EXPECT_EQ(Rows(), 0);
}

// SQLite may end the transaction at a read that reports no error to any
// statement: the next statement would take effect on its own, so it is not
// sent, and the mending stops there.
TEST_F(MendSenderTest, ATransactionEndedBetweenStatementsStopsTheMending) {
  MendSender sender(database_, database_.connection(), gate_);
  ASSERT_TRUE(sender.Begin().ok());
  EXPECT_TRUE(sender.Send("INSERT INTO t VALUES(1);").ok());
  ASSERT_EQ(sqlite3_exec(database_.connection(), "ROLLBACK", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  const Status stopped = sender.Send("INSERT INTO t VALUES(2);");

  EXPECT_FALSE(stopped.ok());
  EXPECT_TRUE(sender.transaction_lost());
  EXPECT_EQ(gated_.back(), "INSERT INTO t VALUES(1);");
  EXPECT_EQ(sender.Commit().why(), stopped.why());
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace dbupgrade::check
