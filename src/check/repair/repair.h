// dbupgrade-check --repair: the one part of the support tool that writes a
// client's files.  It resumes what interrupted runs of dbupgrade left
// undone and mends what repeated runs did twice (mends.h), and only that:
// nothing that the catalogues do not make, rename or delete is touched.
//
// One pass, under the lock: the repair takes both databases for itself, in
// the order a run takes them, with the upgrade's bounded wait.  Then it
// reads what it holds with the check's own inspection, finds where a
// stopped run picks up again (on private views of the files it holds), and
// decides from that alone: nothing to mend, run dbupgrade instead, leave a
// database it cannot plan as it is, or mend.  Before its first write a copy
// of the database as found is put on the disk beside it (BackupGuard);
// all of its mends are made in one transaction, which is committed only
// when the check, run again inside it, finds them done.  The first
// statement the database refuses ends the mending, and the repair then
// says what the file is: as it was, or changed with its copy kept.  Its
// check of the folder afterwards reads each database it still holds before
// letting go of it.
#ifndef DBUPGRADE_CHECK_REPAIR_REPAIR_H_
#define DBUPGRADE_CHECK_REPAIR_REPAIR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "check/inspect/report.h"
#include "check/repair/backup_files.h"
#include "check/repair/mends.h"
#include "component/sqlite_database.h"

namespace dbupgrade::check {

enum class RepairState : std::uint8_t {
  kNotThere,
  kNothingToMend,
  // A run of dbupgrade is due and none was begun: the upgrade itself is
  // the tool, and the repair leaves it.
  kRunInstead,
  kRepaired,
  kRolledBack,  // the mends did not pass the check and were rolled back
  // Left as it is: in use past the wait (or the other database was),
  // unreadable, damaged, read-only, not to be planned, or no copy of it
  // could be made.
  kCannotBeTaken,
  // The database refused a statement of the repair: mending stopped
  // there, and what was open was rolled back.
  kRefused,
};

constexpr const char* NameOf(RepairState state) {
  switch (state) {
    case RepairState::kNotThere: return "not_there";
    case RepairState::kNothingToMend: return "nothing_to_mend";
    case RepairState::kRunInstead: return "run_instead";
    case RepairState::kRepaired: return "repaired";
    case RepairState::kRolledBack: return "rolled_back";
    case RepairState::kCannotBeTaken: return "cannot_be_taken";
    case RepairState::kRefused: return "refused";
  }
  return "";
}

// The run the repair leaves a database to (kRunInstead).
inline constexpr char kRunToMakeInstead[] = "dbupgrade";

// A copy that an earlier repair left unfinished beside a database, and
// what this repair did with it.
struct LeftoverCopyRemoval {
  std::string path;  // as the report names it
  std::int64_t bytes = 0;
  Status removed;  // fine when it was removed; else why not
};

// What the repair did to one database.
struct DatabaseRepair {
  std::string file;
  RepairState state = RepairState::kNotThere;
  // kCannotBeTaken: why it was left as it is; kRefused: what the database
  // refused, with its reason (UTF-8).
  Status problem;
  // kRolledBack: what the check still finds after the mends (UTF-8).
  std::string left;
  // Whether the file is no longer as it was found: true after a repair,
  // and after anything that may have changed it, such as a journal that a
  // killed program left and that was rolled back when it was opened.
  bool changed = false;
  bool journal_rolled_back = false;
  // Every copy the repair left on the disk, by a path that finds it from
  // where the repair was run: the copies of the file as found (the
  // database, then a journal or log copied with it) when it may have
  // changed, and any copy that could not be removed.
  std::vector<std::string> backups;
  std::vector<Mend> mends;
  // The unfinished copies of earlier repairs beside the file, removed
  // before this repair made its own copy; why they could not all be
  // looked for, if they could not.
  std::vector<LeftoverCopyRemoval> leftover_copies;
  Status leftover_copies_looked_for;
};

struct FolderRepair {
  std::string folder;
  bool folder_readable = false;
  // One for each database of the folder, in the table's order.
  std::vector<DatabaseRepair> databases;
  // The check of the folder once the repair is done: each database the
  // repair held as it read it before letting go (one whose mending was
  // refused, as the folder holds it afterwards), the others as the folder
  // holds them.
  FolderReport after;

  // 2 when the folder or a database could not be taken or read, a
  // statement of the repair was refused, or an unfinished copy of an
  // earlier repair could not be removed; otherwise the check's status
  // afterwards: 0 when the folder is clean.
  int ExitStatus() const;
};

// Told while the repair waits for a database that another program holds,
// so that the person running it learns why nothing seems to happen.
class RepairWaits {
 public:
  virtual ~RepairWaits() = default;
  virtual void Begins(const std::string& file, int limit_milliseconds) = 0;
  // taken: the other program let go in time.
  virtual void Ends(const std::string& file, bool taken) = 0;
};

// What the repair reaches the system through, for tests to replace.
struct RepairSeams {
  // Called before each statement the mends send.
  StatementGate before_statement;
  // Makes the copies.
  BackupFiles* files = &SystemBackupFiles();
  // How long the repair waits for another program to let go of a
  // database: the upgrade's own wait, unless a test makes it short.
  int open_wait_milliseconds = orvexdb::kOpenWaitMilliseconds;
  // Told of each wait; none: nobody is told.
  RepairWaits* waits = nullptr;
};

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const RepairSeams& seams = RepairSeams());

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_REPAIR_H_
