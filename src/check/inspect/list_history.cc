#include "check/inspect/list_history.h"

#include <algorithm>
#include <set>

#include "common/renumbering.h"

namespace dbupgrade::check {
namespace {

// Histories differ in which inserts of the placed columns a renumbering
// followed; a list with more such rows than this is not worked out.
constexpr std::size_t kMostCopies = 8;

std::set<std::string> Names(const std::vector<ListRow>& columns) {
  std::set<std::string> names;
  for (const ListRow& column : columns) names.insert(column.name);
  return names;
}

// What the rule says of itself: the columns it places, the rows it adds,
// and how far it moves a column back.
struct RuleShape {
  std::set<std::string> placed;
  std::set<std::string> added;
  std::int32_t places = 0;

  explicit RuleShape(const ListRenumbering& rule)
      : placed(rule.placed.begin(), rule.placed.end()),
        places(static_cast<std::int32_t>(rule.shift)) {
    if (rule.inserted_name != nullptr) added.insert(rule.inserted_name);
  }
};

// One event of a history: a row inserted, or the renumbering made (after
// the row of that time, or, for a rule that adds rows, as that row).
struct Event {
  std::size_t row;  // index into the rows found
  bool renumbering_after = false;
};

class Explainer {
 public:
  Explainer(const ListRenumbering& rule, const std::vector<ListRow>& found,
            const std::vector<InsertedColumn>& inserted)
      : rule_(rule), shape_(rule), found_(found), inserted_(inserted) {
    for (const InsertedColumn& column : inserted) {
      catalogue_position_.emplace(column.name, column.position);
    }
    moved_ = Names(PlanRenumbering(rule, found).moves);
  }

  std::optional<ListHistory> Explain() {
    const std::vector<std::vector<std::size_t>> candidates = Histories();
    std::optional<ListHistory> best;
    std::size_t best_holes = 0;
    for (const std::vector<std::size_t>& renumbered_after : candidates) {
      const std::vector<std::int32_t> base = BasePositions(renumbered_after);
      if (Replay(renumbered_after, base) != FoundPositions()) continue;
      // Of the histories that explain the list, the one whose own columns
      // were laid out without gaps, as the client lays them out.
      const std::size_t holes = Holes(base);
      if (best.has_value() && holes >= best_holes) continue;
      best = ListHistory{static_cast<int>(renumbered_after.size()),
                         SingleRun(base)};
      best_holes = holes;
    }
    return best;
  }

 private:
  bool IsCatalogue(const ListRow& row) const {
    return catalogue_position_.count(row.name) > 0;
  }
  bool IsAdded(const ListRow& row) const {
    return shape_.added.count(row.name) > 0;
  }

  std::vector<std::int32_t> FoundPositions() const {
    std::vector<std::int32_t> positions;
    for (const ListRow& row : found_) positions.push_back(row.position);
    return positions;
  }

  // The rows after which a renumbering may have been made.  A rule that
  // adds rows makes each of them itself, so its renumberings are known;
  // otherwise a renumbering follows the insert of a column it places (a
  // run inserts them just before it), and every choice of such inserts is
  // a history to try.
  std::vector<std::vector<std::size_t>> Histories() const {
    std::vector<std::size_t> added;
    std::vector<std::size_t> after;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (IsAdded(found_[i])) added.push_back(i);
      if (shape_.placed.count(found_[i].name) > 0) after.push_back(i);
    }
    if (!shape_.added.empty()) return {added};
    if (after.size() > kMostCopies) return {};
    std::vector<std::vector<std::size_t>> histories;
    for (std::size_t mask = 0; mask < (std::size_t{1} << after.size()); ++mask) {
      std::vector<std::size_t> chosen;
      for (std::size_t n = 0; n < after.size(); ++n) {
        if ((mask & (std::size_t{1} << n)) != 0) chosen.push_back(after[n]);
      }
      histories.push_back(chosen);
    }
    return histories;
  }

  // Where each row began: a catalogue column where its statement put it,
  // any other column where it was before the renumberings that came after
  // it moved it.
  std::vector<std::int32_t> BasePositions(
      const std::vector<std::size_t>& renumbered_after) const {
    std::vector<std::int32_t> base;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      const ListRow& row = found_[i];
      if (IsCatalogue(row)) {
        base.push_back(catalogue_position_.at(row.name));
        continue;
      }
      std::int32_t later = 0;
      if (moved_.count(row.name) > 0) {
        for (const std::size_t at : renumbered_after) later += at >= i ? 1 : 0;
      }
      base.push_back(row.position - later * shape_.places);
    }
    return base;
  }

  // The positions a history leaves the rows found at.
  std::vector<std::int32_t> Replay(const std::vector<std::size_t>& renumbered_after,
                                   const std::vector<std::int32_t>& base) const {
    std::vector<ListRow> rows;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      const bool renumbers_here = std::find(renumbered_after.begin(),
                                            renumbered_after.end(),
                                            i) != renumbered_after.end();
      if (IsAdded(found_[i])) {
        ApplyRenumbering(rule_, &rows);  // adds this very row
        continue;
      }
      rows.push_back({.name = found_[i].name, .position = base[i]});
      if (renumbers_here) ApplyRenumbering(rule_, &rows);
    }
    std::vector<std::int32_t> positions;
    for (const ListRow& row : rows) positions.push_back(row.position);
    return positions;
  }

  // One run: the client's columns, then the catalogue's, each once and in
  // the catalogue's order, with the renumbering made once in its place.
  std::map<std::int64_t, std::int32_t> SingleRun(
      const std::vector<std::int32_t>& base) const {
    std::vector<ListRow> rows;
    std::vector<std::int64_t> rowids;
    std::optional<std::int64_t> first_catalogue_row;
    for (const ListRow& row : found_) {
      if (IsCatalogue(row)) {
        first_catalogue_row = std::min(first_catalogue_row.value_or(row.rowid),
                                       row.rowid);
      }
    }
    const auto add_own = [&](bool before_catalogue) {
      for (std::size_t i = 0; i < found_.size(); ++i) {
        if (IsCatalogue(found_[i])) continue;
        const bool before = !first_catalogue_row.has_value() ||
                            found_[i].rowid < *first_catalogue_row;
        if (before != before_catalogue) continue;
        rows.push_back({.name = found_[i].name, .position = base[i]});
        rowids.push_back(found_[i].rowid);
      }
    };
    const auto oldest = [&](const std::string& name) -> std::optional<std::int64_t> {
      for (const ListRow& row : found_) {
        if (row.name == name) return row.rowid;
      }
      return std::nullopt;
    };
    bool renumbered = false;
    const auto renumber = [&] {
      const std::size_t before = rows.size();
      ApplyRenumbering(rule_, &rows);
      for (std::size_t i = before; i < rows.size(); ++i) {
        rowids.push_back(oldest(rows[i].name).value_or(-1));
      }
      renumbered = true;
    };
    add_own(true);
    for (const InsertedColumn& column : inserted_) {
      if (!renumbered && column.step > rule_.step) renumber();
      if (shape_.added.count(column.name) > 0) continue;
      rows.push_back({.name = column.name, .position = column.position});
      rowids.push_back(oldest(column.name).value_or(-1));
    }
    if (!renumbered) renumber();
    add_own(false);
    std::map<std::int64_t, std::int32_t> positions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A row the list does not hold (a column never inserted) is skipped:
      // the single run is asked only where the rows found lie.
      if (rowids[i] >= 0) positions.emplace(rowids[i], rows[i].position);
    }
    return positions;
  }

  // Positions between the client's lowest and highest that none of its own
  // columns holds.
  std::size_t Holes(const std::vector<std::int32_t>& base) const {
    std::set<std::int32_t> held;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (!IsCatalogue(found_[i])) held.insert(base[i]);
    }
    if (held.empty()) return 0;
    const auto span = static_cast<std::size_t>(
        static_cast<std::int64_t>(*held.rbegin()) - *held.begin() + 1);
    return span - held.size();
  }

  const ListRenumbering& rule_;
  RuleShape shape_;
  const std::vector<ListRow>& found_;
  const std::vector<InsertedColumn>& inserted_;
  std::map<std::string, std::int32_t> catalogue_position_;
  std::set<std::string> moved_;
};

}  // namespace

bool RenumberingRepeated(const ListRenumbering& renumbering,
                         const std::vector<ListRow>& found) {
  const RuleShape shape(renumbering);
  std::map<std::string, int> copies;
  for (const ListRow& row : found) {
    if (shape.placed.count(row.name) > 0 || shape.added.count(row.name) > 0) {
      if (++copies[row.name] > 1) return true;
    }
  }
  return false;
}

std::optional<ListHistory> ExplainList(
    const ListRenumbering& renumbering, const std::vector<ListRow>& found,
    const std::vector<InsertedColumn>& inserted) {
  return Explainer(renumbering, found, inserted).Explain();
}

}  // namespace dbupgrade::check
