// Mends what interrupted or repeated runs of dbupgrade leave behind, and
// only that: copies of the rows the catalogues insert, columns of lists 117
// and 109 that share a position, tables and columns that a step creates,
// and a target version that was never stored.  Rows that are missing are
// reported, never added back, and no row that the catalogues do not insert
// is touched.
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

namespace dbupgrade::check {

struct Mend {
  enum class Kind : std::uint8_t {
    kCreateTable,
    kAddColumn,
    kDeleteCopy,
    kMoveColumn,
    kStoreVersion,
  };
  Kind kind;
  std::string description;  // UTF-8, for the report
  bool done = false;        // the database accepted its statement
};

struct DatabaseRepair {
  enum class Outcome : std::uint8_t {
    kNotThere,
    kNothingToMend,
    // Rows are missing that a run of dbupgrade adds, and the check's plan
    // names a run that completes the database: the repair leaves it.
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

// Called before each statement that the repair sends: a test uses it to end
// the process at a chosen point.
using StatementGate = std::function<void(const std::string& statement)>;

FolderRepair RepairFolder(const std::string& folder,
                          const Expectations& expected,
                          const StatementGate& before_statement = nullptr);

// New positions for the columns of a grid list, given in the order the list
// shows them: every column gets its own position, the order stays, and as
// few columns as possible move; of equally few, the columns shown first
// keep theirs.  A column that moves takes the position right after the
// column in front of it (0 for the first).  No position below 0 is given.
std::vector<std::int64_t> DistinctPositions(
    const std::vector<std::int64_t>& shown);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_H_
