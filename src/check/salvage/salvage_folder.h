// dbupgrade-check --salvage: a damaged database of the folder replaced by a
// new, sound one built from what can still be read of it (the salvage
// engine, src/salvage), the damaged file kept byte for byte beside it.
// Sound databases are left as they are.
//
// Under the repair's lock and rules: the folder and the damaged files are
// checked writable first; each damaged file is held with SQLite's own lock
// (HeldFile), with the upgrade's bounded wait, before anything is decided,
// so that neither the client nor dbupgrade reads or writes it meanwhile,
// and nothing changes when the wait runs out.  Then, for each:
//
//   0. what a stopped salvage had moved aside is put back beside the
//      file, when the file is still the one it copied;
//   1. the new database is built under a temporary name beside the file,
//      from the file as it lies (a journal of its own rolled back in
//      memory only, never into it; one of another state left out), and
//      checked: integrity, and the tables its release expects at its
//      version;
//   2. its bytes are put on the disk;
//   3. the damaged file is copied beside itself, the copy's bytes put on
//      the disk under its unfinished name, then named, then the name put
//      on the disk;
//   4. the journal, write-ahead log and shared memory beside the damaged
//      file are moved aside to names of their own, and the names put on
//      the disk: none of them belongs to the new file, and a journal or
//      log would roll into it;
//   5. the new file is renamed over the damaged one, and the name put on
//      the disk.
//
// A power cut at any moment then leaves at the database's name either the
// damaged file or the new one, whole, with no journal or log of the other
// beside it, and every copy that has its name whole.  A step that fails
// undoes the ones before it, so that the file is as it was.
#ifndef DBUPGRADE_CHECK_SALVAGE_SALVAGE_FOLDER_H_
#define DBUPGRADE_CHECK_SALVAGE_SALVAGE_FOLDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "check/advice/advice.h"
#include "check/plan/plan.h"
#include "check/repair/repair.h"
#include "check/salvage/salvage_files.h"
#include "component/sqlite_database.h"
#include "integrity/soundness.h"
#include "salvage/salvage.h"

namespace dbupgrade::check {

enum class SalvageState : std::uint8_t {
  kNotThere,
  kSound,  // left as it is
  kSalvaged,
  // It was held, but no sound database could be built from it, or the one
  // built lacks what its release expects, or it could not be put in place:
  // the file is as it was.
  kNotSalvaged,
  // Left as it is before anything was built: the folder or file cannot be
  // written, it could not be read or held (another program kept it past
  // the wait, or the other damaged database was kept), or no names were
  // free for its copies.
  kCannotBeTaken,
};

constexpr const char* NameOf(SalvageState state) {
  switch (state) {
    case SalvageState::kNotThere:
      return "not_there";
    case SalvageState::kSound:
      return "sound";
    case SalvageState::kSalvaged:
      return "salvaged";
    case SalvageState::kNotSalvaged:
      return "not_salvaged";
    case SalvageState::kCannotBeTaken:
      return "cannot_be_taken";
  }
  return "";
}

// What the salvage did to one database.
struct DatabaseSalvage {
  std::string file;
  SalvageState state = SalvageState::kNotThere;
  // How it was found: what the quick check says of it under the lock.
  integrity::Soundness found = integrity::Soundness::kSound;
  // Its first problem, in readable text, when it was not sound.
  std::string damage;
  // kNotSalvaged, kCannotBeTaken: why.
  Status problem;
  // kSalvaged: what the engine recovered, table by table.
  salvage::SalvageReport report;
  // The files it keeps, by paths that find them from where the check was
  // run: the copy of the damaged file, then the journal, log or shared
  // memory moved aside.  Only kSalvaged keeps any.
  std::string damaged_copy;
  std::vector<std::string> moved_aside;
  // kSalvaged: the journal beside it was the file's own unfinished
  // transaction, and the file was read as its rollback leaves it (the
  // journal then moved aside all the same).
  bool read_rolled_back = false;
  // A sound copy beside the file whose tables told where rows belong, by
  // a path from here; empty when none.  The tables of it that no row came
  // back into, made empty in the new file.
  std::string sound_copy;
  std::vector<std::string> tables_made;
  // That copy's indexes made in the new file, and those that could not be
  // made, each with why.
  std::vector<std::string> indexes_made;
  std::vector<std::string> indexes_not_made;
  // Files it could not remove after a failure, by paths from here.
  std::vector<std::string> left_behind;
  // kSalvaged: why the new name may not have reached the disk yet, when
  // the system refused to put it there; fine otherwise.
  Status name_on_disk;
  // Unfinished copies and new files of stopped repairs and salvages
  // beside it, removed while it was held, and why they could not all be
  // looked for.
  std::vector<LeftoverCopyRemoval> leftover_copies;
  Status leftover_copies_looked_for;
  // The files beside it (journal, log, shared memory) that a stopped
  // salvage had moved aside before the new file took the file's name, put
  // back beside it first, by paths from here to where they lay aside.
  std::vector<std::string> put_back;
};

struct FolderSalvage {
  std::string folder;
  bool folder_readable = false;
  // One for each database of the folder, in the table's order.
  std::vector<DatabaseSalvage> databases;
  // The check of the folder as the salvage left it, the plain run's plan
  // there and the advice: what to do next.
  FolderReport after;
  FolderPlan plan;
  FolderAdvice advice;

  // 2 when something damaged could not be salvaged or taken; otherwise
  // the check's status afterwards.
  int ExitStatus() const;
};

// What the salvage reaches the system through, for tests to replace.
struct SalvageSeams {
  SalvageFiles* files = &SystemSalvageFiles();
  // How long it waits for another program to let go of a database: the
  // upgrade's own wait, unless a test makes it short.
  int open_wait_milliseconds = orvexdb::kOpenWaitMilliseconds;
  // Told of each wait; none: nobody is told.
  RepairWaits* waits = nullptr;
  // What the names of the copies carry; empty: the local date and time.
  std::string stamp;
};

FolderSalvage SalvageFolder(const std::string& folder,
                            const Expectations& expected,
                            const SalvageSeams& seams = SalvageSeams());

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_SALVAGE_FOLDER_H_
