// Copies that a repair began beside a database and never gave their names:
// the repair was stopped while it wrote them (a copy can be as large as the
// database), or, on Windows, a power cut came before a finished copy's
// name reached the disk.  A repair writes each copy under its name with
// ".partial" after it: the database's as `orvexdb.dat.backup-STAMP.partial`,
// a journal's or log's as `orvexdb.dat-journal.backup-STAMP.partial`
// (earlier repairs wrote `orvexdb.dat.backup-STAMP-journal.partial`), STAMP
// being the date and time with "-2" to "-100" after it where that was taken.
#ifndef DBUPGRADE_CHECK_INSPECT_LEFTOVER_COPIES_H_
#define DBUPGRADE_CHECK_INSPECT_LEFTOVER_COPIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::check {

struct LeftoverCopy {
  std::string path;  // UTF-8
  std::int64_t bytes = 0;
  // Every byte of a copy is there: the database's copy holds every page
  // its header counts, and a journal's or log's copy goes with a database
  // copy that is whole or named.  After a power cut on Windows such a copy
  // may be the only one of the file as a repair found it, so it is kept.
  bool whole = false;
};

struct LeftoverCopies {
  std::vector<LeftoverCopy> copies;  // full paths
  // Why they could not all be looked for: the folder could not be listed,
  // or a name in it looked at.  Fine when they could.
  Status looked_for;
};

// The name of a copy of the database file `file` (a bare name) that a
// repair never finished, taken apart: the side file it copies ("",
// "-journal" or "-wal") and what follows ".backup-" (the stamp).  Nothing
// for any other name.
struct UnfinishedCopyName {
  std::string side;
  std::string stamp;
};
std::optional<UnfinishedCopyName> ReadUnfinishedCopyName(
    const std::string& file, const std::string& name);

// The unfinished copies beside a database file, given by its full name as
// SQLite takes it (a symbolic link resolved: SQLite, and so the repair,
// keeps the files of a database beside the file a link names).
LeftoverCopies FindLeftoverCopies(const std::string& database);

// A database file of a folder by its full name as SQLite takes it, or why
// SQLite cannot tell it.
Result<std::string> DatabaseFullName(const std::string& folder,
                                     const std::string& file);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_LEFTOVER_COPIES_H_
