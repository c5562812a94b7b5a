#include "salvage/put_back.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/sql_quoting.h"
#include "salvage/lost_rows.h"
#include "salvage/placement.h"
#include "salvage/row_inserter.h"
#include "salvage/sql.h"

namespace dbupgrade::salvage {
namespace {

// The rowids in lost_and_found of the rows moved, as runs of consecutive
// rowids: a pass meets the rows in rowid order, and the rows of one page
// lie together, so that the runs take little memory however many rows move.
class RowidRuns {
 public:
  void Add(std::int64_t rowid) {
    if (!runs_.empty() && runs_.back().second + 1 == rowid) {
      runs_.back().second = rowid;
    } else {
      runs_.emplace_back(rowid, rowid);
    }
    ++count_;
  }
  std::int64_t count() const { return count_; }
  const std::vector<std::pair<std::int64_t, std::int64_t>>& runs() const {
    return runs_;
  }

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> runs_;  // first, last
  std::int64_t count_ = 0;
};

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
        if (Status made = ExecuteCreateStatement(out, *(*target)->create_sql);
            !made.ok()) {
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
// lost_and_found, noting the rows moved; `rowids_taken` counts the rows
// left for a pass that gives new rowids.
class RowMover {
 public:
  RowMover(sqlite3* out, int lost_fields,
           const std::map<std::int64_t, RowInserter*>& placed)
      : out_(out), lost_fields_(lost_fields), placed_(placed) {}

  Status Pass(const std::string& lost, RowInserter::Rowid rowids) {
    std::string sql = "SELECT rowid, rootpgno, id, nfield";
    for (int field = 0; field < lost_fields_; ++field) {
      sql += ", c" + std::to_string(field);
    }
    Result<Statement> rows =
        Prepare(out_, sql + " FROM main." + QuotedName(lost));
    if (!rows.ok()) return rows.status();
    rowids_taken_ = 0;
    for (;;) {
      const Result<bool> stepped = Step(rows->get());
      if (!stepped.ok()) return stepped.status();
      if (!*stepped) return Status();
      if (Status moved = Move(rows->get(), rowids); !moved.ok()) return moved;
    }
  }

  std::int64_t rowids_taken() const { return rowids_taken_; }
  const RowidRuns& moved() const { return moved_; }
  std::int64_t put(RowInserter* inserter) const {
    const auto found = put_.find(inserter);
    return found != put_.end() ? found->second : 0;
  }

 private:
  Status Move(sqlite3_stmt* row, RowInserter::Rowid rowids) {
    const auto target = placed_.find(sqlite3_column_int64(row, 1));
    if (target == placed_.end() || sqlite3_column_type(row, 2) == SQLITE_NULL) {
      return Status();
    }
    const std::int64_t fields = sqlite3_column_int64(row, 3);
    if (fields > static_cast<std::int64_t>(target->second->column_count()) ||
        fields > lost_fields_) {
      return Status();
    }
    std::vector<sqlite3_value*> values;
    for (int field = 0; field < fields; ++field) {
      values.push_back(sqlite3_column_value(row, 4 + field));
    }
    const Result<RowInserter::Outcome> outcome =
        target->second->Put(sqlite3_column_int64(row, 2), values, rowids);
    if (!outcome.ok()) return outcome.status();
    if (*outcome == RowInserter::Outcome::kRowidTaken) ++rowids_taken_;
    if (*outcome == RowInserter::Outcome::kPut) {
      moved_.Add(sqlite3_column_int64(row, 0));
      ++put_[target->second];
    }
    return Status();
  }

  sqlite3* out_;
  int lost_fields_;
  const std::map<std::int64_t, RowInserter*>& placed_;
  RowidRuns moved_;
  std::map<RowInserter*, std::int64_t> put_;
  std::int64_t rowids_taken_ = 0;
};

Status Drop(sqlite3* out, const std::string& lost) {
  return Execute(out, "DROP TABLE main." + QuotedName(lost));
}

// Takes the rows moved out of lost_and_found, and drops it when none is
// left (at once when every row moved, the usual case): how many are left.
Result<std::int64_t> RemoveMoved(sqlite3* out, const std::string& lost,
                                 const RowidRuns& moved) {
  const Result<std::int64_t> rows =
      QueryInteger(out, "SELECT count(*) FROM main." + QuotedName(lost));
  if (!rows.ok()) return rows;
  const std::int64_t left = *rows - moved.count();
  if (left == 0) {
    if (Status dropped = Drop(out, lost); !dropped.ok()) return dropped;
    return left;
  }
  Result<Statement> remove =
      Prepare(out, "DELETE FROM main." + QuotedName(lost) +
                       " WHERE rowid BETWEEN ?1 AND ?2");
  if (!remove.ok()) return remove.status();
  for (const auto& [first, last] : moved.runs()) {
    sqlite3_reset(remove->get());
    sqlite3_bind_int64(remove->get(), 1, first);
    sqlite3_bind_int64(remove->get(), 2, last);
    if (const Result<bool> done = Step(remove->get()); !done.ok()) {
      return done.status();
    }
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
  // Rows that keep their rowids first; then, where a row's rowid was
  // taken, a pass that gives new ones (a row moved in the first pass is the
  // same row as its table holds, and stays where it is).
  RowMover mover(out, *lost_fields, *placed);
  if (Status done = mover.Pass(lost, RowInserter::Rowid::kKeep); !done.ok()) {
    return done;
  }
  if (mover.rowids_taken() > 0) {
    if (Status done = mover.Pass(lost, RowInserter::Rowid::kNewWhereTaken);
        !done.ok()) {
      return done;
    }
  }
  const Result<std::int64_t> left = RemoveMoved(out, lost, mover.moved());
  if (!left.ok()) return left.status();
  PutBack put_back;
  for (const auto& [table, inserter] : inserters) {
    put_back.rows_by_table[table] = mover.put(inserter.get());
  }
  put_back.rows_left = *left;
  return put_back;
}

}  // namespace dbupgrade::salvage
