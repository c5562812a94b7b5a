/*
 * Pins the exact sequence of calls that the two renumberings send to the database. Each case hands
 * RecordingDatabase an answer to the list's query and a set of statements to refuse, then compares
 * the recorded calls and the outcome. The expected flow is to read the columns, release the record
 * set, begin, move columns in GBK byte order of their names, place or insert the new ones, and
 * commit. A failure up to the begin ends the operation there; a later one leads to a rollback.
 */
#include "maindb/renumbered_lists.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/case_name.h"
#include "testing/encoding.h"
#include "testing/recording_database.h"

namespace dbupgrade {
namespace {

using testing::QueryAnswer;
using testing::RecordingDatabase;

// Served rows and expected statements are GBK, while the text in this file is UTF-8.
std::string G(const std::string& utf8) { return testing::Utf8ToGbk(utf8); }

// Written out instead of taken from the header, so a changed query there fails these tests. The
// text is also the key for a case's answer.
const std::string kQuery117Sql =
    "select name,idx from listcolumns where listid=117;";
const std::string kQuery109Sql =
    "select name,idx from listcolumns where listid=109;";
// Kept without the "Execute " prefix because refused statements are given as bare SQL. It must
// stand above kBegin, which is built from it during in-order initialization.
const std::string kBeginSql = "Begin Transaction;";
const std::string kInsertCsSql = G(
    "insert into listcolumns values(NULL,109,'C/S',3289650,6579300,'黑体',20,"
    "100,0,1,0,0,0);");

// Recorded calls, as RecordingDatabase writes them.
std::string Exec(const std::string& sql) { return "Execute " + sql; }
const std::string kBegin = Exec(kBeginSql);
const std::string kCommit = Exec("Commit Transaction;");
const std::string kRollback = Exec("Rollback Transaction;");
const std::string kInsertCs = Exec(kInsertCsSql);

// A move statement, name given in UTF-8.
std::string MoveSql(int list, int position, const std::string& name) {
  // Quotes in the name are not doubled here, so the case with a quote in a name writes its
  // statement out by hand.
  return G("update listcolumns set idx=" + std::to_string(position) +
           " where listid=" + std::to_string(list) + " and name='" + name +
           "';");
}
std::string Move(int list, int position, const std::string& name) {
  return Exec(MoveSql(list, position, name));
}
// The trigger type column takes the anchor's old position and the trigger condition column the
// next: an anchor at 3 gives 3 and 4.
std::string PlaceType(int position) {
  return Move(117, position, "触发类型");
}
std::string PlaceCondition(int position) {
  return Move(117, position, "触发条件");
}

// The defaults describe a query that succeeds and an operation that leaves no transaction open; a
// case that differs spells them out up to the field it needs.
struct RenumberingCase {
  const char* name;
  int list;  // 117 or 109
  std::vector<std::vector<std::string>> rows;  // (name in UTF-8, position)
  std::vector<std::string> refused;            // statements that fail
  std::vector<std::string> expected;           // recorded calls after Query
  int query_result = 0;
  // Separate from query_result because a failed query may still hand out a record set, which must
  // then be released.
  bool query_hands_out_record_set = true;
  OperationOutcome outcome = OperationOutcome::kFinished;
  // Index of the row after which reading fails: 0 delivers the first row and loses the rest.
  std::optional<std::size_t> read_error_leaving_row = std::nullopt;
};

void PrintTo(const RenumberingCase& c, std::ostream* out) { *out << c.name; }

class RenumberingTest : public ::testing::TestWithParam<RenumberingCase> {};

TEST_P(RenumberingTest, SendsExactlyTheseStatements) {
  const RenumberingCase& c = GetParam();
  RecordingDatabase database;
  QueryAnswer answer{c.query_result, c.query_hands_out_record_set, {},
                     c.read_error_leaving_row};
  for (const auto& row : c.rows) answer.rows.push_back({G(row[0]), row[1]});
  const std::string query = c.list == 117 ? kQuery117Sql : kQuery109Sql;
  database.query_answers[query] = answer;
  database.refused_statements.insert(c.refused.begin(), c.refused.end());

  const OperationOutcome outcome =
      c.list == 117 ? ReindexList117(database) : ReindexList109(database);

  std::vector<std::string> expected{"Query " + query};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(database.calls, expected);
  EXPECT_EQ(outcome, c.outcome);
  // Holds for failed queries and read errors too: a record set handed out must be given back.
  EXPECT_EQ(database.open_record_sets, 0);
  EXPECT_EQ(database.misuse, std::vector<std::string>{});
}

std::vector<std::vector<std::string>> ColumnsWithAnchorAt3() {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i <= 24; ++i) {
    // Zero padding keeps byte order equal to number order; without it "c10" would be moved before
    // "c4".
    const std::string name = (i < 10 ? "c0" : "c") + std::to_string(i);
    rows.push_back({i == 3 ? "委托价格" : name, std::to_string(i)});
  }
  rows.push_back({"触发类型", "25"});
  rows.push_back({"触发条件", "26"});
  return rows;
}

// The calls for ColumnsWithAnchorAt3. Positions 0 to 2 lie in front of the anchor and stay, c04 to
// c24 go to 6 to 26, and the anchor goes to 5. With the new columns placed at 3 and 4, positions 0
// to 26 are each held once.
std::vector<std::string> MovesForAnchorAt3() {
  std::vector<std::string> calls{"Release", kBegin};
  for (int i = 4; i <= 24; ++i) {
    const std::string name = (i < 10 ? "c0" : "c") + std::to_string(i);
    calls.push_back(Move(117, i + 2, name));
  }
  // GBK order: 触 (B4A5) before 委 (CEAF); 类 (C0E0) before 条 (CCF5).
  calls.push_back(Move(117, 27, "触发类型"));
  calls.push_back(Move(117, 28, "触发条件"));
  calls.push_back(Move(117, 5, "委托价格"));
  // Placing has to follow the moves: sent earlier, it would be overwritten by the moves to 27 and
  // 28.
  calls.insert(calls.end(), {PlaceType(3), PlaceCondition(4), kCommit});
  return calls;
}

// Columns at or behind the anchor move by 2. With no anchor row the limit is -1, so "Below" at -2
// stays, 0 becomes 2, and the new columns go to -1 and 0. With anchor rows at 0 and 3 the limit is
// 3, yet the map holds 0 for that name, so the anchor itself gets no move. In the wrapping case
// 2147483647 + 2 becomes -2147483647, and the second placement lands on the minimum, written as
// -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    List117, RenumberingTest,
    ::testing::Values(
        RenumberingCase{"NoAnchorMovesEverythingFromMinusOne", 117,
                    {{"Col0", "0"}, {"Col1", "1"}, {"触发类型", "25"},
                     {"触发条件", "26"}, {"Below", "-2"}},
                    {},
                    {"Release", kBegin, Move(117, 2, "Col0"),
                     Move(117, 3, "Col1"), Move(117, 27, "触发类型"),
                     Move(117, 28, "触发条件"), PlaceType(-1), PlaceCondition(0),
                     kCommit}},
        RenumberingCase{"AnchorAt3WithColumns0To26", 117, ColumnsWithAnchorAt3(),
                    {}, MovesForAnchorAt3()},
        // The map keeps the first row of a name; the anchor is the last
        // anchor row read.
        RenumberingCase{"DuplicateNamesAndSeveralAnchors", 117,
                    {{"委托价格", "0"}, {"Y", "5"}, {"委托价格", "3"},
                     {"Y", "1"}},
                    {},
                    {"Release", kBegin, Move(117, 7, "Y"), PlaceType(3),
                     PlaceCondition(4), kCommit}},
        RenumberingCase{"QuotesEmptyNamesAndNegativePositions", 117,
                    {{"", "1"}, {"it's", "2"}, {"neg", "-5"},
                     {"委托价格", "0"}},
                    {},
                    {"Release", kBegin, Move(117, 3, ""),
                     "Execute update listcolumns set idx=4 where listid=117 "
                     "and name='it''s';",
                     Move(117, 2, "委托价格"), PlaceType(0), PlaceCondition(1),
                     kCommit}},
        RenumberingCase{"AnchorNameMustMatchExactly", 117,
                    {{"委托价格 ", "3"}, {"委托价", "1"}},
                    {},
                    {"Release", kBegin, Move(117, 3, "委托价"),
                     Move(117, 5, "委托价格 "), PlaceType(-1),
                     PlaceCondition(0), kCommit}},
        RenumberingCase{"NoRows", 117, {}, {},
                    {"Release", kBegin, PlaceType(-1), PlaceCondition(0),
                     kCommit}},
        RenumberingCase{"FailedQueryWithRecordSet", 117, {{"a", "1"}}, {},
                    {"Release"}, 1, true},
        RenumberingCase{"FailedQueryWithoutRecordSet", 117, {}, {}, {}, 1, false},
        RenumberingCase{"FailedBegin", 117, {{"a", "1"}}, {kBeginSql},
                    {"Release", kBegin}},
        // A failed statement rolls back and ends the operation: nothing is
        // sent outside the transaction.
        RenumberingCase{"ThirdOfFiveMovesFails", 117,
                    {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"},
                     {"委托价格", "0"}},
                    {MoveSql(117, 5, "c")},
                    {"Release", kBegin, Move(117, 3, "a"), Move(117, 4, "b"),
                     Move(117, 5, "c"), kRollback}},
        RenumberingCase{"FirstFixedUpdateFails", 117, {{"委托价格", "2"}},
                    {MoveSql(117, 2, "触发类型")},
                    {"Release", kBegin, Move(117, 4, "委托价格"), PlaceType(2),
                     kRollback}},
        RenumberingCase{"SecondFixedUpdateFails", 117, {{"委托价格", "2"}},
                    {MoveSql(117, 3, "触发条件")},
                    {"Release", kBegin, Move(117, 4, "委托价格"), PlaceType(2),
                     PlaceCondition(3), kRollback}},
        RenumberingCase{"PositionsWrapAt32Bits", 117,
                    {{"top", "2147483647"}, {"委托价格", "2147483647"}},
                    {},
                    {"Release", kBegin, Move(117, -2147483647, "top"),
                     Move(117, -2147483647, "委托价格"), PlaceType(2147483647),
                     PlaceCondition(-2147483647 - 1), kCommit}},
        // A refused commit leaves the transaction open; it is rolled back.
        RenumberingCase{"RefusedCommitRollsBack", 117, {{"委托价格", "0"}},
                    {"Commit Transaction;"},
                    {"Release", kBegin, Move(117, 2, "委托价格"), PlaceType(0),
                     PlaceCondition(1), kCommit, kRollback}},
        // Nothing may follow a transaction that cannot be ended.
        RenumberingCase{"RefusedMoveAndRollbackLeaveTheTransactionOpen", 117,
                    {{"a", "1"}, {"b", "2"}},
                    {MoveSql(117, 3, "a"), "Rollback Transaction;"},
                    {"Release", kBegin, Move(117, 3, "a"), kRollback},
                    0, true, OperationOutcome::kTransactionLeftOpen},
        // A read error part-way is not the end of the list.
        RenumberingCase{"ReadErrorAfterTheFirstRowMovesNothing", 117,
                    {{"a", "1"}, {"b", "2"}, {"委托价格", "0"}},
                    {},
                    {"Release"}, 0, true, OperationOutcome::kFinished, 0}),
    testing::CaseName());

// List 109 has no anchor, so the columns here all move by 1 before the C/S row is inserted. A move
// addresses a column by name, so the two "a" rows give one statement, from the first row read: 1
// becomes 2 and the 9 is not used. An empty list still gets its C/S row. A refused insert takes
// the earlier moves back with it.
INSTANTIATE_TEST_SUITE_P(
    List109, RenumberingTest,
    ::testing::Values(
        RenumberingCase{"EveryColumnMovesOneBackInNameOrder", 109,
                    {{"合约", "0"}, {"b", "2"}, {"a", "1"}, {"a", "9"}},
                    {},
                    {"Release", kBegin, Move(109, 2, "a"), Move(109, 3, "b"),
                     Move(109, 1, "合约"), kInsertCs, kCommit}},
        RenumberingCase{"NoRows", 109, {}, {},
                    {"Release", kBegin, kInsertCs, kCommit}},
        RenumberingCase{"FailedQueryWithRecordSet", 109, {{"a", "0"}}, {},
                    {"Release"}, 1, true},
        RenumberingCase{"FailedQueryWithoutRecordSet", 109, {}, {}, {}, 1, false},
        RenumberingCase{"FailedBegin", 109, {{"a", "0"}}, {kBeginSql},
                    {"Release", kBegin}},
        RenumberingCase{"ThirdOfFiveMovesFails", 109,
                    {{"a", "0"}, {"b", "1"}, {"c", "2"}, {"d", "3"},
                     {"e", "4"}},
                    {MoveSql(109, 3, "c")},
                    {"Release", kBegin, Move(109, 1, "a"), Move(109, 2, "b"),
                     Move(109, 3, "c"), kRollback}},
        RenumberingCase{"FailedCsInsertRollsBack", 109, {{"a", "0"}},
                    {kInsertCsSql},
                    {"Release", kBegin, Move(109, 1, "a"), kInsertCs,
                     kRollback}},
        RenumberingCase{"RefusedCommitAndRollbackLeaveTheTransactionOpen", 109,
                    {{"a", "0"}},
                    {"Commit Transaction;", "Rollback Transaction;"},
                    {"Release", kBegin, Move(109, 1, "a"), kInsertCs, kCommit,
                     kRollback},
                    0, true, OperationOutcome::kTransactionLeftOpen},
        RenumberingCase{"ReadErrorAfterTheFirstRowMovesNothing", 109,
                    {{"a", "0"}, {"b", "1"}},
                    {},
                    {"Release"}, 0, true, OperationOutcome::kFinished, 0}),
    testing::CaseName());

TEST(RenumberingLongNameTest, LongNamesAreSentWhole) {
  // Long enough to show a name cut by a smaller fixed-size buffer; plain ASCII reads the same in
  // GBK.
  const std::string name(5000, 'n');
  RecordingDatabase database;
  database.query_answers[kQuery109Sql] =
      QueryAnswer{0, true, {{name, "0"}}};
  ReindexList109(database);
  // Guards the index below. Call 3 is the first move, after the query, the release and the begin.
  ASSERT_GE(database.calls.size(), 4u);
  EXPECT_EQ(database.calls[3], Move(109, 1, name));
}

}  // namespace
}  // namespace dbupgrade
