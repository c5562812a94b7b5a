#include "check/inspect/catalogue_effects.h"

#include <gtest/gtest.h>

#include "arbdb/arbitrage_upgrade.h"
#include "common/format.h"
#include "maindb/main_catalogue.h"
#include "maindb/renumbered_lists.h"

namespace dbupgrade::check {
namespace {

CatalogueEffects Effects(const DatabaseDescription& database) {
  Result<CatalogueEffects> effects = ReadCatalogueEffects(database);
  EXPECT_TRUE(effects.ok()) << effects.why();
  return effects.ok() ? std::move(effects).value() : CatalogueEffects{};
}

// The kind of effect a statement's first word promises, told apart from
// the reader: its variant index.
std::size_t KindByFirstWord(std::string_view sql) {
  std::string word(sql.substr(0, sql.find_first_of(" (")));
  for (char& c : word) c = static_cast<char>(std::tolower(c));
  if (word == "create") return 0;
  if (word == "alter") return 1;
  if (word == "insert") return 2;
  if (word == "update") return 3;
  if (word == "delete") return 4;
  return 5;  // begin, commit, rollback
}

// Every statement of both catalogues, an operation's own included, is read
// one by one, into the effect its first word promises.
TEST(CatalogueEffectsTest, EveryCatalogueStatementIsRead) {
  std::size_t statements = 0;
  for (const DatabaseDescription* database :
       {&MainDatabase(), &ArbitrageDatabase()}) {
    for (const CatalogueEntry& entry : database->catalogue) {
      if (entry.kind != CatalogueEntry::Kind::kStatement) continue;
      ++statements;
      const Result<SqlStatement> read = ReadSqlStatement(entry.statement);
      ASSERT_TRUE(read.ok()) << "step " << entry.step << ": " << read.why()
                             << ": " << entry.statement;
      EXPECT_EQ(read->index(), KindByFirstWord(entry.statement))
          << entry.statement;
    }
    const CatalogueEffects effects = Effects(*database);
    ASSERT_EQ(effects.size(), database->catalogue.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
      const CatalogueEntry& entry = database->catalogue[i];
      EXPECT_EQ(effects[i].step, entry.step);
      EXPECT_EQ(effects[i].renumbering, entry.renumbering);
      const std::size_t sent =
          entry.kind == CatalogueEntry::Kind::kStatement
              ? 1
              : StatementsOfRenumbering(*entry.renumbering).size();
      ASSERT_EQ(effects[i].sent.size(), sent) << "entry " << i;
      for (const SentStatement& statement : effects[i].sent) {
        EXPECT_EQ(statement.effect.index(), KindByFirstWord(statement.text))
            << statement.text;
      }
    }
  }
  // Both catalogues together hold this many statement entries.
  EXPECT_EQ(statements, 159u);
}

std::size_t EntryOf(const ListRenumbering& renumbering) {
  const auto catalogue = MainDatabase().catalogue;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if (catalogue[i].renumbering == &renumbering) return i;
  }
  ADD_FAILURE() << "no entry";
  return 0;
}

// A run is followed entry by entry: what it sends is the catalogue's from
// where the run started, and whatever else it sends is none of it.
TEST(CatalogueEffectsTest, ARunIsFollowedByWhatItSends) {
  const CatalogueEffects effects = Effects(MainDatabase());
  const std::size_t list109 = EntryOf(kList109Renumbering);
  const std::string first = MainDatabase().catalogue[0].statement;
  const std::string later = MainDatabase().catalogue[list109 + 1].statement;
  struct Case {
    std::size_t first_entry;
    std::vector<std::string> sent;
    std::optional<StatementAt> last;
  };
  const Case cases[] = {
      {0, {first}, StatementAt{0, 0}},
      {0, {first, later}, StatementAt{list109 + 1, 0}},
      // Sent before the entry the run started from: not the run's.
      {1, {first}, std::nullopt},
      // The version's own statement.
      {0, {FormatWithNumber(MainDatabase().version.store, 145)}, std::nullopt},
      // The renumbering's inserted row, its query and one of its moves.
      {list109, {renumbering_text::kInsertList109CsColumn},
       StatementAt{list109, 2}},
      {list109, {renumbering_text::kList109Query}, std::nullopt},
      {list109,
       {"update listcolumns set idx=4 where listid=109 and name='C/S';"},
       std::nullopt},
      // Once past an entry, the run does not send it again.
      {0, {later, first}, std::nullopt},
  };
  for (const Case& c : cases) {
    RunFollower follower(effects, c.first_entry);
    std::optional<StatementAt> last;
    for (const std::string& sql : c.sent) last = follower.Sent(sql);
    EXPECT_EQ(last, c.last) << c.sent.back();
  }
}

}  // namespace
}  // namespace dbupgrade::check
