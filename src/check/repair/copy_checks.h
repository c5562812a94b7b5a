// Whether a database the repair may have changed still holds the bytes of
// its copies as found, so that the copies can go and the answer can say
// the file is as it was.
#ifndef DBUPGRADE_CHECK_REPAIR_COPY_CHECKS_H_
#define DBUPGRADE_CHECK_REPAIR_COPY_CHECKS_H_

#include <string>

#include "check/repair/backup_guard.h"

namespace dbupgrade::check {

// Whether the database, and its write-ahead log, hold the bytes of their
// copies as found.  In WAL mode a commit can reach the log and leave the
// file itself as it was: the log decides then.
bool AsCopied(const BackupGuard& guard);

// After a write failed in the middle of a commit, SQLite leaves the
// rollback to the next open of the file, with the journal beside it.  An
// open and close now does it, as the next program to open the file would.
void RollBackLeftToTheNextOpen(const std::string& database);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_REPAIR_COPY_CHECKS_H_
