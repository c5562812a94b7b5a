// The database component over SQLite.  One object is one connection to one
// database file; statements and texts pass through as the bytes given.
#ifndef ORVEXDB_COMPONENT_SQLITE_DATABASE_H_
#define ORVEXDB_COMPONENT_SQLITE_DATABASE_H_

#include "orvexdb/orvexdb.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvexdb {

// Result codes besides SQLite's own.
inline constexpr int kNotOpen = -1;         // no database is open
inline constexpr int kBadArgument = -2;     // null text, unknown flags, ...
inline constexpr int kNotOneStatement = -3; // empty text or several statements
inline constexpr int kAlreadyOpen = -4;
inline constexpr int kNotSupported = -5;    // the reserved operations

// How long Open waits for another program to let go of the file before it
// gives up.  Once open, the database is this object's alone until Close.
// The component the client loads always waits this long; the wait is a
// parameter only for this project's own code and tests.
inline constexpr int kOpenWaitMilliseconds = 10000;

class SqliteDatabase final : public Database {
 public:
  // vfs: the SQLite VFS to open files with; null for the system's own.
  // open_wait_milliseconds: how long Open waits for the file.
  explicit SqliteDatabase(const char* vfs = nullptr,
                          int open_wait_milliseconds = kOpenWaitMilliseconds)
      : vfs_(vfs), open_wait_milliseconds_(open_wait_milliseconds) {}

  // A connection that this project's own code opened and closes itself
  // (dbupgrade-check reads through the connection it holds): statements
  // go through it as through an open database, and Close leaves it open.
  // Not part of the component's interface.
  struct Borrowed {
    sqlite3* connection;
  };
  explicit SqliteDatabase(Borrowed borrowed)
      : vfs_(nullptr),
        open_wait_milliseconds_(0),
        connection_(borrowed.connection),
        borrowed_(true) {}
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  int Open(const char* path, int mode, int flags) override;
  int ReservedSlot1() override { return kNotSupported; }
  int ReservedSlot2() override { return kNotSupported; }
  int Execute(const char* sql) override;
  int Query(const char* sql, RecordSet** out) override;
  int ReservedSlot3() override { return kNotSupported; }
  int ReservedSlot4() override { return kNotSupported; }
  int ReservedSlot5() override { return kNotSupported; }
  int ReservedSlot6() override { return kNotSupported; }
  void Close() override;

  // The open connection, or null: for this project's own code that reads
  // through the very connection that holds the database (dbupgrade-check's
  // repair checks its work inside its transaction).  Not part of the
  // component's interface.
  sqlite3* connection() const { return connection_; }

 private:
  int Prepare(const char* sql, sqlite3_stmt** statement);

  const char* vfs_;
  int open_wait_milliseconds_;
  sqlite3* connection_ = nullptr;
  bool borrowed_ = false;
};

}  // namespace orvexdb

#endif  // ORVEXDB_COMPONENT_SQLITE_DATABASE_H_
