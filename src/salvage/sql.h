// The few ways the salvage talks to SQLite, each answering with a Status or
// a Result whose reason names what failed in SQLite's own words.  The
// salvage reads and writes through SQLite itself (the damaged file through
// a private view of its folder, the new file directly), never through the
// database component.
#ifndef DBUPGRADE_SALVAGE_SQL_H_
#define DBUPGRADE_SALVAGE_SQL_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace dbupgrade::salvage {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
  }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// vfs: null for the system's.
Result<Connection> OpenDatabase(const std::string& path, int flags,
                                const char* vfs);
Result<Statement> Prepare(sqlite3* connection, const std::string& sql);
Status Execute(sqlite3* connection, const std::string& sql);

// Runs a statement that makes a table or an index, read from another file's
// schema (a copy beside the damaged one): exactly one statement, CREATE
// TABLE or CREATE [UNIQUE] INDEX, and nothing after it.  A file's schema is
// outside input: anything else in it is refused, never run.
Status ExecuteCreateStatement(sqlite3* connection, const std::string& sql);

// One step of a statement: true with a row, false at its end.
Result<bool> Step(sqlite3_stmt* statement);

// The first column of the first row of a query, as an integer.
Result<std::int64_t> QueryInteger(sqlite3* connection, const std::string& sql);

// A column's text, empty for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

}  // namespace dbupgrade::salvage

#endif  // DBUPGRADE_SALVAGE_SQL_H_
