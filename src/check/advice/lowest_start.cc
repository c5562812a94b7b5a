#include "check/advice/lowest_start.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>

#include "check/inspect/fingerprint.h"
#include "check/inspect/sql_rows.h"
#include "common/console.h"
#include "component/sqlite_database.h"
#include "check/plan/watched_run.h"
#include "driver/making_binder.h"
#include "driver/run.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// A statement of the catalogue that deletes rows or gives them another
// key, read for what it may do to a row.
struct RowsChange {
  std::int32_t step;
  std::string table;  // lower case
  std::vector<ColumnValue> where;
  std::vector<ColumnValue> assignments;  // of key columns; none: a deletion
};

// Every deletion the catalogue sends, also one that makes room for a row of
// its step, and every rename.
std::vector<RowsChange> RowsChanges(const ExpectedState& expected) {
  std::vector<RowsChange> changes;
  for (const CatalogueEffect& effect : expected.effects) {
    for (const SentStatement& sent : effect.sent) {
      if (const auto* deletion = std::get_if<DeleteRows>(&sent.effect)) {
        changes.push_back(
            {effect.step, LowerCase(deletion->table), deletion->where, {}});
      }
    }
  }
  for (const RowsStatement& rename : expected.renames) {
    const auto* update = std::get_if<UpdateRows>(
        &StatementAtPlace(expected.effects, rename.at).effect);
    if (update == nullptr) continue;
    changes.push_back({rename.step, rename.table, update->where,
                       update->assignments});
  }
  return changes;
}

// The value a list of column values gives a key part, if it names it.
const SqlValue* ValueFor(const std::vector<ColumnValue>& values,
                         const KeyPart& part) {
  for (const ColumnValue& value : values) {
    if (!part.name.empty() && LowerCase(value.column) == LowerCase(part.name)) {
      return &value.value;
    }
  }
  return nullptr;
}

// Whether the change may select rows that have this key: it works on the
// key's table, and its condition holds no other value in a key column.
bool MaySelect(const RowsChange& change, const std::string& table,
               const std::vector<KeyPart>& key) {
  if (change.table != table) return false;
  return std::all_of(key.begin(), key.end(), [&](const KeyPart& part) {
    const SqlValue* wanted = ValueFor(change.where, part);
    return wanted == nullptr || *wanted == part.value;
  });
}

// Whether a rename may leave rows with this key: it works on the key's
// table, and what it sets, or else what its condition selects, holds no
// other value in a key column.
bool MayGive(const RowsChange& change, const std::string& table,
             const std::vector<KeyPart>& key) {
  if (change.table != table || change.assignments.empty()) return false;
  return std::all_of(key.begin(), key.end(), [&](const KeyPart& part) {
    const SqlValue* given = ValueFor(change.assignments, part);
    if (given == nullptr) given = ValueFor(change.where, part);
    return given == nullptr || *given == part.value;
  });
}

// What a run must leave to leave the main database as the repair left it.
struct SoughtEnd {
  std::string print;
  const DatabaseReport& repaired;  // its copies of each expected row
  std::vector<RowsChange> changes;
};

// The main database of a run tried from one starting version, watched for
// the moment its end can no longer be the one sought: a row the catalogue
// inserts went in, its key is now held more often than the repair left it,
// and no deletion or rename still to come may take a row of that key away.
// From then on nothing more reaches the view: the rest of that run would
// tell no more.
class EndWatcher final : public WatchedDatabase {
 public:
  EndWatcher(const FolderView& view, const ExpectedState& expected,
             const SoughtEnd& sought)
      : WatchedDatabase(database_, expected.effects, 0),
        database_(view.vfs_name()),
        sought_(sought) {
    for (const ExpectedRow& row : expected.rows) inserting_.emplace(row.at, &row);
  }

  bool cannot_end_there() const { return seen_enough(); }

 private:
  bool EnoughAfter(const std::string& /*sql*/, int result,
                   const std::optional<StatementAt>& at) override {
    return result == orvexdb::kOk && HeldTooOften(at);
  }

  bool HeldTooOften(const std::optional<StatementAt>& at) const {
    if (!at.has_value()) return false;
    const auto inserted = inserting_.find(*at);
    if (inserted == inserting_.end()) return false;
    const ExpectedRow& row = *inserted->second;
    // A row that a later step renames is counted under its last key only.
    if (row.inserted_key != row.key) return false;
    return RowsWithKey(connection(), row.table, row.key).size() >
               sought_.repaired.CopiesOf(row) &&
           !MayBeTakenAway(row);
  }

  bool MayBeTakenAway(const ExpectedRow& row) const {
    return std::any_of(sought_.changes.begin(), sought_.changes.end(),
                       [&](const RowsChange& change) {
                         return change.step >= row.step &&
                                MaySelect(change, row.table, row.key);
                       });
  }

  orvexdb::SqliteDatabase database_;
  const SoughtEnd& sought_;
  std::map<StatementAt, const ExpectedRow*> inserting_;
};

bool RunLeaves(const std::string& folder, std::int32_t starting_version,
               const ExpectedState& expected, const SoughtEnd& sought) {
  const FolderView view(folder);
  {
    // The main database alone: the run ends before the arbitrage phase.
    MakingBinder<EndWatcher> binder(
        [&] { return std::make_unique<EndWatcher>(view, expected, sought); },
        1);
    QuietConsole console;
    RunUpgrade({std::to_string(starting_version)}, binder, console);
    if (!binder.made().empty() && binder.made().front()->cannot_end_there()) {
      return false;
    }
  }
  return FingerprintInView(view, MainDatabase(), expected) == sought.print;
}

// The latest start whose run still sends every statement that can make
// what the repair made: a table or column is made by its step's statement
// alone, a row by its insert, or by a rename that may give its key.
std::int32_t LatestStartThatMakesAll(const ExpectedState& expected,
                                     const DatabaseReport& before,
                                     const SoughtEnd& sought) {
  std::int32_t latest = MainDatabase().target_version;
  for (const ExpectedTable& table : before.missing_tables) {
    latest = std::min(latest, table.step);
  }
  for (const ExpectedColumn& column : before.missing_columns) {
    latest = std::min(latest, column.step);
  }
  for (const ExpectedRow& row : expected.rows) {
    if (sought.repaired.CopiesOf(row) <= before.CopiesOf(row)) continue;
    std::int32_t last_maker = row.step;
    for (const RowsChange& change : sought.changes) {
      if (MayGive(change, row.table, row.key)) {
        last_maker = std::max(last_maker, change.step);
      }
    }
    latest = std::min(latest, last_maker);
  }
  return latest;
}

}  // namespace

std::vector<std::int32_t> StartingVersionClasses() {
  std::vector<std::int32_t> classes = PendingSteps(
      MainDatabase().catalogue, std::numeric_limits<std::int32_t>::min());
  classes.push_back(MainDatabase().target_version);
  return classes;
}

std::optional<std::int32_t> LowestStartingVersion(
    const std::string& folder, const ExpectedState& expected,
    const DatabaseReport& before, const DatabaseReport& repaired,
    const std::string& repaired_print) {
  if (before.row_copies.size() != expected.rows.size() ||
      repaired.row_copies.size() != expected.rows.size()) {
    return std::nullopt;
  }
  const SoughtEnd sought{repaired_print, repaired, RowsChanges(expected)};
  const std::int32_t latest = LatestStartThatMakesAll(expected, before, sought);
  for (const std::int32_t version : StartingVersionClasses()) {
    if (version > latest) break;
    if (RunLeaves(folder, version, expected, sought)) return version;
  }
  return std::nullopt;
}

}  // namespace dbupgrade::check
