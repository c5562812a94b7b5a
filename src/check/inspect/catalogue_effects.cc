/*
 * Turns a catalogue into a list of parsed effects, one per entry at the same index, and finds a
 * run's place in it by comparing statement texts. A plain entry gives one text, a renumbering
 * those it may send; the first text that cannot be read fails the whole list.
 */
#include "check/inspect/catalogue_effects.h"

#include "common/format.h"

namespace dbupgrade::check {
namespace {

// An operation's statement with example values where the run fills them in.
std::string Example(const char* statement_template) {
  // The values only make the template readable as SQL; a move that a run sends with other values
  // does not equal this text.
  return FormatWithText(FormatWithNumber(statement_template, 0), "'x'");
}

}  // namespace

Result<CatalogueEffects> ReadCatalogueEffects(
    const DatabaseDescription& database) {
  CatalogueEffects effects;
  effects.reserve(database.catalogue.size());
  for (const CatalogueEntry& entry : database.catalogue) {
    CatalogueEffect effect{entry.step, nullptr, {}};
    std::vector<std::string> texts;
    if (entry.kind == CatalogueEntry::Kind::kStatement) {
      texts.emplace_back(entry.statement);
    } else {
      effect.renumbering = entry.renumbering;
      for (const char* sent : StatementsOfRenumbering(*entry.renumbering)) {
        texts.push_back(Example(sent));
      }
    }
    for (std::string& text : texts) {
      Result<SqlStatement> read = ReadSqlStatement(text);
      if (!read.ok()) {
        return Status::Failure("step " + std::to_string(entry.step) + ": " +
                               read.why() + ": " + text);
      }
      effect.sent.push_back({std::move(text), std::move(read).value()});
    }
    effects.push_back(std::move(effect));
  }
  return effects;
}

const SentStatement& StatementAtPlace(const CatalogueEffects& effects,
                                      const StatementAt& at) {
  return effects.at(at.entry).sent.at(at.sent);
}

// Searches from the current entry onwards and keeps its place when nothing matches, so a query in
// between does not disturb it. After a match in entry 5, entries 0 to 4 are out of reach.
std::optional<StatementAt> RunFollower::Sent(std::string_view sql) {
  for (std::size_t entry = next_entry_; entry < effects_.size(); ++entry) {
    const std::vector<SentStatement>& sent = effects_[entry].sent;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].text != sql) continue;
      // A renumbering goes on sending after this one: the run is still at
      // this entry.
      next_entry_ = entry;
      return StatementAt{entry, i};
    }
  }
  return std::nullopt;
}

}  // namespace dbupgrade::check
