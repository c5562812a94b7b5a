#include "check/inspect/expected_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "maindb/main_catalogue.h"
#include "testing/encoding.h"

namespace dbupgrade::check {
namespace {

std::string G(const std::string& utf8) { return testing::Utf8ToGbk(utf8); }

// How many of a database's statements, the operations' own included, begin
// with these words, in any case: a count made apart from the check's
// reading of them.
std::size_t StatementsBeginning(const DatabaseDescription& database,
                                const std::string& words) {
  std::size_t count = 0;
  for (const CatalogueEntry& entry : database.catalogue) {
    std::vector<const char*> texts = {entry.statement};
    if (entry.kind == CatalogueEntry::Kind::kRenumbering) {
      texts = StatementsOfRenumbering(*entry.renumbering);
    }
    for (std::string text : texts) {
      text = text.substr(0, words.size());
      for (char& c : text) c = static_cast<char>(std::tolower(c));
      if (text == words) ++count;
    }
  }
  return count;
}

ExpectedState Derive(const DatabaseDescription& database) {
  Result<ExpectedState> state = DeriveExpectedState(database);
  EXPECT_TRUE(state.ok()) << state.why();
  return state.ok() ? std::move(state).value() : ExpectedState{};
}

// Every statement that either upgrade sends, the operations' own included,
// is one whose effect the check can tell: a table, a column, rows, or
// nothing it looks at.
TEST(ExpectedStateTest, EveryStatementOfBothCataloguesIsUnderstood) {
  for (const DatabaseDescription* database :
       {&MainDatabase(), &ArbitrageDatabase()}) {
    EXPECT_EQ(Derive(*database).effects.size(), database->catalogue.size());
  }
  // Every statement entry, and every text an operation sends.
  std::size_t texts = 0;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    texts += entry.kind == CatalogueEntry::Kind::kStatement
                 ? 1
                 : StatementsOfRenumbering(*entry.renumbering).size();
  }
  std::size_t read = 0;
  for (const CatalogueEffect& effect : Derive(MainDatabase()).effects) {
    read += effect.sent.size();
  }
  EXPECT_EQ(read, texts);
}

ExpectedState MainState() { return Derive(MainDatabase()); }

int RowsWithKey(const ExpectedState& state, const std::string& table,
                const std::vector<std::string>& key) {
  return static_cast<int>(std::count_if(
      state.rows.begin(), state.rows.end(), [&](const ExpectedRow& row) {
        std::vector<std::string> values;
        for (const KeyPart& part : row.key) values.push_back(part.value.AsSql());
        return row.table == table && values == key;
      }));
}

TEST(ExpectedStateTest, MainTablesAndColumnsComeWithTheirSteps) {
  const ExpectedState state = MainState();
  std::vector<std::pair<std::string, std::int32_t>> tables;
  for (const ExpectedTable& table : state.tables) {
    tables.emplace_back(table.table, state.StepAt(table.at));
  }
  EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::int32_t>>{
                        {"InstrumentStatus", 93}, {"Optionpricingmodel", 109},
                        {"Holiday", 110}, {"BigUnilateralTime", 111},
                        {"SerTrigerDel", 132}, {"SuperPriceInfo", 138},
                        {"InstrumentSelf", 140}, {"LockCloseToday", 143}}));
  EXPECT_EQ(state.columns.size(),
            StatementsBeginning(MainDatabase(), "alter table"));
  EXPECT_EQ(state.columns.front().column, "productclass");
  EXPECT_EQ(state.TextAt(state.columns.front().at),
            "alter table INSTRUMENT add productclass integer default 49;");
  // A row for each insert, list 109's "C/S" among them: step 100 deletes
  // rows that no step inserts, then inserts them.
  EXPECT_EQ(state.rows.size(), StatementsBeginning(MainDatabase(), "insert into"));
}

TEST(ExpectedStateTest, RowsFollowLaterRenamesAndDeletes) {
  const ExpectedState state = MainState();
  // Inserted at step 97 as the futures price, renamed at step 131.
  EXPECT_EQ(RowsWithKey(state, "listcolumns", {"127", G("'标的价格'")}), 1);
  EXPECT_EQ(RowsWithKey(state, "listcolumns", {"127", G("'期货价格'")}), 0);
  // Deleted and inserted again at step 100: expected once.
  EXPECT_EQ(RowsWithKey(state, "listcolumns",
                        {"101", G("'实虚额(相对于昨结算)'")}),
            1);
  // The column that re-indexing list 109 adds.
  EXPECT_EQ(RowsWithKey(state, "listcolumns", {"109", "'C/S'"}), 1);
  EXPECT_EQ(RowsWithKey(state, "lists", {"123"}), 1);
  EXPECT_EQ(RowsWithKey(state, "soundtip", {"7"}), 1);
}

// What a finished run has left no row for: the rows that renames select,
// and those that deletions select, except where a step deletes a row only
// to insert it anew.
TEST(ExpectedStateTest, RenamesDeletionsAndReplacedRowsAreKnown) {
  const ExpectedState state = MainState();
  std::vector<std::int32_t> renamed;
  for (const RowsStatement& rename : state.renames) {
    renamed.push_back(state.StepAt(rename.at));
  }
  EXPECT_EQ(renamed, (std::vector<std::int32_t>{131, 144, 144}));
  ASSERT_EQ(state.deletions.size(), 1u);
  EXPECT_EQ(state.TextAt(state.deletions[0].at), "delete from arpos;");
  EXPECT_EQ(state.deletions[0].table, "arpos");
  EXPECT_TRUE(state.WhereAt(state.deletions[0].at).empty());
  std::vector<std::int32_t> replacing;
  int renamed_rows = 0;
  for (const ExpectedRow& row : state.rows) {
    const std::int32_t step = state.StepAt(row.at);
    if (row.replaces) replacing.push_back(step);
    if (step == 97 && row.table == "listcolumns" &&
        row.key[1].value.AsSql() != row.inserted_key[1].value.AsSql()) {
      ++renamed_rows;
      EXPECT_EQ(row.key[1].value.AsSql(), G("'标的价格'"));
      EXPECT_EQ(row.inserted_key[1].value.AsSql(), G("'期货价格'"));
      EXPECT_EQ(state.TextAt(row.at).rfind(
                    "insert into LISTCOLUMNS values(NULL,127,", 0),
                0u);
    }
  }
  EXPECT_EQ(renamed_rows, 1);
  EXPECT_EQ(replacing, (std::vector<std::int32_t>{100, 100}));
}

// The changes a row may meet are every deletion, those that make room for
// a row of their step too, and every rename; each is read back from its
// statement: a deletion sets nothing, a rename what its update sets.
TEST(ExpectedStateTest, RowChangesAreEveryDeletionAndRename) {
  const ExpectedState state = MainState();
  std::size_t deletions = 0;
  std::vector<StatementAt> renames;
  for (const RowsStatement& change : state.row_changes) {
    std::string text = state.TextAt(change.at).substr(0, 6);
    for (char& c : text) c = static_cast<char>(std::tolower(c));
    if (text == "delete") {
      ++deletions;
      EXPECT_TRUE(state.AssignmentsAt(change.at).empty()) << change.table;
    } else {
      EXPECT_EQ(text, "update");
      EXPECT_FALSE(state.AssignmentsAt(change.at).empty()) << change.table;
      EXPECT_FALSE(state.WhereAt(change.at).empty()) << change.table;
      renames.push_back(change.at);
    }
  }
  EXPECT_EQ(deletions, StatementsBeginning(MainDatabase(), "delete"));
  std::vector<StatementAt> renamed;
  for (const RowsStatement& rename : state.renames) {
    renamed.push_back(rename.at);
  }
  EXPECT_EQ(renames, renamed);
}

TEST(ExpectedStateTest, ArbitrageTablesAndColumns) {
  const ExpectedState state = Derive(ArbitrageDatabase());
  std::vector<std::string> tables;
  for (const ExpectedTable& table : state.tables) tables.push_back(table.table);
  EXPECT_EQ(tables,
            (std::vector<std::string>{"arpos", "legorders", "ArPosdetail"}));
  EXPECT_EQ(state.columns.size(),
            StatementsBeginning(ArbitrageDatabase(), "alter table"));
  EXPECT_TRUE(state.rows.empty());
}

// A catalogue that the check cannot follow stops the derivation and names
// the statement, rather than expecting something wrong.
// The tables a run writes, each found by how a statement writes it, and
// the version table, which only the run's own version statements write.
TEST(ExpectedStateTest, TablesARunWritesAreEveryTableItsStatementsWrite) {
  const CatalogueEntry entries[] = {
      Statement(1, "%s", "create table Made(x integer)"),
      Statement(1, "%s", "alter table Altered add y integer"),
      Statement(2, "%s", "insert into lists values(5,'x')"),
      Statement(2, "%s", "update Changed set note='y' where id=1"),
      Statement(3, "%s", "delete from Emptied")};
  static constexpr KeyColumn kByPlace[] = {{0, nullptr}};
  constexpr KeyedTable kKeyed[] = {{"lists", kByPlace}};
  VersionTable version{};
  version.table = "VerTable";
  const DatabaseDescription database{.file = "x.dat",
                                     .version = version,
                                     .catalogue = entries,
                                     .resume = nullptr,
                                     .target_version = 4,
                                     .keyed_tables = kKeyed,
                                     .renumbered = {}};
  EXPECT_EQ(Derive(database).written_tables,
            (std::set<std::string>{"made", "altered", "lists", "changed",
                                   "emptied", "vertable"}));
  // The main database's renumbered lists' table and version table, a table
  // only deleted from, and one only altered.
  const std::set<std::string> main = Derive(MainDatabase()).written_tables;
  for (const char* table : {"listcolumns", "verinfo", "arpos", "instrument"}) {
    EXPECT_EQ(main.count(table), 1u) << table;
  }
}

TEST(ExpectedStateTest, StatementsWhoseEffectCannotBeToldAreRefused) {
  static constexpr KeyColumn kByPlace[] = {{0, nullptr}};
  static constexpr KeyColumn kByName[] = {{1, "listid"}, {2, "name"}};
  constexpr KeyedTable kKeyed[] = {{"lists", kByPlace},
                                   {"listcolumns", kByName}};
  for (const char* sql : {
           "insert into panes values(1,'x')",  // no key known
           "insert into listcolumns values(NULL)",  // no value for its key
           "insert into listcolumns values(NULL,NULL,'x')",
           "update lists set caption='x' where listid=1",
           "update listcolumns set name='y' where idx=3",
           "delete from listcolumns where idx=3",
           "select 1",
       }) {
    SCOPED_TRACE(sql);
    const CatalogueEntry entries[] = {Statement(1, "%s", sql)};
    const DatabaseDescription database{.file = "x.dat",
                                       .version = {},
                                       .catalogue = entries,
                                       .resume = nullptr,
                                       .target_version = 2,
                                       .keyed_tables = kKeyed,
                                       .renumbered = {}};
    const Result<ExpectedState> derived = DeriveExpectedState(database);
    EXPECT_FALSE(derived.ok());
    EXPECT_NE(derived.why().find(sql), std::string::npos) << derived.why();
  }
}

}  // namespace
}  // namespace dbupgrade::check
