#include "check/repair/repair.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "check/findings/findings.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/folder_check.h"
#include "check/inspect/inspection.h"
#include "check/inspect/leftover_copies.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/write_rights.h"
#include "check/plan/stopped_run.h"
#include "check/repair/backup_guard.h"
#include "check/repair/copy_checks.h"
#include "component/sqlite_database.h"
#include "integrity/soundness.h"
#include "platform/platform.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

using State = RepairState;

// Passes the component's word of a wait on, naming the file.
class WaitOfOneFile final : public orvexdb::WaitWatcher {
 public:
  WaitOfOneFile(std::string file, RepairWaits* waits)
      : file_(std::move(file)), waits_(waits) {}
  void WaitBegins(int limit_milliseconds) override {
    if (waits_ != nullptr) waits_->Begins(file_, limit_milliseconds);
  }
  void WaitEnds(bool taken) override {
    if (waits_ != nullptr) waits_->Ends(file_, taken);
  }

 private:
  std::string file_;
  RepairWaits* waits_;
};

// One database of the folder as the repair holds it.  The guard outlives
// the connection that opens files through it.
struct HeldDatabase {
  HeldDatabase(const std::string& folder, const KnownDatabase& database_known,
               const std::string& stamp, const RepairSeams& seams)
      : known(database_known),
        path(Utf8Path(folder) / Utf8Path(known.file())),
        guard(stamp, *seams.files),
        wait(known.file(), seams.waits),
        database(guard.vfs_name(), seams.open_wait_milliseconds, &wait) {
    repair.file = known.file();
  }

  const KnownDatabase& known;
  std::filesystem::path path;
  BackupGuard guard;
  WaitOfOneFile wait;
  orvexdb::SqliteDatabase database;
  DatabaseRepair repair;
  bool open = false;
  bool in_use = false;  // another program kept it past the wait
  bool left = false;    // its outcome is decided: nothing more is done
  DatabaseReport report;
  std::optional<StoppedRun> stopped;
  bool committed = false;
  std::optional<DatabaseReport> after;  // read before it is let go

  // Only a name that nothing answers to is not there.
  bool There() const {
    const Result<platform::FileKind> kind =
        platform::KindOfFile(PathText(path));
    return !kind.ok() || *kind != platform::FileKind::kAbsent;
  }

  // Leaves it as it is, for a reason.
  void Leave(State state, std::string why) {
    repair.state = state;
    repair.problem = Status::Failure(std::move(why));
    left = true;
  }
  // Its outcome is decided, with no reason to give.
  void Settled(State state) {
    repair.state = state;
    left = true;
  }
};

using HeldDatabases = std::vector<HeldDatabase*>;

// Opens the database and takes its write lock, waiting as the upgrade
// waits for another program to let go of it.
void Take(HeldDatabase& db) {
  if (!db.There()) {
    db.left = true;  // not there: a run creates or skips it
    return;
  }
  if (const Status readable = CanFilesBeRead(PathText(db.path));
      !readable.ok()) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the repair: " + readable.why());
    return;
  }
  const int opened = db.database.Open(PathText(db.path).c_str(),
                                      orvexdb::kModeDefault,
                                      orvexdb::kOpenReadWrite);
  if (opened != orvexdb::kOk) {
    db.in_use = opened == orvexdb::kBusy;
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the repair: " +
                 (!db.guard.status().ok() ? db.guard.status().why()
                  : opened > 0 ? orvexdb::DescribeResult(opened)
                               : std::string("no database")));
    return;
  }
  db.open = true;
  // Nothing is written at the close: a log of commits stays a log.
  if (sqlite3_db_config(db.database.connection(),
                        SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                        nullptr) != SQLITE_OK) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the repair: SQLite would not leave its "
             "write-ahead log as it is when it closes the file");
  }
}

// Takes both databases in the order a run takes them.  One that another
// program keeps past the wait leaves the other as it is too, since what
// the repair decides for one can depend on the other.  False then.
bool TakeInRunOrder(const HeldDatabases& databases) {
  const HeldDatabase* busy = nullptr;
  for (HeldDatabase* db : databases) {
    if (busy == nullptr) Take(*db);
    if (db->in_use) busy = db;
  }
  if (busy == nullptr) return true;
  for (HeldDatabase* db : databases) {
    if (db == busy || db->left || !db->There()) continue;
    db->Leave(State::kCannotBeTaken,
              std::string("nothing was mended in it: ") + busy->known.file() +
                  " cannot be taken, and the repair decides for both "
                  "databases of the folder together");
  }
  return false;
}

// What keeps the repair from working in the folder before it opens
// anything: an open rolls a journal back into the file, and the copies and
// the mends need the folder and the files written.  A journal that does not
// belong to its file would leave it unreadable, and a folder or database
// this user cannot write would have the repair copy the files for nothing
// and then be refused.  Each database is then left as found, and so is the
// other: the repair decides for both databases of the folder together.
// False then.
bool NothingInTheWay(const std::string& folder,
                     const HeldDatabases& databases) {
  std::string why;
  const HeldDatabase* named = nullptr;
  for (const HeldDatabase* db : databases) {
    if (db->There() && ForeignJournalBeside(folder, db->known)) {
      why = ForeignJournalText(
          FileOfFolder(folder, std::string(db->known.file()) + "-journal"));
      named = db;
      break;
    }
  }
  if (named == nullptr) {
    std::vector<std::string> files;
    for (const HeldDatabase* db : databases) {
      if (db->There()) files.push_back(db->known.file());
    }
    if (const std::vector<Unwritable> unwritable =
            FindUnwritable(folder, files);
        !unwritable.empty()) {
      why = UnwritableText(unwritable);
    }
  }
  if (why.empty()) return true;
  for (HeldDatabase* db : databases) {
    if (!db->There()) continue;
    db->Leave(State::kCannotBeTaken,
              named == nullptr || db == named
                  ? why
                  : std::string("nothing was mended in it: ") +
                        named->known.file() +
                        " cannot be taken, and the repair decides for both "
                        "databases of the folder together");
  }
  return false;
}

// Removes what earlier repairs left unfinished beside the file, while this
// one holds it: a repair writes its copies only while it holds the
// database, so none of these is being written, and this repair has begun
// none of its own yet; their room is then free for its copy.  A whole copy
// under its unfinished name is kept (LeftoverCopy::whole).
void RemoveLeftoverCopies(const std::string& folder, HeldDatabase& db) {
  if (!db.open) return;
  const LeftoverCopies found = FindLeftoverCopies(db.guard.database_name());
  db.repair.leftover_copies_looked_for = found.looked_for;
  for (const LeftoverCopy& copy : found.copies) {
    if (copy.whole) continue;
    db.repair.leftover_copies.push_back({PathFromHere(folder, copy.path),
                                         copy.bytes,
                                         db.guard.files().Remove(copy.path)});
  }
}

// Reads what it holds with the check's own inspection.
void Read(HeldDatabase& db) {
  if (db.left) return;
  const Result<integrity::Damage> damage =
      integrity::QuickCheck(db.database.connection());
  if (!damage.ok()) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be read: " + ReadableText(damage.why()));
    return;
  }
  if (!damage->problems.empty()) {
    // Nothing is written into a damaged file: a write can spread the
    // damage.  The check afterwards says so in its own words.
    db.Leave(State::kCannotBeTaken, "it is damaged" + DamageText(*damage) +
                                        "; dbupgrade-check --salvage "
                                        "rebuilds it");
    db.after = DamagedDatabase(db.known, *damage);
    return;
  }
  db.report = InspectDatabase(db.database.connection(), db.known);
  if (db.report.state != FileState::kReadable) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be read: " + ReadableText(db.report.problem.why()));
  }
}

// A folder that a newer client release wrote is that release's upgrade's
// to mend: this repair would take its version back to this one's target,
// and that release would then run its own steps again.  Both databases are
// left as found, since the repair decides for them together.
void LeaveWhatANewerReleaseWrote(const HeldDatabases& databases) {
  const auto newer = std::find_if(
      databases.begin(), databases.end(), [](const HeldDatabase* db) {
        return !db->left && WrittenByANewerRelease(db->report);
      });
  if (newer == databases.end()) return;
  const HeldDatabase& written = **newer;
  for (HeldDatabase* db : databases) {
    if (db->left) continue;
    db->Leave(State::kCannotBeTaken,
              db == &written
                  ? "it was written by a newer client release: it holds "
                    "version " +
                        std::to_string(*db->report.stored_version) +
                        ", past this repair's target " +
                        std::to_string(db->report.target_version()) +
                        ", and only that release's own upgrade knows its "
                        "steps"
                  : std::string("nothing was mended in it: ") +
                        written.known.file() +
                        " was written by a newer client release, and the "
                        "repair decides for both databases of the folder "
                        "together");
  }
}

// Where a stopped run picks up again: tried on private views of the files,
// which no other program can change while the repair holds them.
void FindWhereItStopped(const std::string& folder, HeldDatabase& db) {
  if (db.left) return;
  db.stopped = FindStoppedRun(folder, db.report);
}

const StoppedRun* RestOfRun(const HeldDatabase& db) {
  return db.stopped.has_value() ? &*db.stopped : nullptr;
}

// Whether a database can be planned: not when a list's renumbering shows
// more than once and no history explains the positions of its columns.
Status CanBePlanned(const DatabaseReport& report) {
  for (const GridList& list : report.lists) {
    if (!list.Unexplained()) continue;
    return Status::Failure(
        "it cannot be planned: list " + std::to_string(list.id()) +
        " holds a column of its renumbering more than once, and no history of "
        "runs explains the positions of its columns (a column with no place "
        "in the list, or columns moved by hand), so where one run puts them "
        "cannot be told");
  }
  return Status();
}

// What to do with a database, from what it holds and where the runs
// stopped: a database whose upgrade no run has begun is left to dbupgrade,
// unless a run stopped elsewhere in the folder, which the repair finishes.
void Decide(HeldDatabase& db, bool run_stopped_in_folder) {
  if (db.left) return;
  if (!NeedsMending(db.report, RestOfRun(db))) {
    db.Settled(State::kNothingToMend);
  } else if (LeftToRun(db.stopped, run_stopped_in_folder)) {
    db.Settled(State::kRunInstead);
  } else if (const Status planned = CanBePlanned(db.report); !planned.ok()) {
    db.Leave(State::kCannotBeTaken, planned.why());
  }
}

// The copy first, then the mends in one transaction.
void CopyAndMend(HeldDatabase& db, const StatementGate& gate) {
  if (db.left) return;
  if (const Status copied = db.guard.TakeCopy(); !copied.ok()) {
    db.Leave(State::kCannotBeTaken,
             "no copy of it as found could be made, so nothing was changed: " +
                 copied.why());
    return;
  }
  MendOutcome mended =
      MendDatabase(db.database, db.database.connection(), db.known,
                   RestOfRun(db), Refusals::kAsPlanned, gate);
  db.repair.mends = std::move(mended.mends);
  db.committed = mended.state == MendState::kCommitted;
  switch (mended.state) {
    case MendState::kCommitted:
      db.Settled(State::kRepaired);
      break;
    case MendState::kLeftSomething:
      db.Settled(State::kRolledBack);
      db.repair.left = LeftInWords(mended.left);
      break;
    case MendState::kRefused:
      db.Leave(State::kRefused, mended.refusal.why());
      break;
    case MendState::kTransactionLost:
      db.Leave(State::kRefused, mended.refusal.why() +
                                    ", which ended the repair's transaction");
      break;
  }
}

// Says what became of the file once its connection is closed, and keeps
// the copies of it as found unless it is known to be as it was.  Every copy
// left on the disk is named.
void Settle(const std::string& folder, HeldDatabase& db) {
  const BackupGuard& guard = db.guard;
  db.repair.journal_rolled_back = guard.journal_rolled_back();
  bool as_found = !guard.database_written();
  if (!as_found && !db.committed && !db.repair.journal_rolled_back) {
    as_found = AsCopied(guard);
    if (!as_found) {
      RollBackLeftToTheNextOpen(guard.database_name());
      as_found = AsCopied(guard);
    }
  }
  db.repair.changed = !as_found;
  std::vector<std::string> left = guard.partials();
  for (const std::string& copy : guard.backups()) {
    if (!as_found || !guard.files().Remove(copy).ok()) left.push_back(copy);
  }
  for (const std::string& copy : left) {
    db.repair.backups.push_back(PathFromHere(folder, copy));
  }
}

// The check afterwards of a database the repair holds is read on the
// connection that holds it, before it is let go: a program that takes the
// file the moment the repair lets go (another repair, the client) cannot
// make the repair's own answer "in use".  A database whose mending the
// database refused is read from the folder once it is let go, as the next
// open finds it: SQLite may have left a rollback to that open.
void ReadAfterwards(HeldDatabase& db) {
  if (!db.open || db.repair.state == State::kRefused || db.after) return;
  db.after = InspectDatabase(db.database.connection(), db.known);
}

void Release(const std::string& folder, HeldDatabase& db) {
  if (db.open) db.database.Close();
  Settle(folder, db);
}

}  // namespace

int FolderRepair::ExitStatus() const {
  if (!folder_readable) return 2;
  for (const DatabaseRepair& repair : databases) {
    if (repair.state == RepairState::kCannotBeTaken ||
        repair.state == RepairState::kRefused) {
      return 2;
    }
    for (const LeftoverCopyRemoval& copy : repair.leftover_copies) {
      if (!copy.removed.ok()) return 2;
    }
  }
  return check::ExitStatus(after);
}

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const RepairSeams& seams) {
  FolderRepair repair;
  repair.folder = folder;
  const Result<platform::FileKind> kind = platform::KindOfFile(folder);
  repair.folder_readable = kind.ok() && *kind == platform::FileKind::kFolder;
  if (!repair.folder_readable) {
    repair.after = CheckClientFolder(folder, expected);
    return repair;
  }
  const std::string stamp = CopyTimeStamp();
  std::vector<std::unique_ptr<HeldDatabase>> held;
  HeldDatabases databases;
  for (const KnownDatabase& known : expected) {
    held.push_back(std::make_unique<HeldDatabase>(folder, known, stamp, seams));
    databases.push_back(held.back().get());
  }
  if (NothingInTheWay(folder, databases) && TakeInRunOrder(databases)) {
    for (HeldDatabase* db : databases) RemoveLeftoverCopies(folder, *db);
    for (HeldDatabase* db : databases) Read(*db);
    LeaveWhatANewerReleaseWrote(databases);
    for (HeldDatabase* db : databases) FindWhereItStopped(folder, *db);
    const bool run_stopped = std::any_of(
        databases.begin(), databases.end(),
        [](const HeldDatabase* db) { return RunWasStopped(db->stopped); });
    for (HeldDatabase* db : databases) Decide(*db, run_stopped);
    for (HeldDatabase* db : databases) {
      CopyAndMend(*db, seams.before_statement);
    }
  }
  for (HeldDatabase* db : databases) ReadAfterwards(*db);
  for (HeldDatabase* db : databases) Release(folder, *db);
  ReadAlready read;
  for (HeldDatabase* db : databases) {
    repair.databases.push_back(std::move(db->repair));
    read.push_back(std::move(db->after));
  }
  repair.after = CheckClientFolder(folder, expected, read);
  return repair;
}

}  // namespace dbupgrade::check
