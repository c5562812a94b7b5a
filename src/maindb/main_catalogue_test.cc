/*
 * Checks the main database's catalogue in two ways. Three tests walk the entries reached through
 * MainDatabase() and pin down the step order, the number of statements for each failure wording
 * and the place of the two renumberings. A parameterised test then runs the whole upgrade against
 * a recording database that refuses one statement, and compares everything printed. Adding or
 * removing a catalogue entry therefore means updating the expected steps or counts here.
 */
#include "maindb/main_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "maindb/main_upgrade.h"
#include "maindb/renumbered_lists.h"
#include "testing/case_name.h"
#include "testing/recording_console.h"
#include "testing/recording_database.h"
#include "testing/texts.h"

namespace dbupgrade {
namespace {

// Steps 93 to 144 are 52 numbers, and leaving out 118 and 119 gives the fifty.
TEST(MainCatalogueTest, HoldsFiftyStepsInAscendingOrderWithout118And119) {
  std::set<std::int32_t> steps;
  std::int32_t previous = 0;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    // Equality is allowed because a step may have many entries; step 94 alone has 22.
    EXPECT_GE(entry.step, previous) << "entries out of step order";
    previous = entry.step;
    steps.insert(entry.step);
  }
  std::set<std::int32_t> expected;
  for (std::int32_t step = 93; step <= 144; ++step) {
    if (step != 118 && step != 119) expected.insert(step);
  }
  EXPECT_EQ(steps, expected);
}

TEST(MainCatalogueTest, Holds137StatementsWithTheirFailureMessages) {
  // Keyed by std::string so that wordings are counted by their text, not by pointer.
  std::map<std::string, int> by_format;
  int statements = 0;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    const bool is_statement = entry.kind == CatalogueEntry::Kind::kStatement;
    // Together with the next check, this requires each entry to carry exactly one of the two
    // pointers, matching its kind.
    EXPECT_EQ(is_statement, entry.statement != nullptr);
    EXPECT_EQ(is_statement, entry.renumbering == nullptr);
    EXPECT_FALSE(entry.refusal_keeps_version)
        << "no refusal keeps the main database's version";
    if (!is_statement) continue;
    ++statements;
    ++by_format[entry.failure_format];
  }
  EXPECT_EQ(statements, 137);
  // The counts add up to 137, and comparing whole maps also fails on a wording not listed here.
  EXPECT_EQ(by_format, (std::map<std::string, int>{
                           {"\n Execute Sql fail: [%s]", 8},
                           {"\n Execute sql fail: [%s]", 97},
                           {"Execute Sql fail -[%s].\n", 29},
                           {"\n Execute sql fail:[%s]", 2},
                           {"\n Execute Sql fail:[%s]", 1}}));
}

TEST(MainCatalogueTest, RenumberingsCloseStep134AndAreStep135) {
  std::vector<const CatalogueEntry*> step134;
  std::vector<const CatalogueEntry*> step135;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (entry.step == 134) step134.push_back(&entry);
    if (entry.step == 135) step135.push_back(&entry);
  }
  // ASSERT stops the test on a wrong size, since the indexing below would otherwise read past the
  // end.
  ASSERT_EQ(step134.size(), 3u);
  EXPECT_EQ(step134[0]->kind, CatalogueEntry::Kind::kStatement);
  EXPECT_EQ(step134[1]->kind, CatalogueEntry::Kind::kStatement);
  // Compares addresses: the entry must refer to the shared object itself. It comes third because
  // both new rows must exist before they are moved.
  EXPECT_EQ(step134[2]->renumbering, &kList117Renumbering);
  ASSERT_EQ(step135.size(), 1u);
  EXPECT_EQ(step135[0]->renumbering, &kList109Renumbering);
}

struct MessageCase {
  const char* name;
  std::string refused;   // the one statement the database refuses
  std::string printed;   // what the run prints for it
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in place of the
// struct's raw bytes.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class FailureMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FailureMessageTest, PrintsItsExactBytes) {
  testing::RecordingDatabase database;
  database.refused_statements.insert(GetParam().refused);
  testing::RecordingConsole console;

  // Starting at 93, the first step, makes the run reach every statement a case may refuse.
  UpgradeMainDatabase(database, 93, console);

  // Matching the whole output also shows that the run goes on to its closing message after a
  // refusal and prints nothing else.
  EXPECT_EQ(console.output, testing::kOpeningMessage + GetParam().printed + testing::kFinished);
}

// One case for each of the five wordings. Case D spells its Chinese text as GBK bytes, two to a
// character, so 开仓均价 takes eight.
INSTANTIATE_TEST_SUITE_P(
    Messages, FailureMessageTest,
    ::testing::Values(
        MessageCase{"A", "CREATE TABLE Holiday(ID INTEGER PRIMARY KEY,vacations varchar(1024))",
                    "\n Execute Sql fail: [CREATE TABLE Holiday(ID INTEGER PRIMARY KEY,vacations varchar(1024))]"},
        MessageCase{"B", "delete from arpos;",
                    "\n Execute sql fail: [delete from arpos;]"},
        MessageCase{"C", "insert into SOUNDTIP values(7,0,'');",
                    "Execute Sql fail -[insert into SOUNDTIP values(7,0,'');].\n"},
        MessageCase{"D",
                    "insert into listcolumns values(NULL,112,'\xbf\xaa\xb2\xd6\xbe\xf9\xbc\xdb',3289650,6579300,'\xba\xda\xcc\xe5',20,100,11,1,0,0,0);",
                    "\n Execute sql fail:[insert into listcolumns values(NULL,112,'\xbf\xaa\xb2\xd6\xbe\xf9\xbc\xdb',3289650,6579300,'\xba\xda\xcc\xe5',20,100,11,1,0,0,0);]"},
        MessageCase{"E",
                    "create table SerTrigerDel(investor varchar(30),ordersysid varchar(50),tradingday varchar(10) )",
                    "\n Execute Sql fail:[create table SerTrigerDel(investor varchar(30),ordersysid varchar(50),tradingday varchar(10) )]"}),
    testing::CaseName());

}  // namespace
}  // namespace dbupgrade
