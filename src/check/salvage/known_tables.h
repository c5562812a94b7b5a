// The tables into which the salvage may put back rows that the recovery
// could not place, when the damaged file's own schema does not name them:
// those the release's catalogue creates, each with the statement that
// creates it, and, where a sound copy of the same database lies beside
// it (a repair's `orvexdb.dat.backup-STAMP`, a user's `orvexdb.dat.bak`),
// the copy's tables with their root pages, which tell the pages of each
// table apart even where the damaged file's schema is lost.
#ifndef DBUPGRADE_CHECK_SALVAGE_KNOWN_TABLES_H_
#define DBUPGRADE_CHECK_SALVAGE_KNOWN_TABLES_H_

#include <string>
#include <vector>

#include "check/inspect/databases.h"
#include "salvage/salvage.h"

namespace dbupgrade::check {

// An index of a sound copy: its name, its table's, and its statement.
struct CopyIndex {
  std::string name;
  std::string table;
  std::string create_sql;
};

struct KnownTables {
  std::vector<salvage::KnownTable> tables;
  // The sound copy whose tables are among them, by its full name; empty
  // when there is none.
  std::string sound_copy;
  // That copy's indexes, in its schema's order.
  std::vector<CopyIndex> copy_indexes;
};

// The names beside a database (a bare file name) that may be a sound copy
// of it, in the order they are tried: a repair's copies, the newest first,
// then a user's "*.bak" copies.
std::vector<std::string> CopiesToTry(const std::string& file,
                                     std::vector<std::string> names);

// database: the damaged file's full name.
KnownTables KnownTablesOf(const KnownDatabase& known,
                          const std::string& database);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_SALVAGE_KNOWN_TABLES_H_
