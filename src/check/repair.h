// Finishes what interrupted runs of dbupgrade left undone and mends what
// repeated runs did twice (finish.h), and only that: nothing that the
// catalogues do not make, rename or delete is touched.
//
// Each database is taken for the repair alone, with the upgrade's bounded
// wait.  Before the first change of the file a copy of it as found is put
// on the disk beside it (BackupGuard); all of its mends are made in one
// transaction, which is committed only when the check, run again inside
// it, finds them done.  The first statement the database refuses ends the
// mending, and the repair then says what the file is: as it was, or
// changed with its copy kept.
#ifndef DBUPGRADE_CHECK_REPAIR_H_
#define DBUPGRADE_CHECK_REPAIR_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/client_check.h"
#include "check/finish.h"

namespace dbupgrade::check {

struct DatabaseRepair {
  enum class Outcome : std::uint8_t {
    kNotThere,
    kNothingToMend,
    // A run of dbupgrade is due and none was begun: the upgrade itself is
    // the tool, and the repair leaves it.
    kRunInstead,
    kRepaired,
    kRolledBack,  // the mends did not pass the check and were rolled back
    kCannotBeTaken,  // busy past the wait, unreadable, damaged or read-only
    // The database refused a statement of the repair: mending stopped
    // there, and what was open was rolled back.
    kRefused,
  };
  std::string file;
  Outcome outcome = Outcome::kNotThere;
  // Why it could not be taken, what is left, what was refused, or the run
  // to make (UTF-8).
  std::string detail;
  // Whether the file is no longer as it was found: true after a repair,
  // and after anything that may have changed it, such as a journal that a
  // killed program left and that was rolled back when it was opened.
  bool changed = false;
  bool journal_rolled_back = false;
  // The copies of the file as found that are kept beside it (file names):
  // the database, then a journal or log copied with it.  A copy is removed
  // only when the file is known to be as it was.
  std::vector<std::string> backups;
  std::vector<Mend> mends;
};

struct FolderRepair {
  std::string folder;
  bool folder_readable = false;
  DatabaseRepair main;
  DatabaseRepair arbitrage;
  FolderReport after;  // the check of the folder once the repair is done

  // 2 when the folder or a database could not be taken or read, or a
  // statement of the repair was refused; otherwise the check's status
  // afterwards: 0 when the folder is clean.
  int ExitStatus() const;
};

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const StatementGate& before_statement = nullptr);


}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_H_
