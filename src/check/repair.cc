#include "check/repair.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>

#include "arbdb/arbitrage_upgrade.h"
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

// A backup name beside the database that is not taken yet: the file's name
// with the date and time.
std::filesystem::path BackupPath(const std::filesystem::path& database) {
  const std::string base =
      PathText(database.filename()) + ".backup-" + LocalTimeStamp();
  std::filesystem::path candidate = database.parent_path() / Utf8Path(base);
  for (int n = 2; std::filesystem::exists(candidate); ++n) {
    candidate = database.parent_path() /
                Utf8Path(base + "-" + std::to_string(n));
  }
  return candidate;
}

// Copies the database file byte for byte, reading it through the connection
// that holds it: no other program can change it meanwhile, and on Windows
// the ranges it has locked are readable to it alone.  The copy is written
// under a temporary name and renamed when complete.
bool WriteBackup(sqlite3* connection, const std::filesystem::path& backup,
                 std::string* problem) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER,
                           &file) != SQLITE_OK ||
      file == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    *problem = "cannot read the database file for its backup";
    return false;
  }
  std::filesystem::path partial = backup;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 16);
    for (sqlite3_int64 at = 0; out && at < size;) {
      const int length = static_cast<int>(
          std::min<sqlite3_int64>(static_cast<sqlite3_int64>(chunk.size()),
                                  size - at));
      if (file->pMethods->xRead(file, chunk.data(), length, at) != SQLITE_OK) {
        *problem = "cannot read the database file for its backup";
        out.close();
        std::filesystem::remove(partial);
        return false;
      }
      out.write(chunk.data(), length);
      at += length;
    }
    out.flush();
    if (!out) {
      *problem = "cannot write the backup " + PathText(partial);
      out.close();
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, backup, error);
  if (error) {
    *problem = "cannot name the backup " + PathText(backup) + ": " +
               error.message();
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

bool JournalModeIsWal(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "PRAGMA journal_mode", -1, &statement,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  bool wal = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* mode = sqlite3_column_text(statement, 0);
    wal = mode != nullptr &&
          std::string(reinterpret_cast<const char*>(mode)) == "wal";
  }
  sqlite3_finalize(statement);
  return wal;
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

  bool Send(const std::string& statement) {
    if (gate_) gate_(statement);
    return database_.Execute(statement.c_str()) == orvexdb::kOk;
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
      std::vector<std::int32_t> shown;
      for (const ListColumn& column : layout.columns) {
        shown.push_back(column.position);
      }
      const std::vector<std::int32_t> positions = DistinctPositions(shown);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const ListColumn& column = layout.columns[i];
        if (positions[i] == column.position) continue;
        Record(Mend::Kind::kMoveColumn,
               "list " + std::to_string(layout.list) + ": moved '" +
                   ReadableText(column.name) + "' from position " +
                   std::to_string(column.position) + " to " +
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
  orvexdb::SqliteDatabase database;
  const int opened = database.Open(PathText(path).c_str(), orvexdb::kModeDefault,
                                   orvexdb::kOpenReadWrite);
  if (opened != orvexdb::kOk) {
    repair.outcome = Outcome::kCannotBeTaken;
    repair.detail = std::string("it cannot be taken for the repair: ") +
                    (opened > 0 ? sqlite3_errstr(opened) : "no database");
    return repair;
  }
  const std::string damage = QuickCheck(database.connection());
  if (damage != "ok") {
    repair.outcome = Outcome::kCannotBeTaken;
    repair.detail = "it is damaged: " + ReadableText(damage);
    database.Close();
    return repair;
  }
  DatabaseMender mender(database, description, expected, gate, &repair);
  const DatabaseReport before = mender.Inspect();
  if (before.state != FileState::kReadable) {
    repair.outcome = Outcome::kCannotBeTaken;
    repair.detail = "it cannot be read: " + ReadableText(before.problem);
    database.Close();
    return repair;
  }
  if (!HasSomethingToMend(before, mender)) {
    repair.outcome = Outcome::kNothingToMend;
    database.Close();
    return repair;
  }
  if (const std::string run = RunThatCompletes(before, plan, suggested);
      !run.empty()) {
    repair.outcome = Outcome::kRunInstead;
    repair.detail = run;
    database.Close();
    return repair;
  }

  // A database in WAL mode keeps commits in its log: copied into the file
  // first, they are in the backup too.
  if (JournalModeIsWal(database.connection())) {
    sqlite3_wal_checkpoint_v2(database.connection(), "main",
                              SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  const std::filesystem::path backup = BackupPath(path);
  std::string problem;
  if (!WriteBackup(database.connection(), backup, &problem)) {
    repair.outcome = Outcome::kCannotBeTaken;
    repair.detail = problem;
    database.Close();
    return repair;
  }
  repair.backup = PathText(backup.filename());

  if (!mender.Send("BEGIN IMMEDIATE;")) {
    repair.outcome = Outcome::kCannotBeTaken;
    repair.detail = "it refused to begin the repair's transaction";
    std::error_code ignored;
    std::filesystem::remove(backup, ignored);
    repair.backup.clear();
    database.Close();
    return repair;
  }
  mender.CreateMissingSchema(before);
  mender.DeleteCopies(before);
  mender.SeparatePositions(mender.Inspect());
  const bool version_meant = mender.StoreVersion(mender.Inspect());
  const std::string left = Left(mender.Inspect(), version_meant,
                                description.target_version);
  if (left.empty() && mender.Send("COMMIT;")) {
    repair.outcome = Outcome::kRepaired;
  } else {
    mender.Send("ROLLBACK;");
    repair.outcome = Outcome::kRolledBack;
    repair.detail = left.empty() ? "the database refused the commit" : left;
    // Nothing changed: the backup would only be a second copy.
    std::error_code ignored;
    std::filesystem::remove(backup, ignored);
    repair.backup.clear();
  }
  database.Close();
  return repair;
}

}  // namespace

int FolderRepair::ExitStatus() const {
  if (!folder_readable) return 2;
  for (const DatabaseRepair* repair : {&main, &arbitrage}) {
    if (repair->outcome == DatabaseRepair::Outcome::kCannotBeTaken) return 2;
  }
  return after.ExitStatus();
}

std::vector<std::int32_t> DistinctPositions(
    const std::vector<std::int32_t>& shown) {
  const std::size_t count = shown.size();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
  // A column keeps its position only if the columns in front of it fit
  // below it from 0 up and those behind it fit above it.  Columns i < j can
  // both keep theirs when position(j) - position(i) >= j - i, so the
  // columns that keep theirs are a longest chain in which position(i) - i
  // never falls.
  std::vector<std::int64_t> room(count);
  std::vector<bool> may_keep(count);
  for (std::size_t i = 0; i < count; ++i) {
    room[i] = std::int64_t{shown[i]} - static_cast<std::int64_t>(i);
    may_keep[i] = room[i] >= 0 &&
                  shown[i] + static_cast<std::int64_t>(count - 1 - i) <= kHighest;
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

  std::vector<std::int32_t> positions(count);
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
