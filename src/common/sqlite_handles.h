// Owning handles for code that reads database files through SQLite itself:
// dbupgrade-check and the test fixtures.  The upgrade never does; it goes
// through the database component.
#ifndef DBUPGRADE_COMMON_SQLITE_HANDLES_H_
#define DBUPGRADE_COMMON_SQLITE_HANDLES_H_

#include <sqlite3.h>

#include <memory>

namespace dbupgrade {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
  }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace dbupgrade

#endif  // DBUPGRADE_COMMON_SQLITE_HANDLES_H_
