/*
 * Checks the statement parsers on single statements, then the states derived from the main and
 * arbitrage catalogues themselves. The main fixture derives its state afresh for each test, with
 * one extra statement added, and its tests look at tables, columns and rows; the arbitrage test
 * derives its own without extras. Expected names, steps and counts are written out here, so a
 * catalogue change that adds a table or column has to change them too.
 */
#include "check/expected_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "arbdb/arbitrage_upgrade.h"
#include "maindb/main_catalogue.h"
#include "maindb/reindex.h"
#include "testing/encoding.h"

namespace dbupgrade::check {
namespace {

// Captions are written in UTF-8 here, while the derived keys hold GBK bytes; without the
// conversion the Chinese ones would not match.
std::string G(const std::string& utf8) { return testing::Utf8ToGbk(utf8); }

TEST(ExpectedStateTest, ReadsTheStatementsTheCataloguesUse) {
  EXPECT_EQ(ParseCreatedTable("CREATE TABLE Holiday(ID INTEGER PRIMARY KEY)"),
            "Holiday");
  EXPECT_EQ(ParseCreatedTable("create table arpos(objid integer)"), "arpos");
  EXPECT_EQ(ParseCreatedTable("alter table a add b integer"), std::nullopt);
  EXPECT_EQ(ParseAddedColumn("ALTER TABLE ArLegOrder ADD  ValidDate INTEGER"),
            (std::pair<std::string, std::string>{"ArLegOrder", "ValidDate"}));
  EXPECT_EQ(ParseAddedColumn("alter table addresses add address integer"),
            (std::pair<std::string, std::string>{"addresses", "address"}));
  // The comma and the doubled quote inside the caption must not end the value, and the closing
  // semicolon must not become part of the last one.
  const auto insert = ParseInsert(
      G("insert into LISTCOLUMNS values(NULL,123,'最,低''价',3289650);"));
  ASSERT_TRUE(insert.has_value());
  EXPECT_EQ(insert->table, "LISTCOLUMNS");
  EXPECT_EQ(insert->values, (std::vector<std::string>{
                                "NULL", "123", G("'最,低''价'"), "3289650"}));
  EXPECT_EQ(ParseInsert("insert into t select * from u"), std::nullopt);
}

class MainExpectedStateTest : public ::testing::Test {
 protected:
  // Declared before state_, because members are initialised in this order and state_ reads it.
  const CatalogueEntry cs_column_[1] = {
      Statement(135, "", kList109CsColumnInsert)};
  ExpectedState state_ = DeriveExpectedState(MainCatalogue(), cs_column_);

  // Counts instead of finding, so a row expected twice fails as well as a missing one. The table
  // is given in lower case and captions with their quotes, as the derived rows hold them.
  int RowsWithKey(const std::string& table, std::vector<std::string> key) {
    return static_cast<int>(std::count_if(
        state_.rows.begin(), state_.rows.end(),
        [&](const ExpectedRow& row) { return row.table == table && row.key == key; }));
  }
};

TEST_F(MainExpectedStateTest, TablesAndColumnsComeWithTheirSteps) {
  std::vector<std::pair<std::string, std::int32_t>> tables;
  for (const ExpectedTable& table : state_.tables) {
    tables.emplace_back(table.table, table.step);
  }
  // The names keep the case of their statements, and the order is that of the steps.
  EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::int32_t>>{
                        {"InstrumentStatus", 93}, {"Optionpricingmodel", 109},
                        {"Holiday", 110}, {"BigUnilateralTime", 111},
                        {"SerTrigerDel", 132}, {"SuperPriceInfo", 138},
                        {"InstrumentSelf", 140}, {"LockCloseToday", 143}}));
  EXPECT_EQ(state_.columns.size(), 37u);
  EXPECT_EQ(state_.columns.front().column, "productclass");
  EXPECT_EQ(state_.columns.front().step, 95);
}

TEST_F(MainExpectedStateTest, RowsFollowLaterRenamesAndDeletes) {
  // Inserted at step 97 as the futures price, renamed at step 131.
  EXPECT_EQ(RowsWithKey("listcolumns", {"127", G("'标的价格'")}), 1);
  EXPECT_EQ(RowsWithKey("listcolumns", {"127", G("'期货价格'")}), 0);
  // Renamed at step 144.
  EXPECT_EQ(RowsWithKey("listcolumns", {"120", G("'一开仓均价'")}), 0)
      << "list 120's captions are not inserted by the upgrade";
  // Deleted and inserted again at step 100: expected once.
  EXPECT_EQ(RowsWithKey("listcolumns", {"101", G("'实虚额(相对于昨结算)'")}), 1);
  // The column that re-indexing list 109 adds.
  EXPECT_EQ(RowsWithKey("listcolumns", {"109", "'C/S'"}), 1);
  // These rows are keyed by their first value alone, so the key has one part.
  EXPECT_EQ(RowsWithKey("lists", {"123"}), 1);
  EXPECT_EQ(RowsWithKey("soundtip", {"7"}), 1);
}

TEST(ArbitrageExpectedStateTest, TablesAndColumns) {
  const ExpectedState state = DeriveExpectedState(ArbitrageCatalogue());
  std::vector<std::string> tables;
  for (const ExpectedTable& table : state.tables) tables.push_back(table.table);
  EXPECT_EQ(tables,
            (std::vector<std::string>{"arpos", "legorders", "ArPosdetail"}));
  EXPECT_EQ(state.columns.size(), 19u);
  EXPECT_TRUE(state.rows.empty());
}

}  // namespace
}  // namespace dbupgrade::check
