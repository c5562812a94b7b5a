// What each entry of a database's catalogue does, read from its SQL once:
// the table it creates, the column it adds, the keyed row it inserts, the
// rows it renames or deletes, or the renumbering of a grid list with every
// statement that renumbering may send.  The expectations, the inspection,
// the plan, the search for where a run stopped and that for the starting
// version to advise all look an effect up by its entry's number; none of
// them reads SQL again.
#ifndef DBUPGRADE_CHECK_INSPECT_CATALOGUE_EFFECTS_H_
#define DBUPGRADE_CHECK_INSPECT_CATALOGUE_EFFECTS_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/inspect/sql_reader.h"
#include "common/database_description.h"

namespace dbupgrade::check {

// One statement an entry sends: its text, as sent (an operation's with
// example values where the run fills them in), and what it does.
struct SentStatement {
  std::string text;
  SqlStatement effect;
};

// Where a statement stands in the catalogue: its entry, and its place
// among the statements that entry sends (0 for a plain statement).
struct StatementAt {
  std::size_t entry = 0;
  std::size_t sent = 0;

  friend auto operator<=>(const StatementAt&, const StatementAt&) = default;
};

struct CatalogueEffect {
  std::int32_t step;
  // The grid list's renumbering the entry runs; null for a statement.
  const ListRenumbering* renumbering = nullptr;
  // A statement entry's one statement, or every statement the renumbering
  // may send, in the order it sends them.
  std::vector<SentStatement> sent;
};

// Indexed by entry, as the catalogue's.
using CatalogueEffects = std::vector<CatalogueEffect>;

// Every entry read, or, when a statement cannot be read, its step, why,
// and the statement.
Result<CatalogueEffects> ReadCatalogueEffects(
    const DatabaseDescription& database);

const SentStatement& StatementAtPlace(const CatalogueEffects& effects,
                                      const StatementAt& at);

// Follows a run through the catalogue by the statements it sends.  A run
// sends the entries in order, from one entry on; whatever else it sends
// (the version table's statements, a renumbering's query and its moves
// with their real values) is none of them.
class RunFollower {
 public:
  RunFollower(const CatalogueEffects& effects, std::size_t first_entry)
      : effects_(effects), next_entry_(first_entry) {}

  // The catalogue's statement that the run sent now, if it is one.
  std::optional<StatementAt> Sent(std::string_view sql);

 private:
  const CatalogueEffects& effects_;
  std::size_t next_entry_;
};

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_CATALOGUE_EFFECTS_H_
