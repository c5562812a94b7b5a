#include "salvage/put_back.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "salvage/lost_rows.h"
#include "salvage/placement.h"
#include "salvage/row_inserter.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {
namespace {

// Where each group's rows go, by root page: one inserter for each table,
// the known tables the new file lacks made first.
using Inserters = std::map<std::string, std::unique_ptr<RowInserter>>;

Result<std::map<std::int64_t, RowInserter*>> PlaceGroups(
    sqlite3* out, const std::string& lost, int lost_fields,
    const WhereRowsBelong& where, Inserters& inserters) {
  const Result<std::vector<LostGroup>> groups = ReadLostGroups(out, lost);
  if (!groups.ok()) return groups.status();
  Placer placer(out, lost, lost_fields, where);
  std::map<std::int64_t, RowInserter*> placed;
  for (const LostGroup& group : *groups) {
    Result<std::optional<Target>> target = placer.TargetOf(group);
    if (!target.ok()) return target.status();
    if (!*target) continue;
    std::unique_ptr<RowInserter>& inserter = inserters[(*target)->table];
    if (inserter == nullptr) {
      if ((*target)->create_sql) {
        if (Status made = Execute(out, *(*target)->create_sql); !made.ok()) {
          return Status::Failure("cannot make the known table " +
                                 (*target)->table + ": " + made.why());
        }
      }
      inserter = std::make_unique<RowInserter>(out, (*target)->table,
                                               std::move((*target)->shape));
    }
    placed.emplace(group.root, inserter.get());
  }
  return placed;
}

// Moves each row of a placed group that fits its table, in one pass over
// lost_and_found; the rowids in it of the rows moved go to `moved`.
Status MoveRows(sqlite3* out, const std::string& lost, int lost_fields,
                const std::map<std::int64_t, RowInserter*>& placed,
                std::map<RowInserter*, std::int64_t>& put,
                std::vector<std::int64_t>& moved) {
  std::string sql = "SELECT rowid, rootpgno, id, nfield";
  for (int field = 0; field < lost_fields; ++field) {
    sql += ", c" + std::to_string(field);
  }
  Result<Statement> rows = Prepare(out, sql + " FROM main." + QuoteName(lost));
  if (!rows.ok()) return rows.status();
  sqlite3_stmt* row = rows->get();
  for (;;) {
    const Result<bool> stepped = Step(row);
    if (!stepped.ok()) return stepped.status();
    if (!*stepped) return Status();
    const auto target = placed.find(sqlite3_column_int64(row, 1));
    if (target == placed.end() || sqlite3_column_type(row, 2) == SQLITE_NULL) {
      continue;
    }
    const std::int64_t fields = sqlite3_column_int64(row, 3);
    if (fields > static_cast<std::int64_t>(target->second->column_count()) ||
        fields > lost_fields) {
      continue;
    }
    std::vector<sqlite3_value*> values;
    for (int field = 0; field < fields; ++field) {
      values.push_back(sqlite3_column_value(row, 4 + field));
    }
    const Result<RowInserter::Outcome> outcome =
        target->second->Put(sqlite3_column_int64(row, 2), values);
    if (!outcome.ok()) return outcome.status();
    if (*outcome == RowInserter::Outcome::kPut) {
      moved.push_back(sqlite3_column_int64(row, 0));
      ++put[target->second];
    }
  }
}

Status RemoveMoved(sqlite3* out, const std::string& lost,
                   const std::vector<std::int64_t>& moved) {
  Result<Statement> remove = Prepare(
      out, "DELETE FROM main." + QuoteName(lost) + " WHERE rowid = ?1");
  if (!remove.ok()) return remove.status();
  for (const std::int64_t rowid : moved) {
    sqlite3_reset(remove->get());
    sqlite3_bind_int64(remove->get(), 1, rowid);
    if (const Result<bool> done = Step(remove->get()); !done.ok()) {
      return done.status();
    }
  }
  return Status();
}

Result<std::int64_t> DropWhenEmpty(sqlite3* out, const std::string& lost) {
  const Result<std::int64_t> left =
      QueryInteger(out, "SELECT count(*) FROM main." + QuoteName(lost));
  if (!left.ok() || *left > 0) return left;
  if (Status dropped = Execute(out, "DROP TABLE main." + QuoteName(lost));
      !dropped.ok()) {
    return dropped;
  }
  return left;
}

}  // namespace

Result<PutBack> PutBackLostRows(sqlite3* out, const std::string& lost,
                                const WhereRowsBelong& where) {
  const Result<int> lost_fields = LostFieldCount(out, lost);
  if (!lost_fields.ok()) return lost_fields.status();
  Inserters inserters;
  const Result<std::map<std::int64_t, RowInserter*>> placed =
      PlaceGroups(out, lost, *lost_fields, where, inserters);
  if (!placed.ok()) return placed.status();
  std::map<RowInserter*, std::int64_t> put;
  std::vector<std::int64_t> moved;
  if (Status done = MoveRows(out, lost, *lost_fields, *placed, put, moved);
      !done.ok()) {
    return done;
  }
  if (Status removed = RemoveMoved(out, lost, moved); !removed.ok()) {
    return removed;
  }
  const Result<std::int64_t> left = DropWhenEmpty(out, lost);
  if (!left.ok()) return left.status();
  PutBack put_back;
  for (const auto& [table, inserter] : inserters) {
    put_back.rows_by_table[table] = put[inserter.get()];
  }
  put_back.rows_left = *left;
  return put_back;
}

}  // namespace dbupgrade::salvage
