// The databases of a client folder, one row each, in the order a run
// upgrades them, and what the check knows of each: its description, the
// part it plays in the folder, and what it must hold at the target version.
// Everything that goes over the folder's databases walks this table, so
// that a third database would be one more row.
#ifndef DBUPGRADE_CHECK_INSPECT_DATABASES_H_
#define DBUPGRADE_CHECK_INSPECT_DATABASES_H_

#include <cstddef>
#include <span>
#include <vector>

#include "check/inspect/expected_state.h"
#include "common/database_description.h"
#include "driver/run.h"
#include "platform/status.h"

namespace dbupgrade::check {

struct FolderDatabase {
  const DatabaseDescription& (*description)();
  // A folder is a client's only with this database in it, and nothing is
  // planned without it; a database that is not required may be missing,
  // and a run leaves it alone then.
  bool required;
  // A run's one argument, its starting version, is this database's.
  bool takes_starting_version;
  // What a run did to it, as the run tells; null when the run did not
  // reach it.
  const DatabaseUpgrade* (*upgraded)(const RunOutcome& run);
  // How the summary line names it.
  const char* summary_name;
};

// Every row, in the order a run upgrades the databases.
std::span<const FolderDatabase> FolderDatabases();

// One database as the check knows it: its row and what the catalogues say
// it holds at the target version, derived once.
struct KnownDatabase {
  const FolderDatabase* row;
  const DatabaseDescription* description;
  ExpectedState expected;

  const char* file() const { return description->file; }
};

// One for each row of the table, in its order.
using Expectations = std::vector<KnownDatabase>;

// Every database's expected state, or why a statement of a catalogue
// cannot be read.
Result<Expectations> DeriveExpectations();

// Where a database's row stands in the table, and so its report, plan and
// repair in the folder's: for code that names one database (tests, tools).
std::size_t IndexOf(const DatabaseDescription& description);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_DATABASES_H_
