// SQLite's recovery extension run over a damaged database: every row it can
// read off the pages, into a new database file, the rows of pages it cannot
// tie to a table of the recovered schema going into kLostAndFound.
#ifndef DBUPGRADE_SALVAGE_RECOVERY_H_
#define DBUPGRADE_SALVAGE_RECOVERY_H_

#include <sqlite3.h>

#include <string>

#include "platform/status.h"

namespace dbupgrade::salvage {

// damaged: a connection whose main database is the damaged file.  out: the
// new file's path, which the recovery creates (and would overwrite).
Status RecoverInto(sqlite3* damaged, const std::string& out);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_RECOVERY_H_
