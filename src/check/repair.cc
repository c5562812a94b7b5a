#include "check/repair.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>

#include "arbdb/arbitrage_upgrade.h"
#include "check/backup_guard.h"
#include "check/plan.h"
#include "check/readable_text.h"
#include "check/utf8_path.h"
#include "common/format.h"
#include "component/sqlite_database.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// The first line of what SQLite's quick check reports: "ok", or the first
// damage it found.
std::string QuickCheck(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &statement,
                         nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(connection);
  }
  std::string result;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  } else {
    result = sqlite3_errmsg(connection);
  }
  sqlite3_finalize(statement);
  return result;
}

std::string LocalTimeStamp() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  return stamp;
}

// Whether two files hold the same bytes.
bool SameBytes(const std::filesystem::path& one,
               const std::filesystem::path& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  if (!a || !b) return false;
  std::vector<char> chunk_a(1 << 16);
  std::vector<char> chunk_b(1 << 16);
  for (;;) {
    a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size()));
    b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size()));
    if (a.gcount() != b.gcount()) return false;
    if (a.gcount() == 0) return true;
    if (!std::equal(chunk_a.begin(), chunk_a.begin() + a.gcount(),
                    chunk_b.begin())) {
      return false;
    }
  }
}

// Whether a run of the version query gives a row: false when the version
// table or its row is missing.
bool VersionTableHasItsTable(sqlite3* connection, const VersionTable& version) {
  sqlite3_stmt* statement = nullptr;
  const bool prepared = sqlite3_prepare_v2(connection, version.query, -1,
                                           &statement, nullptr) == SQLITE_OK;
  sqlite3_finalize(statement);
  return prepared;
}

// One database's repair, on a connection that holds it.
class DatabaseMender {
 public:
  DatabaseMender(orvexdb::SqliteDatabase& database,
                 const DatabaseDescription& description,
                 const ExpectedState& expected, const StatementGate& gate,
                 DatabaseRepair* repair)
      : database_(database),
        connection_(database.connection()),
        description_(description),
        expected_(expected),
        gate_(gate),
        repair_(repair) {}

  DatabaseReport Inspect() const {
    return InspectDatabase(connection_, description_, expected_);
  }

  // Sends one statement of the repair.  The first one the database refuses
  // ends the mending: nothing is sent after it.
  bool Send(const std::string& statement) {
    if (refusal_.has_value()) return false;
    if (gate_) gate_(statement);
    const int result = database_.Execute(statement.c_str());
    if (result == orvexdb::kOk) return true;
    refusal_ = ReadableText(statement) + " (" +
               (result > 0 ? sqlite3_errmsg(connection_) : "not sent") + ")";
    return false;
  }

  // What the database refused, in UTF-8; none while it refused nothing.
  const std::optional<std::string>& refusal() const { return refusal_; }

  // Rolls back what is still open: whatever a refusal left, or the whole
  // repair when it is not to be committed.  SQLite itself ends the
  // transaction on some failures (a full disk, an I/O error), so its own
  // connection is asked first.
  void RollBackWhatIsOpen() {
    if (sqlite3_get_autocommit(connection_) != 0) return;
    if (gate_) gate_("ROLLBACK;");
    if (database_.Execute("ROLLBACK;") != orvexdb::kOk && !refusal_) {
      refusal_ = std::string("ROLLBACK; (") + sqlite3_errmsg(connection_) + ")";
    }
  }

  void Record(Mend::Kind kind, std::string description, bool done) {
    repair_->mends.push_back({kind, std::move(description), done});
  }

  // Tables and columns in the order the catalogue makes them, each with the
  // statement of its step.
  void CreateMissingSchema(const DatabaseReport& before) {
    for (const CatalogueStatement& statement : StatementsOf(description_)) {
      for (const ExpectedTable& table : before.missing_tables) {
        if (table.statement != statement.text) continue;
        Record(Mend::Kind::kCreateTable,
               "created table " + table.table + " with the statement of step " +
                   std::to_string(table.step),
               Send(table.statement));
      }
      for (const ExpectedColumn& column : before.missing_columns) {
        if (column.statement != statement.text) continue;
        Record(Mend::Kind::kAddColumn,
               "added column " + column.table + "." + column.column +
                   " with the statement of step " + std::to_string(column.step),
               Send(column.statement));
      }
    }
  }

  // Keeps the oldest copy of each row held more than once.
  void DeleteCopies(const DatabaseReport& before) {
    for (const DuplicatedRow& duplicate : before.duplicated_rows) {
      for (std::size_t i = 1; i < duplicate.rowids.size(); ++i) {
        const std::int64_t rowid = duplicate.rowids[i];
        Record(Mend::Kind::kDeleteCopy,
               "deleted copy " + std::to_string(i + 1) + " of " +
                   std::to_string(duplicate.rowids.size()) + " of row " +
                   DescribeRow(duplicate.row) + " (rowid " +
                   std::to_string(rowid) + "); kept rowid " +
                   std::to_string(duplicate.rowids.front()),
               Send("delete from " + QuotedName(duplicate.row.table) +
                    " where rowid=" + std::to_string(rowid) + ";"));
      }
    }
  }

  void SeparatePositions(const DatabaseReport& now) {
    const RenumberedLists& lists = description_.renumbered;
    for (const ListLayout& layout : now.lists) {
      const bool clashes = std::any_of(
          now.position_clashes.begin(), now.position_clashes.end(),
          [&](const PositionClash& clash) { return clash.list == layout.list; });
      if (!clashes) continue;
      // A column without a position takes none from the others.
      std::vector<const ListColumn*> placed;
      std::vector<std::int64_t> shown;
      for (const ListColumn& column : layout.columns) {
        if (!column.position.has_value()) continue;
        placed.push_back(&column);
        shown.push_back(*column.position);
      }
      const std::vector<std::int64_t> positions = DistinctPositions(shown);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const ListColumn& column = *placed[i];
        if (positions[i] == *column.position) continue;
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(layout.list) + ": moved '" +
                   ReadableText(column.name) + "' from position " +
                   std::to_string(*column.position) + " to " +
                   std::to_string(positions[i]),
               Send("update " + QuotedName(lists.table) + " set " +
                    QuotedName(lists.position_column) + "=" +
                    std::to_string(positions[i]) +
                    " where rowid=" + std::to_string(column.rowid) + ";"));
      }
    }
  }

  // Stores the target version when nothing it expects is missing; a higher
  // stored version stays.  True when the repair means to store it.
  bool StoreVersion(const DatabaseReport& now) {
    if (!VersionMayBeStored(now)) return false;
    const VersionTable& version = description_.version;
    if (version.create != nullptr) {
      // The upgrade makes this version table and its row when they are
      // missing; so does the repair, with the same statements.
      if (!VersionTableHasItsTable(connection_, version)) {
        Record(Mend::Kind::kCreateTable,
               "created the version table with the upgrade's own statement",
               Send(version.create));
      }
      if (!now.stored_version.has_value()) {
        Record(Mend::Kind::kStoreVersion,
               "inserted the version row with the upgrade's own statement",
               Send(version.first_row));
      }
    } else if (!now.stored_version.has_value()) {
      return false;  // nothing in this system makes the row
    }
    const std::string target = std::to_string(description_.target_version);
    Record(Mend::Kind::kStoreVersion, "stored version " + target,
           Send(FormatWithNumber(version.store, description_.target_version)));
    return true;
  }

  bool VersionMayBeStored(const DatabaseReport& now) const {
    const std::optional<std::int32_t>& stored = now.stored_version;
    const bool below = !stored.has_value() || *stored < description_.target_version;
    return now.Complete() && below &&
           (stored.has_value() || description_.version.create != nullptr);
  }

 private:
  orvexdb::SqliteDatabase& database_;
  sqlite3* connection_;
  const DatabaseDescription& description_;
  const ExpectedState& expected_;
  const StatementGate& gate_;
  DatabaseRepair* repair_;
  std::optional<std::string> refusal_;
};

// What the check still finds that the repair set out to mend.
// In UTF-8, for the report.
std::string Left(const DatabaseReport& after, bool version_meant,
                 std::int32_t target) {
  if (after.state != FileState::kReadable) return ReadableText(after.problem);
  std::string left;
  const auto add = [&](const std::string& item) {
    if (!left.empty()) left += "; ";
    left += item;
  };
  for (const ExpectedTable& table : after.missing_tables) {
    add("table " + table.table + " is missing");
  }
  for (const ExpectedColumn& column : after.missing_columns) {
    add("column " + column.table + "." + column.column + " is missing");
  }
  for (const DuplicatedRow& row : after.duplicated_rows) {
    add("row " + DescribeRow(row.row) + " is held " +
        std::to_string(row.rowids.size()) + " times");
  }
  for (const PositionClash& clash : after.position_clashes) {
    add("list " + std::to_string(clash.list) + " has position " +
        std::to_string(clash.position) + " more than once");
  }
  if (version_meant && after.stored_version != target) {
    add("version " + std::to_string(target) + " is not stored");
  }
  return left;
}

bool HasSomethingToMend(const DatabaseReport& before,
                        const DatabaseMender& mender) {
  return !before.missing_tables.empty() || !before.missing_columns.empty() ||
         !before.duplicated_rows.empty() || !before.position_clashes.empty() ||
         mender.VersionMayBeStored(before);
}

// The run that completes the database instead, when rows are missing that
// only a run adds and the plan names one; empty otherwise.
std::string RunThatCompletes(const DatabaseReport& before,
                             const DatabasePlan& plan,
                             const std::optional<std::int32_t>& suggested) {
  if (before.missing_rows.empty()) return "";
  if (plan.Clean()) return "dbupgrade";
  if (suggested) return "dbupgrade " + std::to_string(*suggested);
  return "";
}

// After a write failed in the middle of a commit, SQLite leaves the
// rollback to the next open of the file, with the journal beside it.  An
// open and close now does it, as the next program to open the file would.
void FinishRollback(const std::string& database) {
  std::error_code error;
  if (!std::filesystem::exists(Utf8Path(database + "-journal"), error)) return;
  orvexdb::SqliteDatabase reopened;
  if (reopened.Open(database.c_str(), orvexdb::kModeDefault,
                    orvexdb::kOpenReadWrite) == orvexdb::kOk) {
    reopened.Close();
  }
}

// Says what became of the file once its connection is closed, and keeps
// the copies of it as found unless it is known to be as it was.
void SettleFile(const BackupGuard& guard, bool committed,
                DatabaseRepair* repair) {
  std::vector<std::string> backups = guard.backups();
  repair->journal_rolled_back = guard.journal_rolled_back();
  bool as_found = !guard.database_written();
  if (!as_found && !committed && !repair->journal_rolled_back &&
      !backups.empty()) {
    const auto same = [&] {
      return SameBytes(Utf8Path(guard.database_name()), Utf8Path(backups[0]));
    };
    as_found = same();
    if (!as_found) {
      FinishRollback(guard.database_name());
      as_found = same();
    }
  }
  repair->changed = !as_found;
  if (as_found) {
    for (const std::string& backup : backups) {
      std::error_code ignored;
      std::filesystem::remove(Utf8Path(backup), ignored);
    }
    return;
  }
  for (const std::string& backup : backups) {
    repair->backups.push_back(PathText(Utf8Path(backup).filename()));
  }
}

// The mends of one database, in one transaction.  False when the database
// refused one of them.
bool Mend(DatabaseMender& mender, const DatabaseReport& before,
          const DatabaseDescription& description, DatabaseRepair* repair,
          bool* committed) {
  using Outcome = DatabaseRepair::Outcome;
  if (!mender.Send("BEGIN IMMEDIATE;")) return false;
  mender.CreateMissingSchema(before);
  if (mender.refusal()) return false;
  mender.DeleteCopies(before);
  if (mender.refusal()) return false;
  mender.SeparatePositions(mender.Inspect());
  if (mender.refusal()) return false;
  const bool version_meant = mender.StoreVersion(mender.Inspect());
  if (mender.refusal()) return false;
  const std::string left = Left(mender.Inspect(), version_meant,
                                description.target_version);
  if (!left.empty()) {
    repair->outcome = Outcome::kRolledBack;
    repair->detail = left;
    return true;
  }
  if (!mender.Send("COMMIT;")) return false;
  *committed = true;
  repair->outcome = Outcome::kRepaired;
  return true;
}

DatabaseRepair RepairDatabase(const std::string& folder,
                              const DatabaseDescription& description,
                              const ExpectedState& expected,
                              const DatabaseReport& checked,
                              const DatabasePlan& plan,
                              const std::optional<std::int32_t>& suggested,
                              const StatementGate& gate) {
  using Outcome = DatabaseRepair::Outcome;
  DatabaseRepair repair;
  repair.file = description.file;
  if (checked.state == FileState::kMissing) return repair;
  const std::filesystem::path path = Utf8Path(folder) / Utf8Path(description.file);
  BackupGuard guard(LocalTimeStamp());
  bool committed = false;
  {
    orvexdb::SqliteDatabase database(guard.vfs_name());
    const int opened = database.Open(PathText(path).c_str(),
                                     orvexdb::kModeDefault,
                                     orvexdb::kOpenReadWrite);
    DatabaseMender mender(database, description, expected, gate, &repair);
    if (opened != orvexdb::kOk) {
      repair.outcome = Outcome::kCannotBeTaken;
      repair.detail = "it cannot be taken for the repair: " +
                      (!guard.problem().empty() ? guard.problem()
                       : opened > 0 ? std::string(sqlite3_errstr(opened))
                                    : std::string("no database"));
    } else {
      // Nothing is written at the close: a log of commits stays a log.
      sqlite3_db_config(database.connection(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE,
                        1, nullptr);
      const std::string damage = QuickCheck(database.connection());
      const DatabaseReport before =
          damage == "ok" ? mender.Inspect() : DatabaseReport{};
      if (damage != "ok") {
        repair.outcome = Outcome::kCannotBeTaken;
        repair.detail = "it is damaged: " + ReadableText(damage);
      } else if (before.state != FileState::kReadable) {
        repair.outcome = Outcome::kCannotBeTaken;
        repair.detail = "it cannot be read: " + ReadableText(before.problem);
      } else if (!HasSomethingToMend(before, mender)) {
        repair.outcome = Outcome::kNothingToMend;
      } else if (const std::string run = RunThatCompletes(before, plan, suggested);
                 !run.empty()) {
        repair.outcome = Outcome::kRunInstead;
        repair.detail = run;
      } else if (!Mend(mender, before, description, &repair, &committed)) {
        repair.outcome = Outcome::kRefused;
      }
      if (!committed) mender.RollBackWhatIsOpen();
      if (mender.refusal()) {
        repair.outcome = Outcome::kRefused;
        repair.detail = *mender.refusal();
      }
    }
    database.Close();
  }
  SettleFile(guard, committed, &repair);
  return repair;
}

}  // namespace

int FolderRepair::ExitStatus() const {
  if (!folder_readable) return 2;
  for (const DatabaseRepair* repair : {&main, &arbitrage}) {
    if (repair->outcome == DatabaseRepair::Outcome::kCannotBeTaken ||
        repair->outcome == DatabaseRepair::Outcome::kRefused) {
      return 2;
    }
  }
  return after.ExitStatus();
}

std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown) {
  const std::size_t count = shown.size();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  // A column keeps its position only if the columns in front of it fit
  // below it from 0 up and those behind it fit above it.  Columns i < j can
  // both keep theirs when position(j) - position(i) >= j - i, so the
  // columns that keep theirs are a longest chain in which position(i) - i
  // never falls.
  std::vector<std::int64_t> room(count);
  std::vector<bool> may_keep(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto in_front = static_cast<std::int64_t>(i);
    const auto behind = static_cast<std::int64_t>(count - 1 - i);
    may_keep[i] = shown[i] >= in_front && shown[i] <= kHighest - behind;
    room[i] = may_keep[i] ? shown[i] - in_front : 0;
  }
  // From the back: the longest chain that starts at each column.  Then the
  // chain is taken from the front, each time the first column that still
  // allows a longest chain: of equally long chains, the one that keeps the
  // columns shown first.
  std::vector<std::size_t> longest(count, 0);
  std::size_t longest_of_all = 0;
  for (std::size_t i = count; i-- > 0;) {
    if (!may_keep[i]) continue;
    longest[i] = 1;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (may_keep[j] && room[j] >= room[i]) {
        longest[i] = std::max(longest[i], longest[j] + 1);
      }
    }
    longest_of_all = std::max(longest_of_all, longest[i]);
  }
  std::vector<bool> keeps(count, false);
  std::size_t wanted = longest_of_all;
  std::int64_t lowest_room = 0;
  for (std::size_t i = 0; i < count && wanted > 0; ++i) {
    if (may_keep[i] && longest[i] == wanted && room[i] >= lowest_room) {
      keeps[i] = true;
      lowest_room = room[i];
      --wanted;
    }
  }

  std::vector<std::int64_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) {
    positions[i] = keeps[i] ? shown[i] : i == 0 ? 0 : positions[i - 1] + 1;
  }
  return positions;
}

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const StatementGate& before_statement) {
  FolderRepair repair;
  repair.folder = folder;
  const FolderReport checked = CheckClientFolder(folder, expected);
  repair.folder_readable = checked.folder_readable;
  if (!checked.folder_readable) {
    repair.after = checked;
    return repair;
  }
  const FolderPlan plan = PlanRun(folder, expected, checked);
  repair.main = RepairDatabase(folder, MainDatabase(), expected.main,
                               checked.main, plan.main,
                               plan.suggested_starting_version,
                               before_statement);
  repair.arbitrage = RepairDatabase(folder, ArbitrageDatabase(),
                                    expected.arbitrage, checked.arbitrage,
                                    plan.arbitrage, std::nullopt,
                                    before_statement);
  repair.after = CheckClientFolder(folder, expected);
  return repair;
}

}  // namespace dbupgrade::check
