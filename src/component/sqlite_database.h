// The database component over SQLite.  One object is one connection to one
// database file; statements and texts pass through as the bytes given.
#ifndef ORVEXDB_COMPONENT_SQLITE_DATABASE_H_
#define ORVEXDB_COMPONENT_SQLITE_DATABASE_H_

#include <optional>
#include <string>

#include "component/result_codes.h"
#include "orvexdb/orvexdb.h"
#include "platform/platform.h"
#include "platform/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvexdb {

// How long Open waits for another program to let go of the file before it
// gives up.  Once open, the database is this object's alone until Close.
// The component the client loads always waits this long; the wait is a
// parameter only for this project's own code and tests.
inline constexpr int kOpenWaitMilliseconds = 10000;

// The name SQLite opens a database by, through vfs (null: the system's
// VFS): its full path, a link resolved, beside which it keeps the
// database's journal, write-ahead log and shared memory.  None when SQLite
// cannot make it (a path longer than it takes, a loop of links).
std::optional<std::string> FullNameOfDatabase(const char* path,
                                              const char* vfs = nullptr);

// A file that SQLite would open for a database and that is neither a file
// of data nor absent: a folder, a pipe, a device or a socket, or a name the
// system cannot tell about.
struct NotAFileOfData {
  std::string path;  // as SQLite names it
  // A failure, with the system's reason, where the system cannot tell.
  dbupgrade::Result<dbupgrade::platform::FileKind> kind;
};

// The first such among the database at path and the journal, write-ahead
// log and shared memory that SQLite keeps beside it (beside the file a
// link names, as SQLite resolves it through vfs; null: the system's VFS).
// None when each is a file of data or absent.  Told without opening any:
// an open of a pipe waits for a writer that may never come.  Open refuses
// such a database with kNotAFileOfData, before SQLite opens anything.
std::optional<NotAFileOfData> FindNotAFileOfData(const char* path,
                                                 const char* vfs = nullptr);

// Whether the file a connection has open is a database by its header, in
// time that does not grow with the file: SQLITE_NOTADB for text, zeros or
// a file too short for a header (an empty file is an empty database),
// SQLITE_CORRUPT for a copy cut short.  Open refuses what this refuses; the
// check judges a file by it too.  Call it once SQLite has read the file,
// so that a journal beside it has been rolled back.
int CheckDatabaseHeader(sqlite3* connection);

// Told when Open finds the file held by another program and begins to
// wait for it, and when that wait ends, for a program that tells its user
// why nothing seems to happen.  The component the client loads tells no
// one: the upgrade's console output is fixed.
class WaitWatcher {
 public:
  virtual ~WaitWatcher() = default;
  virtual void WaitBegins(int limit_milliseconds) = 0;
  // taken: the other program let go in time and the file is open.
  virtual void WaitEnds(bool taken) = 0;
};

class SqliteDatabase final : public Database {
 public:
  // vfs: the SQLite VFS to open files with; null for the system's own.
  // open_wait_milliseconds: how long Open waits for the file.
  explicit SqliteDatabase(const char* vfs = nullptr,
                          int open_wait_milliseconds = kOpenWaitMilliseconds,
                          WaitWatcher* wait_watcher = nullptr)
      : vfs_(vfs),
        open_wait_milliseconds_(open_wait_milliseconds),
        wait_watcher_(wait_watcher) {}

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
        wait_watcher_(nullptr),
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
  WaitWatcher* wait_watcher_;
  sqlite3* connection_ = nullptr;
  bool borrowed_ = false;
};

}  // namespace orvexdb

#endif  // ORVEXDB_COMPONENT_SQLITE_DATABASE_H_
