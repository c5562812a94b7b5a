#include "check/inspect/list_history.h"

#include <gtest/gtest.h>

#include "maindb/main_catalogue.h"
#include "testing/encoding.h"

namespace dbupgrade::check {
namespace {

std::string G(const std::string& utf8) { return testing::Utf8ToGbk(utf8); }

const ListRenumbering& Rule(std::int32_t list) {
  for (const ListRenumbering* rule : MainDatabase().renumbered.lists) {
    if (rule->list == list) return *rule;
  }
  throw std::logic_error("no such list");
}

// Small lists worked out by hand from the renumbering rules.  List 117: the
// two trigger columns go in front of the order price column, which moves
// back two places with every column at or behind it.  List 109: every
// column moves back one place and "C/S" comes first.
struct Case {
  const char* name;
  std::int32_t list;
  std::vector<ListRow> found;  // rowid order
  std::vector<InsertedColumn> inserted;
  int renumberings;  // -1: nothing explains the list
  std::map<std::int64_t, std::int32_t> single_run;
};

const std::string kAnchor = G("委托价格");
const std::string kType = G("触发类型");
const std::string kCondition = G("触发条件");

std::vector<InsertedColumn> List117Inserts() {
  return {{kType, 3, 134}, {kCondition, 4, 134}, {"X", 5, 142}};
}

TEST(ExplainListTest, TellsHowOftenAListWasRenumberedAndWhereOneRunPutsIt) {
  const std::vector<Case> cases = {
      {"one run", 117,
       {{1, "a", 0}, {2, kAnchor, 3}, {3, "b", 4}, {4, kType, 1},
        {5, kCondition, 2}, {6, "X", 5}},
       List117Inserts(), 1,
       {{1, 0}, {2, 3}, {3, 4}, {4, 1}, {5, 2}, {6, 5}}},
      // The second run inserted the trigger columns and X again and
      // renumbered from the order price column's new place.
      {"run twice", 117,
       {{1, "a", 0}, {2, kAnchor, 5}, {3, "b", 6}, {4, kType, 3},
        {5, kCondition, 4}, {6, "X", 7}, {7, kType, 3}, {8, kCondition, 4},
        {9, "X", 5}},
       List117Inserts(), 2,
       {{1, 0}, {2, 3}, {3, 4}, {4, 1}, {5, 2}, {6, 5}}},
      // A refused move rolled the renumbering back; X came later.
      {"never renumbered", 117,
       {{1, "a", 0}, {2, kAnchor, 1}, {3, "b", 2}, {4, kType, 3},
        {5, kCondition, 4}, {6, "X", 5}},
       List117Inserts(), 0,
       {{1, 0}, {2, 3}, {3, 4}, {4, 1}, {5, 2}, {6, 5}}},
      // A refused insert kept the trigger type out; the renumbering placed
      // the condition, and the type came in last, where its statement puts
      // it.
      {"type inserted late", 117,
       {{1, "a", 0}, {2, kAnchor, 3}, {3, "b", 4}, {5, kCondition, 2},
        {6, "X", 5}, {7, kType, 3}},
       List117Inserts(), 1,
       {{1, 0}, {2, 3}, {3, 4}, {5, 2}, {6, 5}, {7, 1}}},
      // A column moved where no renumbering puts it: a user's layout.
      {"moved by the user", 117,
       {{1, "a", 0}, {2, kAnchor, 3}, {3, "b", 4}, {4, kType, 9},
        {5, kCondition, 2}, {6, "X", 5}},
       List117Inserts(), -1, {}},
      {"list 109 run twice", 109,
       {{1, "p", 2}, {2, "q", 3}, {3, "C/S", 1}, {4, "Y", 4}, {5, "C/S", 0},
        {6, "Y", 3}},
       {{"C/S", 0, 135}, {"Y", 3, 139}}, 2,
       {{1, 1}, {2, 2}, {3, 0}, {4, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ListHistory> history =
        ExplainList(Rule(c.list), c.found, c.inserted);
    if (c.renumberings < 0) {
      EXPECT_FALSE(history.has_value());
      continue;
    }
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->renumberings, c.renumberings);
    EXPECT_EQ(history->single_run, c.single_run);
  }
}

}  // namespace
}  // namespace dbupgrade::check
