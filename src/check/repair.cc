/*
 * Checks a client folder, plans what is left to finish, repairs the main and then the arbitrage
 * database, and checks the folder again. Each repair opens its file through its own BackupGuard,
 * inspects it afresh on that connection and hands it to FinishDatabase only if there is something
 * to mend. The connection has to be closed before SettleFile runs, because the file's final bytes
 * decide whether the guard's copies are removed or reported. Outcomes and the second check
 * together give the exit status.
 */
#include "check/repair.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "arbdb/arbitrage_upgrade.h"
#include "check/backup_guard.h"
#include "check/plan.h"
#include "check/readable_text.h"
#include "check/utf8_path.h"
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
    // A failed prepare leaves the statement null, so there is nothing to finalize on this path.
    return sqlite3_errmsg(connection);
  }
  std::string result;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    // The text belongs to the statement and is gone after the finalize, so it is copied into
    // result first. A null becomes "", which the caller treats as damage since it is not "ok".
    const auto* text = sqlite3_column_text(statement, 0);
    result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  } else {
    result = sqlite3_errmsg(connection);
  }
  sqlite3_finalize(statement);
  return result;
}

// Local time as a name-friendly stamp of 15 characters, such as 20240305-140709 for 14:07:09 on 5
// March 2024. It has a resolution of one second.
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
  // A file that cannot be opened counts as different, which makes SettleFile keep the copies.
  if (!a || !b) return false;
  std::vector<char> chunk_a(1 << 16);
  std::vector<char> chunk_b(1 << 16);
  // Files of 70000 bytes compare as 65536, then 4464, then 0 bytes. The short read puts both
  // streams in a failed state, so the next round reads nothing and ends the loop with true.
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

// After a write failed in the middle of a commit, SQLite leaves the
// rollback to the next open of the file, with the journal beside it.  An
// open and close now does it, as the next program to open the file would.
void FinishRollback(const std::string& database) {
  std::error_code error;
  if (!std::filesystem::exists(Utf8Path(database + "-journal"), error)) return;
  orvexdb::SqliteDatabase reopened;
  // The result of the open is not reported: SettleFile compares the bytes again and judges by
  // that.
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
  // Only a write without a commit is worth comparing. After a commit or a rolled-back journal the
  // file counts as changed whatever its bytes, and without a copy there is nothing to compare
  // with, so it counts as changed too.
  if (!as_found && !committed && !repair->journal_rolled_back &&
      !backups.empty()) {
    const auto same = [&] {
      return SameBytes(Utf8Path(guard.database_name()), Utf8Path(backups[0]));
    };
    as_found = same();
    if (!as_found) {
      FinishRollback(guard.database_name());
      // The rollback may have restored the file, so the first answer no longer holds.
      as_found = same();
    }
  }
  repair->changed = !as_found;
  if (as_found) {
    // A copy that cannot be removed stays on the disk without being listed in the report; the
    // repair's outcome is unaffected.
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

// Uses checked only to see whether the file is missing; every later decision rests on an
// inspection made through the guarded connection, as the file may have changed since the folder
// was checked.
DatabaseRepair RepairDatabase(const std::string& folder,
                              const DatabaseDescription& description,
                              const ExpectedState& expected,
                              const DatabaseReport& checked,
                              const DatabaseFinish& planned, bool run_stopped,
                              const StatementGate& gate) {
  using Outcome = DatabaseRepair::Outcome;
  DatabaseRepair repair;
  repair.file = description.file;
  if (checked.state == FileState::kMissing) return repair;
  std::optional<RunToFinish> rest;
  if (planned.run.has_value()) rest = planned.run->rest;
  const std::filesystem::path path = Utf8Path(folder) / Utf8Path(description.file);
  BackupGuard guard(LocalTimeStamp());
  bool committed = false;
  {
    orvexdb::SqliteDatabase database(guard.vfs_name());
    const int opened = database.Open(PathText(path).c_str(),
                                     orvexdb::kModeDefault,
                                     orvexdb::kOpenReadWrite);
    // The guard's reason comes first, as it is more specific than the error code SQLite returns
    // when a copy fails. Only positive codes are looked up as SQLite's.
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
      // A damaged file is not inspected; the empty report is never read, because the damage branch
      // comes first.
      const DatabaseReport before =
          damage == "ok"
              ? InspectDatabase(database.connection(), description, expected)
              : DatabaseReport{};
      if (damage != "ok") {
        repair.outcome = Outcome::kCannotBeTaken;
        repair.detail = "it is damaged: " + ReadableText(damage);
      } else if (before.state != FileState::kReadable) {
        repair.outcome = Outcome::kCannotBeTaken;
        repair.detail = "it cannot be read: " + ReadableText(before.problem);
      } else if (!NeedsFinishing(before, description, rest)) {
        repair.outcome = Outcome::kNothingToMend;
      } else if (rest.has_value() && planned.run->Untouched() && !run_stopped) {
        // rest is set only from planned.run, so the dereference is valid here. A run already
        // begun, or a stopped one, goes on to be finished instead.
        repair.outcome = Outcome::kRunInstead;
        repair.detail = "dbupgrade";
      } else {
        FinishOutcome finished =
            FinishDatabase(database, description, expected, rest, true, gate);
        // Taken over before the outcome is chosen, so the mends are reported after a refusal or a
        // rollback as well.
        repair.mends = std::move(finished.mends);
        committed = finished.committed;
        // A refusal outranks a commit in the outcome, but committed still reaches SettleFile,
        // which then counts a written file as changed.
        if (finished.refusal.has_value()) {
          repair.outcome = Outcome::kRefused;
          repair.detail = *finished.refusal;
        } else if (committed) {
          repair.outcome = Outcome::kRepaired;
        } else {
          repair.outcome = Outcome::kRolledBack;
          repair.detail = finished.left;
        }
      }
    }
    database.Close();
  }
  SettleFile(guard, committed, &repair);
  return repair;
}

}  // namespace

// A rollback alone does not force 2: what it left undone is judged by the check made afterwards.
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

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const StatementGate& before_statement) {
  FolderRepair repair;
  repair.folder = folder;
  const FolderReport checked = CheckClientFolder(folder, expected);
  repair.folder_readable = checked.folder_readable;
  if (!checked.folder_readable) {
    // Both databases keep the outcome kNotThere, and the first check doubles as the final one.
    repair.after = checked;
    return repair;
  }
  // One plan, made before either file is touched, serves both repairs.
  const FolderPlan plan =
      PlanRun(folder, expected, checked, {}, Planning::kFinishing);
  repair.main = RepairDatabase(folder, MainDatabase(), expected.main,
                               checked.main, plan.main_finish,
                               plan.run_stopped, before_statement);
  // Runs whatever became of the main database: a failure there does not hold this one back.
  repair.arbitrage = RepairDatabase(folder, ArbitrageDatabase(),
                                    expected.arbitrage, checked.arbitrage,
                                    plan.arbitrage_finish, plan.run_stopped,
                                    before_statement);
  repair.after = CheckClientFolder(folder, expected);
  return repair;
}

}  // namespace dbupgrade::check
