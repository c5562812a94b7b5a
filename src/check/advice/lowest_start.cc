#include "check/advice/lowest_start.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "check/inspect/fingerprint.h"
#include "check/inspect/sql_rows.h"
#include "common/console.h"
#include "component/forwarding_database.h"
#include "component/sqlite_database.h"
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
class EndWatcher final : public orvexdb::ForwardingDatabase {
 public:
  EndWatcher(const FolderView& view, const ExpectedState& expected,
             const SoughtEnd& sought)
      : ForwardingDatabase(database_),
        database_(view.vfs_name()),
        sought_(sought),
        follower_(expected.effects, 0) {
    for (const ExpectedRow& row : expected.rows) inserting_.emplace(row.at, &row);
  }

  bool cannot_end_there() const { return cannot_end_there_; }

  int Execute(const char* sql) override {
    if (cannot_end_there_) return orvexdb::kWithheld;
    const int result = database_.Execute(sql);
    const std::optional<StatementAt> at = follower_.Sent(sql);
    if (result == orvexdb::kOk) cannot_end_there_ = HeldTooOften(at);
    return result;
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    *out = nullptr;
    if (cannot_end_there_) return orvexdb::kWithheld;
    return database_.Query(sql, out);
  }

 private:
  bool HeldTooOften(const std::optional<StatementAt>& at) const {
    if (!at.has_value()) return false;
    const auto inserted = inserting_.find(*at);
    if (inserted == inserting_.end()) return false;
    const ExpectedRow& row = *inserted->second;
    // A row that a later step renames is counted under its last key only.
    if (row.inserted_key != row.key) return false;
    return RowsWithKey(database_.connection(), row.table, row.key).size() >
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
  RunFollower follower_;
  bool cannot_end_there_ = false;
};

// Hands the driver the watched main database on the view, and no arbitrage
// database: the run ends before the arbitrage phase.
class WatchedMainBinder final : public ComponentBinder {
 public:
  WatchedMainBinder(const FolderView& view, const ExpectedState& expected,
                    const SoughtEnd& sought)
      : main_(view, expected, sought) {}

  DatabaseFactory Bind(std::string* /*failure*/) override {
    return [this]() -> orvexdb::Database* {
      return handed_out_++ == 0 ? &main_ : nullptr;
    };
  }
  const EndWatcher& main() const { return main_; }

 private:
  EndWatcher main_;
  int handed_out_ = 0;
};

bool RunLeaves(const std::string& folder, std::int32_t starting_version,
               const ExpectedState& expected, const SoughtEnd& sought) {
  const FolderView view(folder);
  {
    WatchedMainBinder binder(view, expected, sought);
    QuietConsole console;
    RunUpgrade({std::to_string(starting_version)}, binder, console);
    if (binder.main().cannot_end_there()) return false;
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
  std::vector<std::int32_t> classes;
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (classes.empty() || classes.back() != entry.step) {
      classes.push_back(entry.step);
    }
  }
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
