#include "check/advice/lowest_start.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>

#include "check/inspect/fingerprint.h"
#include "check/inspect/inspection.h"
#include "check/inspect/sql_rows.h"
#include "common/console.h"
#include "component/sqlite_database.h"
#include "check/plan/watched_run.h"
#include "driver/making_binder.h"
#include "driver/run.h"

namespace dbupgrade::check {
namespace {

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
bool MaySelect(const ExpectedState& expected, const RowsStatement& change,
               const std::string& table, const std::vector<KeyPart>& key) {
  if (change.table != table) return false;
  const std::vector<ColumnValue>& where = expected.WhereAt(change.at);
  return std::all_of(key.begin(), key.end(), [&](const KeyPart& part) {
    const SqlValue* wanted = ValueFor(where, part);
    return wanted == nullptr || *wanted == part.value;
  });
}

// Whether a rename may leave rows with this key: it works on the key's
// table, and what it sets, or else what its condition selects, holds no
// other value in a key column.
bool MayGive(const ExpectedState& expected, const RowsStatement& change,
             const std::string& table, const std::vector<KeyPart>& key) {
  const std::vector<ColumnValue>& assignments =
      expected.AssignmentsAt(change.at);
  if (change.table != table || assignments.empty()) return false;
  const std::vector<ColumnValue>& where = expected.WhereAt(change.at);
  return std::all_of(key.begin(), key.end(), [&](const KeyPart& part) {
    const SqlValue* given = ValueFor(assignments, part);
    if (given == nullptr) given = ValueFor(where, part);
    return given == nullptr || *given == part.value;
  });
}

// What a run must leave to leave the main database as the repair left it.
struct SoughtEnd {
  std::string print;
  const DatabaseReport& repaired;  // its copies of each expected row
};

// The main database of a run tried from one starting version, watched for
// the moment it can no longer be named: its end can no longer be the one
// sought (a row the catalogue inserts went in, its key is now held more
// often than the repair left it, and no deletion or rename still to come
// may take a row of that key away), or it has been refused as many
// statements as the quietest run found so far.  From then on nothing more
// reaches the view: the rest of that run would tell no more.
class EndWatcher final : public WatchedDatabase {
 public:
  EndWatcher(const FolderView& view, const ExpectedState& expected,
             const SoughtEnd& sought, std::size_t fewer_than)
      : WatchedDatabase(database_, expected.effects, 0),
        database_(view.vfs_name()),
        expected_(expected),
        sought_(sought),
        fewer_than_(fewer_than) {}

  bool passed_over() const { return seen_enough(); }

 private:
  bool EnoughAfter(const std::string& /*sql*/, int result,
                   const std::optional<StatementAt>& at) override {
    if (result == orvexdb::kOk) return HeldTooOften(at);
    if (Reported(at)) ++refused_;
    return refused_ >= fewer_than_;
  }

  // A refused statement that the run reports: one of the catalogue's own
  // entries, not one a renumbering sends, which the run never reports.
  bool Reported(const std::optional<StatementAt>& at) const {
    return at.has_value() &&
           expected_.effects[at->entry].renumbering == nullptr;
  }

  bool HeldTooOften(const std::optional<StatementAt>& at) const {
    if (!at.has_value()) return false;
    const ExpectedRow* inserted = expected_.RowInsertedAt(*at);
    if (inserted == nullptr) return false;
    const ExpectedRow& row = *inserted;
    // A row that a later step renames is counted under its last key only.
    if (row.inserted_key != row.key) return false;
    return RowsWithKey(connection(), row.table, row.key).size() >
               sought_.repaired.CopiesOf(row) &&
           !MayBeTakenAway(row);
  }

  bool MayBeTakenAway(const ExpectedRow& row) const {
    const std::int32_t step = expected_.StepAt(row.at);
    return std::any_of(expected_.row_changes.begin(),
                       expected_.row_changes.end(),
                       [&](const RowsStatement& change) {
                         return expected_.StepAt(change.at) >= step &&
                                MaySelect(expected_, change, row.table,
                                          row.key);
                       });
  }

  orvexdb::SqliteDatabase database_;
  const ExpectedState& expected_;
  const SoughtEnd& sought_;
  const std::size_t fewer_than_;
  std::size_t refused_ = 0;
};

// The run from one starting version, tried on a fresh view: what it is
// refused, when it leaves the database as sought and is refused fewer
// than fewer_than statements.
std::optional<std::vector<Refusal>> TryStart(const std::string& folder,
                                             std::int32_t starting_version,
                                             const KnownDatabase& database,
                                             const SoughtEnd& sought,
                                             std::size_t fewer_than) {
  const FolderView view(folder);
  std::vector<Refusal> refused;
  {
    // The database a starting version is for alone, which a run upgrades
    // first: the run ends before the next one.
    MakingBinder<EndWatcher> binder(
        [&] {
          return std::make_unique<EndWatcher>(view, database.expected, sought,
                                              fewer_than);
        },
        1);
    QuietConsole console;
    RunOutcome run =
        RunUpgrade({std::to_string(starting_version)}, binder, console);
    if (!binder.made().empty() && binder.made().front()->passed_over()) {
      return std::nullopt;
    }
    refused = std::move(run.main.refused);
  }
  if (refused.size() >= fewer_than ||
      FingerprintInView(view, database) != sought.print) {
    return std::nullopt;
  }
  return refused;
}

// The latest start whose run still sends every statement that can make
// what the repair made: a table or column is made by its step's statement
// alone, a row by its insert, or by a rename that may give its key.
std::int32_t LatestStartThatMakesAll(const DatabaseReport& before,
                                     const SoughtEnd& sought) {
  const ExpectedState& expected = before.expected();
  std::int32_t latest = before.target_version();
  for (const ExpectedTable& table : before.missing_tables) {
    latest = std::min(latest, expected.StepAt(table.at));
  }
  for (const ExpectedColumn& column : before.missing_columns) {
    latest = std::min(latest, expected.StepAt(column.at));
  }
  for (const ExpectedRow& row : expected.rows) {
    if (sought.repaired.CopiesOf(row) <= before.CopiesOf(row)) continue;
    std::int32_t last_maker = expected.StepAt(row.at);
    for (const RowsStatement& change : expected.row_changes) {
      if (MayGive(expected, change, row.table, row.key)) {
        last_maker = std::max(last_maker, expected.StepAt(change.at));
      }
    }
    latest = std::min(latest, last_maker);
  }
  return latest;
}

// The starting versions up to the latest worth a trial, nearest the step
// where the run picks up first: from it down, then up from it.
std::vector<std::int32_t> TrialOrder(const std::vector<std::int32_t>& classes,
                                     std::int32_t picks_up_at,
                                     std::int32_t latest) {
  std::vector<std::int32_t> order;
  for (auto version = classes.rbegin(); version != classes.rend(); ++version) {
    if (*version <= std::min(picks_up_at, latest)) order.push_back(*version);
  }
  for (const std::int32_t version : classes) {
    if (version > picks_up_at && version <= latest) order.push_back(version);
  }
  return order;
}

}  // namespace

std::vector<std::int32_t> StartingVersionClasses(
    const DatabaseDescription& database) {
  std::vector<std::int32_t> classes = PendingSteps(
      database.catalogue, std::numeric_limits<std::int32_t>::min());
  classes.push_back(database.target_version);
  return classes;
}

std::optional<QuietestStart> QuietestStartingVersion(
    const std::string& folder, const DatabaseReport& before,
    const DatabaseReport& repaired, const std::string& repaired_print,
    std::int32_t picks_up_at, std::size_t fewer_than) {
  const ExpectedState& expected = before.expected();
  if (before.row_copies.size() != expected.rows.size() ||
      repaired.row_copies.size() != expected.rows.size()) {
    return std::nullopt;
  }
  const SoughtEnd sought{repaired_print, repaired};
  const std::int32_t latest = LatestStartThatMakesAll(before, sought);
  std::optional<QuietestStart> quietest;
  // In the order in which, of runs refused equally many, the first is
  // named: a later one only when its run is refused fewer statements.
  for (const std::int32_t version : TrialOrder(
           StartingVersionClasses(before.description()), picks_up_at, latest)) {
    if (fewer_than == 0) break;  // no run can be refused fewer
    if (std::optional<std::vector<Refusal>> refused =
            TryStart(folder, version, *before.database, sought, fewer_than)) {
      fewer_than = refused->size();
      quietest = QuietestStart{version, std::move(*refused)};
    }
  }
  return quietest;
}

}  // namespace dbupgrade::check
