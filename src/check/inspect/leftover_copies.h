// Copies that a repair or a salvage began beside a database and never gave
// their names: the program was stopped while it wrote them (a copy can be
// as large as the database), or, on Windows, a power cut came before a
// finished copy's name reached the disk.  Each copy is written under its
// name with ".partial" after it.  A repair's: the database's as
// `orvexdb.dat.backup-STAMP.partial`, a journal's or log's as
// `orvexdb.dat-journal.backup-STAMP.partial` (earlier repairs wrote
// `orvexdb.dat.backup-STAMP-journal.partial`).  A salvage's: the damaged
// file's as `orvexdb.dat.damaged-STAMP.partial`, and the new database it
// builds as `orvexdb.dat.salvaged-STAMP.partial`, with the journal SQLite
// keeps beside that while writing it (`...partial-journal`).  STAMP is the
// date and time with "-2" to "-100" after it where that was taken.
#ifndef DBUPGRADE_CHECK_INSPECT_LEFTOVER_COPIES_H_
#define DBUPGRADE_CHECK_INSPECT_LEFTOVER_COPIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace dbupgrade::check {

// The program that writes such copies.
enum class CopyMaker : std::uint8_t { kRepair, kSalvage };

constexpr const char* NameOf(CopyMaker maker) {
  switch (maker) {
    case CopyMaker::kRepair: return "repair";
    case CopyMaker::kSalvage: return "salvage";
  }
  return "";
}

struct LeftoverCopy {
  std::string path;  // UTF-8
  std::int64_t bytes = 0;
  // Every byte of a copy is there: a repair's copy of the database holds
  // every page its header counts, and a journal's or log's copy goes with
  // a database copy that is whole or named; a salvage's copy of the
  // damaged file holds as many bytes as the file beside it.  After a power
  // cut on Windows such a copy may be the only one of the file as that
  // program found it, so it is kept.  The new database of a salvage is
  // never whole: nothing as found is in it.
  bool whole = false;
  CopyMaker maker = CopyMaker::kRepair;
};

struct LeftoverCopies {
  std::vector<LeftoverCopy> copies;  // full paths
  // Why they could not all be looked for: the folder could not be listed,
  // or a name in it looked at.  Fine when they could.
  Status looked_for;
};

// The name of a copy of the database file `file` (a bare name) that a
// repair or a salvage never finished, taken apart: the side file it copies
// ("", "-journal" or "-wal"), what follows ".backup-", ".damaged-" or
// ".salvaged-" (the stamp), who writes it, and whether it is a salvage's
// new database (or the journal beside that) rather than a copy of a file
// as found.  Nothing for any other name.
struct UnfinishedCopyName {
  std::string side;
  std::string stamp;
  CopyMaker maker = CopyMaker::kRepair;
  bool new_database = false;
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
