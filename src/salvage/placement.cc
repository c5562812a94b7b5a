/*
 * Decides for one group of lost rows at a time which table takes it, or none. TargetOf first looks
 * the root page up, and a root that names a table or belongs to something else settles the matter.
 * Otherwise two searches fill one list of candidates, each put through Fits, and a list of exactly
 * one gives the target. Table shapes and refused groups are cached by table name for the Placer's
 * whole life.
 */
#include "salvage/placement.h"

#include <algorithm>
#include <utility>

#include "common/sql_quoting.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {
namespace {

// The pointer leads into the caller's list of known tables, which must outlive its use.
const KnownTable* Known(const WhereRowsBelong& where,
                        const std::string& table) {
  const auto found = std::find_if(
      where.known.begin(), where.known.end(),
      [&](const KnownTable& known) { return known.name == table; });
  return found != where.known.end() ? &*found : nullptr;
}

// Both searches can find the same table. Listed twice, it would look like two candidates and the
// group would go nowhere.
void AddCandidate(Target target, std::vector<Target>& candidates) {
  const bool listed = std::any_of(
      candidates.begin(), candidates.end(),
      [&](const Target& other) { return other.table == target.table; });
  if (!listed) candidates.push_back(std::move(target));
}

// One range must hold both ends, and then it holds all the rowids between. With the ranges 0 to 8
// and 10 to 18, rowids 15 and 16 pass, while a group from 5 to 12 fails.
bool LayBelowALostPage(const LostGroup& group,
                       const std::vector<LostRowids>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const LostRowids& range) {
                       return range.Holds(group.lowest_rowid) &&
                              range.Holds(group.highest_rowid);
                     });
}

}  // namespace

Result<std::optional<Target>> Placer::TargetOf(const LostGroup& group) {
  // Fits is not asked for a named table: one bad row does not hold back the group, as the mover
  // passes over rows with too many fields one by one.
  const auto named = where_.tables_by_root.find(group.root);
  if (named != where_.tables_by_root.end()) return TargetNamed(named->second);
  if (where_.other_roots.contains(group.root)) return std::optional<Target>();
  std::vector<Target> candidates;
  if (Status found = AddLostRangeCandidates(group, candidates); !found.ok()) {
    return found;
  }
  if (Status found = AddKnownCandidates(group, candidates); !found.ok()) {
    return found;
  }
  if (candidates.size() != 1) return std::optional<Target>();
  return std::optional<Target>(std::move(candidates.front()));
}

Result<std::optional<TableShape>> Placer::ShapeInNewFile(
    const std::string& table) {
  const auto cached = shapes_.find(table);
  // That the file lacks a table is cached too. A table made between two calls still counts as
  // lacking, so later targets carry its statement again, and PlaceGroups runs it just for the
  // table's first group.
  if (cached != shapes_.end()) return cached->second;
  Result<std::optional<TableShape>> shape = ShapeOfTable(out_, table);
  if (shape.ok()) shapes_.emplace(table, *shape);
  return shape;
}

// The table a root page names, as the new file has it, or as a known
// table's statement makes it.
Result<std::optional<Target>> Placer::TargetNamed(const std::string& table) {
  const Result<std::optional<TableShape>> in_file = ShapeInNewFile(table);
  if (!in_file.ok()) return in_file.status();
  if (*in_file) return std::optional<Target>(Target{table, **in_file, {}});
  const KnownTable* known = Known(where_, table);
  if (known == nullptr) return std::optional<Target>();
  const Result<std::optional<TableShape>> made =
      ShapeOfStatement(table, known->create_sql);
  if (!made.ok()) return made.status();
  if (!*made) return std::optional<Target>();
  return std::optional<Target>(Target{table, **made, known->create_sql});
}

Result<bool> Placer::Fits(const LostGroup& group, const std::string& table,
                          const TableShape& shape) {
  // These tests cost no query. The first also stops a group whose lowest and highest rowids say
  // little because some of its rows have none.
  if (!group.all_have_rowids ||
      group.most_fields > static_cast<std::int64_t>(shape.columns.size())) {
    return false;
  }
  // One query finds the refused groups of all roots, so further groups cost a lookup in the set.
  auto refused = refused_groups_.find(table);
  if (refused == refused_groups_.end()) {
    Result<std::set<std::int64_t>> roots =
        GroupsRefusedBy(out_, lost_, lost_fields_, shape);
    if (!roots.ok()) return roots.status();
    refused = refused_groups_.emplace(table, std::move(*roots)).first;
  }
  return !refused->second.contains(group.root);
}

Status Placer::AddLostRangeCandidates(const LostGroup& group,
                                      std::vector<Target>& candidates) {
  for (const auto& [table, ranges] : where_.lost_rowids) {
    if (!LayBelowALostPage(group, ranges)) continue;
    const Result<std::optional<TableShape>> shape = ShapeInNewFile(table);
    if (!shape.ok()) return shape.status();
    if (!*shape) continue;
    const Result<bool> fits = Fits(group, table, **shape);
    if (!fits.ok()) return fits.status();
    if (!*fits) continue;
    // A single row held anywhere in the span rules the table out, even in a gap: a group with
    // rowids 5 and 9 does not go into a table that holds 7.
    const Result<std::int64_t> held =
        QueryInteger(out_, "SELECT count(*) FROM main." + QuotedName(table) +
                               " WHERE " + (*shape)->rowid_name + " BETWEEN " +
                               std::to_string(group.lowest_rowid) + " AND " +
                               std::to_string(group.highest_rowid));
    if (!held.ok()) return held.status();
    if (*held == 0) AddCandidate(Target{table, **shape, {}}, candidates);
  }
  return Status();
}

Status Placer::AddKnownCandidates(const LostGroup& group,
                                  std::vector<Target>& candidates) {
  if (where_.schema_whole) return Status();
  for (const KnownTable& known : where_.known) {
    const Result<std::optional<TableShape>> in_file =
        ShapeInNewFile(known.name);
    if (!in_file.ok()) return in_file.status();
    std::optional<Target> candidate;
    if (*in_file) {
      // A table without an entry counts as left empty, the same as one with 0 rows.
      const auto recovered = where_.recovered.find(known.name);
      const bool left_empty =
          recovered == where_.recovered.end() || recovered->second == 0;
      if (left_empty) candidate = Target{known.name, **in_file, {}};
    } else {
      const Result<std::optional<TableShape>> made =
          ShapeOfStatement(known.name, known.create_sql);
      if (!made.ok()) return made.status();
      // The candidate carries the statement, which tells the caller to make the table before rows
      // go in. A statement that yields no shape gives no candidate.
      if (*made) candidate = Target{known.name, **made, known.create_sql};
    }
    if (!candidate) continue;
    const Result<bool> fits = Fits(group, known.name, candidate->shape);
    if (!fits.ok()) return fits.status();
    if (*fits) AddCandidate(std::move(*candidate), candidates);
  }
  return Status();
}

}  // namespace dbupgrade::salvage
