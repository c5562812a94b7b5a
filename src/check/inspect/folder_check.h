// Reads a client folder's databases through a private view, never writing
// to them, with what lies beside each: a journal, a write-ahead log, the
// unfinished copies of a stopped repair.
#ifndef DBUPGRADE_CHECK_INSPECT_FOLDER_CHECK_H_
#define DBUPGRADE_CHECK_INSPECT_FOLDER_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "check/inspect/report.h"

namespace dbupgrade::check {

// Why the files of a database that is there cannot be read, in the words
// of the check and the repair: the database, or a journal, write-ahead log
// or shared memory that SQLite keeps beside it, is a folder, a pipe, a
// device or a socket, or the system refuses to show or open it.  Told
// without opening any that is not a file of data.  Fine when each is a
// file of data that can be read, or absent.
Status CanFilesBeRead(const std::string& database);

// Whether a journal that does not belong to the database lies beside it
// (DatabaseReport::foreign_journal), asked on private views: the file and
// the journal keep their bytes.
bool ForeignJournalBeside(const std::string& folder,
                          const KnownDatabase& database);

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected);

// The same, for a folder some of whose databases the caller has read
// already through connections it held (the repair, before it lets go of
// them), one for each database of the table, none where it did not: those
// reports stand as read, whatever another program does with the files
// since, and get the notes on the files beside them (journal, log,
// unfinished copies) as the folder holds them now.
using ReadAlready = std::vector<std::optional<DatabaseReport>>;
FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected,
                               const ReadAlready& read);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_INSPECT_FOLDER_CHECK_H_
